#include "archive/CompoundStorage.h"
#include "platform/Settings.h"
#include "tests/archive/CompoundTestFiles.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <limits>
#include <map>
#include <memory>
#include <optional>

#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

using namespace kryzel;
using kryzel::test::ClassIds;
using kryzel::test::makeCompound;
using kryzel::test::Layout;
namespace cs = kryzel::CompoundStorage;

namespace {

QString sourceDir()
{
    return test::testSourceDir();
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(generator.generate() & 0xFF);
    return data;
}

QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A Python with olefile, the independent reader; empty when there is none.
QString olePython()
{
    static const QString found = [] {
        for (const QString &candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            QProcess p;
            p.start(candidate, {QStringLiteral("-c"), QStringLiteral("import olefile")});
            if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
                return candidate;
        }
        return QString();
    }();
    return found;
}

// What olefile sees in a compound file: the root's class id and per element path its
// kind with class id (storage) or SHA-256 (stream).
struct OleDump
{
    bool ok = false;
    QString root;
    std::map<std::string, std::string> elements;
};

OleDump readWithOlefile(const QString &path)
{
    OleDump dump;
    QProcess p;
    p.start(olePython(), {sourceDir() + QStringLiteral("/ole_dump.py"), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return dump;
    const QJsonObject json = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    dump.root = json.value(QStringLiteral("root")).toString();
    const QJsonObject elements = json.value(QStringLiteral("elements")).toObject();
    for (auto it = elements.begin(); it != elements.end(); ++it) {
        const QJsonObject e = it.value().toObject();
        dump.elements[it.key().toStdString()] = (e.value(QStringLiteral("kind")).toString() + QLatin1Char(' ')
            + e.value(QStringLiteral("clsid")).toString() + e.value(QStringLiteral("sha")).toString()).toStdString();
    }
    dump.ok = true;
    return dump;
}

QString sha(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Runs LibreOffice headless with a profile of its own; false when it did not run.
bool runOffice(const QString &profile, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("soffice"),
            QStringList{QStringLiteral("-env:UserInstallation=file://") + profile, QStringLiteral("--headless")}
                + args);
    const bool ran = p.waitForFinished(180000) && p.exitStatus() == QProcess::NormalExit;
    if (qEnvironmentVariableIsSet("KRYZEL_TEST_VERBOSE"))
        qWarning("%s", p.readAll().constData());
    return ran;
}

// The Word and the Excel document, made once per run by LibreOffice from a text and a
// CSV file.
struct OfficeDocs
{
    QTemporaryDir dir;
    QString word;
    QString excel;
    QString why;

    OfficeDocs()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
            why = QStringLiteral("LibreOffice (soffice) is not installed");
            return;
        }
        if (olePython().isEmpty()) {
            why = QStringLiteral("python3-olefile is not installed");
            return;
        }
        const QString in = dir.path() + QStringLiteral("/in/");
        QDir().mkpath(in);
        test::writeAll(in + QStringLiteral("Letter.txt"),
                       "Dear reader,\nthis letter hides nothing at all.\nKind regards\n");
        test::writeAll(in + QStringLiteral("Ledger.csv"), "Item,Amount\nPaper,12\nInk,30\n");
        const QString out = dir.path() + QStringLiteral("/made");
        const QString profile = dir.path() + QStringLiteral("/profile");
        runOffice(profile, {QStringLiteral("--convert-to"), QStringLiteral("doc:MS Word 97"), QStringLiteral("--outdir"),
                            out, in + QStringLiteral("Letter.txt")});
        runOffice(profile, {QStringLiteral("--convert-to"), QStringLiteral("xls:MS Excel 97"), QStringLiteral("--outdir"),
                            out, in + QStringLiteral("Ledger.csv")});
        word = out + QStringLiteral("/Letter.doc");
        excel = out + QStringLiteral("/Ledger.xls");
        // soffice ends with 0 even when it made nothing.
        if (!readWithOlefile(word).ok || !readWithOlefile(excel).ok)
            why = QStringLiteral("LibreOffice did not make the documents");
    }

    static OfficeDocs &get()
    {
        static OfficeDocs docs;
        return docs;
    }

    // The documents' text as LibreOffice reads it (Word as text, Excel as CSV), for
    // several copies at once; empty texts for copies it could not read.
    QStringList texts(const QStringList &paths, bool excelKind)
    {
        QTemporaryDir out;
        QStringList args{QStringLiteral("--convert-to"), excelKind ? QStringLiteral("csv") : QStringLiteral("txt:Text"),
                         QStringLiteral("--outdir"), out.path()};
        runOffice(dir.path() + QStringLiteral("/profile"), args + paths);
        QStringList result;
        for (const QString &path : paths) {
            const QString name = QFileInfo(path).completeBaseName() + (excelKind ? QStringLiteral(".csv")
                                                                                 : QStringLiteral(".txt"));
            result.append(QString::fromUtf8(test::readAll(out.path() + QLatin1Char('/') + name)));
        }
        return result;
    }
};

} // namespace

// ---- the round trip on real office documents ----------------------------------------

struct DocumentCase
{
    const char *label;
    bool excel;
};

class CompoundRoundTrip : public ::testing::TestWithParam<DocumentCase>
{
protected:
    void SetUp() override
    {
        OfficeDocs &docs = OfficeDocs::get();
        if (!docs.why.isEmpty())
            GTEST_SKIP() << docs.why.toStdString();
        ASSERT_TRUE(work.isValid() && outside.isValid());
        original = GetParam().excel ? docs.excel : docs.word;
        carrier = work.path() + QLatin1Char('/') + QFileInfo(original).fileName();
        ASSERT_TRUE(QFile::copy(original, carrier));
        before = readWithOlefile(carrier);
        ASSERT_TRUE(before.ok);
    }

    // Every element the document held, unchanged, and our storage holding exactly these
    // archives.
    void expectDocument(const std::map<QString, QByteArray> &archives)
    {
        const OleDump now = readWithOlefile(carrier);
        ASSERT_TRUE(now.ok);
        EXPECT_EQ(now.root, before.root);
        std::map<std::string, std::string> expected = before.elements;
        expected["Kryzel"] = "storage ";
        for (const auto &[name, data] : archives)
            expected["Kryzel/" + name.toStdString()] = "stream " + sha(data).toStdString();
        EXPECT_EQ(now.elements, expected);
        EXPECT_EQ(folderEntries(work.path()), QStringList{QFileInfo(carrier).fileName()});
        snapshots.append(outside.path() + QStringLiteral("/step%1.%2").arg(snapshots.size()).arg(QFileInfo(carrier).suffix()));
        QFile::copy(carrier, snapshots.last());
    }

    QStringList listed()
    {
        QStringList names;
        const StorageResult r = cs::list(carrier, &names);
        EXPECT_TRUE(r.ok) << r.error.toStdString();
        return names;
    }

    QString put(const QString &name, const QByteArray &data)
    {
        const QString path = outside.path() + QStringLiteral("/in/") + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        test::writeAll(path, data);
        return path;
    }

    QTemporaryDir work;
    QTemporaryDir outside;
    QString original;
    QString carrier;
    OleDump before;
    QStringList snapshots;
};

TEST_P(CompoundRoundTrip, EmbedListRetrieveDeleteReplaceKeepTheDocument)
{
    test::EventLogCapture log;
    settings().Passes = 1;
    EXPECT_EQ(listed(), QStringList());

    // A large archive (big blocks) and a small one (the small-block stream).
    const QByteArray big = randomBytes(300 * 1024 + 7, 1);
    const QByteArray small = randomBytes(100, 2);
    ASSERT_TRUE(cs::embed(carrier, put(QStringLiteral("Holiday.kzd"), big)).ok);
    ASSERT_TRUE(cs::embed(carrier, put(QStringLiteral("notes.kzd"), small)).ok);
    QStringList names = listed();
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Holiday.kzd"), QStringLiteral("notes.kzd")}));
    expectDocument({{QStringLiteral("Holiday.kzd"), big}, {QStringLiteral("notes.kzd"), small}});

    const QString target = outside.path() + QStringLiteral("/out");
    QDir().mkpath(target);
    test::writeAll(target + QStringLiteral("/notes.kzd"), "an older file of that name");
    ASSERT_TRUE(cs::retrieve(carrier, QStringLiteral("Holiday.kzd"), target).ok);
    ASSERT_TRUE(cs::retrieve(carrier, QStringLiteral("notes.kzd"), target).ok);
    EXPECT_EQ(test::readAll(target + QStringLiteral("/Holiday.kzd")), big);
    EXPECT_EQ(test::readAll(target + QStringLiteral("/notes.kzd")), small);
    EXPECT_EQ(folderEntries(target), (QStringList{QStringLiteral("Holiday.kzd"), QStringLiteral("notes.kzd")}));

    // Delete rebuilds: the archive's bytes are gone from the file, not only unlisted.
    ASSERT_TRUE(cs::remove(carrier, QStringLiteral("Holiday.kzd")).ok);
    EXPECT_EQ(listed(), QStringList{QStringLiteral("notes.kzd")});
    EXPECT_FALSE(test::readAll(carrier).contains(big.mid(1000, 4096)));
    expectDocument({{QStringLiteral("notes.kzd"), small}});

    // The same name again replaces the hidden archive.
    const QByteArray newer = randomBytes(5000, 3);
    ASSERT_TRUE(cs::embed(carrier, put(QStringLiteral("again/notes.kzd"), newer)).ok);
    EXPECT_EQ(listed(), QStringList{QStringLiteral("notes.kzd")});
    expectDocument({{QStringLiteral("notes.kzd"), newer}});
    ASSERT_TRUE(cs::retrieve(carrier, QStringLiteral("notes.kzd"), target).ok);
    EXPECT_EQ(test::readAll(target + QStringLiteral("/notes.kzd")), newer);

    // LibreOffice still reads the same document after every step.
    const QStringList texts = OfficeDocs::get().texts(QStringList{original} + snapshots, GetParam().excel);
    ASSERT_FALSE(texts.first().isEmpty());
    EXPECT_TRUE(texts.first().contains(GetParam().excel ? QStringLiteral("Paper,12") : QStringLiteral("hides nothing")));
    for (qsizetype i = 1; i < texts.size(); ++i)
        EXPECT_EQ(texts[i], texts.first()) << "step " << i;

    const QString doc = carrier + QLatin1Char('|');
    EXPECT_EQ(log.lines(), (QStringList{
                               QStringLiteral("hiding-embedded ") + doc + QStringLiteral("Holiday.kzd"),
                               QStringLiteral("hiding-embedded ") + doc + QStringLiteral("notes.kzd"),
                               QStringLiteral("hiding-retrieved ") + doc + QStringLiteral("Holiday.kzd"),
                               QStringLiteral("hiding-retrieved ") + doc + QStringLiteral("notes.kzd"),
                               QStringLiteral("hiding-deleted ") + doc + QStringLiteral("Holiday.kzd"),
                               QStringLiteral("hiding-embedded ") + doc + QStringLiteral("notes.kzd"),
                               QStringLiteral("hiding-retrieved ") + doc + QStringLiteral("notes.kzd"),
                           }));
    settings() = Settings();
}

INSTANTIATE_TEST_SUITE_P(Documents, CompoundRoundTrip,
                         ::testing::Values(DocumentCase{"Word", false}, DocumentCase{"Excel", true}),
                         [](const auto &info) { return std::string(info.param.label); });

// ---- bad input: a clear message and the document as it was ----------------------------

namespace {

struct BadInput
{
    const char *label;
    // Makes the carrier (and anything else) in `folder`; returns the carrier's path.
    std::function<QString(const QString &folder)> prepare;
    // Runs the operation; the text of its failure.
    std::function<StorageResult(const QString &carrier, const QString &folder)> run;
    // The failure text holds this.
    QString expected;
};

const Layout kSmallDocument = {
    {QStringLiteral("WordDocument"), QByteArray(6000, 'w')},
    {QStringLiteral("\001CompObj"), QByteArray("compobj")},
    {QStringLiteral("Kryzel"), std::nullopt},
    {QStringLiteral("Kryzel/kept.kzd"), QByteArray("kept archive")},
};

QString compound(const QString &folder, const Layout &layout = kSmallDocument, const ClassIds &ids = {})
{
    const QString path = folder + QStringLiteral("/carrier.doc");
    EXPECT_TRUE(makeCompound(path, layout, ids));
    return path;
}

QString archiveFile(const QString &folder, const QString &name, qsizetype size = 4000)
{
    const QString dir = folder + QStringLiteral("/../archives");
    QDir().mkpath(dir);
    const QString path = QDir::cleanPath(dir + QLatin1Char('/') + name);
    test::writeAll(path, randomBytes(size, 9));
    return path;
}

StorageResult embedNamed(const QString &carrier, const QString &folder, const QString &name)
{
    return cs::embed(carrier, archiveFile(folder, name));
}

const BadInput kBadInputs[] = {
    {"NoCompoundFile",
     [](const QString &f) {
         test::writeAll(f + QStringLiteral("/plain.doc"), "just some text, no compound file\n");
         return f + QStringLiteral("/plain.doc");
     },
     [](const QString &c, const QString &f) { return embedNamed(c, f, QStringLiteral("a.kzd")); },
     QStringLiteral("STG: The file is no compound file")},
    {"EmptyDocument",
     [](const QString &f) {
         test::writeAll(f + QStringLiteral("/empty.xls"), QByteArray());
         return f + QStringLiteral("/empty.xls");
     },
     [](const QString &c, const QString &f) { return embedNamed(c, f, QStringLiteral("a.kzd")); },
     QStringLiteral("STG: The file is no compound file")},
    {"TruncatedDocument",
     [](const QString &f) {
         const QString path = compound(f);
         QFile::resize(path, QFileInfo(path).size() / 2);
         return path;
     },
     [](const QString &c, const QString &f) { return embedNamed(c, f, QStringLiteral("a.kzd")); },
     QStringLiteral("STG: ")},
    {"CorruptAllocationTable",
     [](const QString &f) {
         const QString path = compound(f);
         QByteArray data = test::readAll(path);
         // The first sector of the allocation table, as the header names it.
         const quint32 sector = quint32(uchar(data[0x4C])) | quint32(uchar(data[0x4D])) << 8;
         const qsizetype at = qsizetype(sector + 1) * 512;
         data.replace(at, 512, QByteArray(512, '\x07'));
         test::writeAll(path, data);
         return path;
     },
     [](const QString &c, const QString &f) { return embedNamed(c, f, QStringLiteral("a.kzd")); },
     QStringLiteral("STG: ")},
    {"NameOf32Characters",
     [](const QString &f) { return compound(f); },
     [](const QString &c, const QString &f) {
         return embedNamed(c, f, QStringLiteral("abcdefghijklmnopqrstuvwxyz12.kzd"));
     },
     QStringLiteral("STG: Name greater than 31 characters - \"abcdefghijklmnopqrstuvwxyz12.kzd\"")},
    {"ReadOnlyDocument",
     [](const QString &f) {
         const QString path = compound(f);
         QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
         return path;
     },
     [](const QString &c, const QString &f) { return embedNamed(c, f, QStringLiteral("a.kzd")); },
     QStringLiteral("STG: Access denied: the file is read-only")},
    {"ReadOnlyFolder",
     [](const QString &f) {
         const QString path = compound(f);
         QFile::setPermissions(f, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
         return path;
     },
     [](const QString &c, const QString &) { return cs::remove(c, QStringLiteral("kept.kzd")); },
     QStringLiteral("STG: Access denied: the folder is read-only")},
    {"DiskFullDuringRebuild",
     [](const QString &f) { return compound(f); },
     [](const QString &c, const QString &f) {
         const QString archive = archiveFile(f, QStringLiteral("large.kzd"), 3 << 20);
         test::FileSizeLimit limit(1 << 20);
         return cs::embed(c, archive);
     },
     QStringLiteral("STG: File too large - \"")},
    {"StorageInAnotherLetterCase",
     [](const QString &f) {
         return compound(f, {{QStringLiteral("WordDocument"), QByteArray(100, 'w')},
                             {QStringLiteral("KRYZEL"), std::nullopt},
                             {QStringLiteral("KRYZEL/theirs"), QByteArray("not ours")}});
     },
     [](const QString &c, const QString &f) { return embedNamed(c, f, QStringLiteral("a.kzd")); },
     QStringLiteral("\"KRYZEL\" that is not Kryzel's storage")},
    {"StreamNamedLikeTheStorage",
     [](const QString &f) {
         return compound(f, {{QStringLiteral("WordDocument"), QByteArray(100, 'w')},
                             {QStringLiteral("Kryzel"), QByteArray("a stream, not a storage")}});
     },
     [](const QString &c, const QString &f) { return embedNamed(c, f, QStringLiteral("a.kzd")); },
     QStringLiteral("\"Kryzel\" that is not Kryzel's storage")},
    {"DeleteOfANameNoLongerThere",
     [](const QString &f) { return compound(f); },
     [](const QString &c, const QString &) { return cs::remove(c, QStringLiteral("gone.kzd")); },
     QStringLiteral("STG: The element cannot be found - \"gone.kzd\"")},
    {"DocumentInUse",
     [](const QString &f) { return compound(f); },
     [](const QString &c, const QString &f) {
         const int fd = ::open(QFile::encodeName(c).constData(), O_RDONLY | O_CLOEXEC);
         ::flock(fd, LOCK_SH);
         const StorageResult r = embedNamed(c, f, QStringLiteral("a.kzd"));
         ::close(fd);
         return r;
     },
     QStringLiteral("STG: The file is in use by another window or program")},
    {"MissingDocument",
     [](const QString &f) { return f + QStringLiteral("/missing.doc"); },
     [](const QString &c, const QString &f) { return embedNamed(c, f, QStringLiteral("a.kzd")); },
     QStringLiteral("STG: No such file or directory")},
};

class CompoundBadInput : public ::testing::TestWithParam<BadInput>
{
};

} // namespace

TEST_P(CompoundBadInput, FailsClearlyAndLeavesTheDocumentAsItWas)
{
    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/docs");
    QDir().mkpath(folder);
    const QString carrier = GetParam().prepare(folder);
    const QByteArray before = test::readAll(carrier);
    const QStringList entries = folderEntries(folder);

    const StorageResult result = GetParam().run(carrier, folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("STG: "))) << result.error.toStdString();
    EXPECT_TRUE(result.error.contains(GetParam().expected)) << result.error.toStdString();
    EXPECT_EQ(test::readAll(carrier), before);
    EXPECT_EQ(folderEntries(folder), entries);
}

INSTANTIATE_TEST_SUITE_P(Inputs, CompoundBadInput, ::testing::ValuesIn(kBadInputs),
                         [](const auto &info) { return std::string(info.param.label); });

// ---- names, links and neighbours ---------------------------------------------------

class CompoundStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        folder = root.path() + QStringLiteral("/docs");
        QDir().mkpath(folder);
    }
    QTemporaryDir root;
    QString folder;
};

TEST_F(CompoundStorageTest, NameOf31CharactersIsEmbedded)
{
    const QString carrier = compound(folder);
    const QString name = QStringLiteral("abcdefghijklmnopqrstuvwxyz1.kzd");
    ASSERT_EQ(name.size(), 31);
    const QString archive = archiveFile(folder, name);
    const StorageResult r = cs::embed(carrier, archive);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    QStringList names;
    ASSERT_TRUE(cs::list(carrier, &names).ok);
    names.sort();
    EXPECT_EQ(names, (QStringList{name, QStringLiteral("kept.kzd")}));
    ASSERT_TRUE(cs::retrieve(carrier, name, root.path()).ok);
    EXPECT_EQ(test::readAll(root.path() + QLatin1Char('/') + name), test::readAll(archive));
}

TEST_F(CompoundStorageTest, StorageInAnotherLetterCaseIsNotListed)
{
    const QString carrier = compound(folder, {{QStringLiteral("kryzel"), std::nullopt},
                                              {QStringLiteral("kryzel/theirs.kzd"), QByteArray("x")}});
    QStringList names{QStringLiteral("stale")};
    ASSERT_TRUE(cs::list(carrier, &names).ok);
    EXPECT_TRUE(names.isEmpty());
    EXPECT_FALSE(cs::retrieve(carrier, QStringLiteral("theirs.kzd"), root.path()).ok);
}

TEST_F(CompoundStorageTest, UnsafeStreamNamesNeverBecomeFileNames)
{
    const QString carrier = compound(folder, {{QStringLiteral("Kryzel"), std::nullopt},
                                              {QStringLiteral("Kryzel/.."), QByteArray("dots")},
                                              {QStringLiteral("Kryzel/a/b"), QByteArray("slash")},
                                              {QStringLiteral("Kryzel/fine.kzd"), QByteArray("fine")}});
    const QString target = root.path() + QStringLiteral("/target");
    QDir().mkpath(target);
    for (const QString &name : {QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("."), QString()}) {
        const StorageResult r = cs::retrieve(carrier, name, target);
        EXPECT_FALSE(r.ok) << name.toStdString();
        EXPECT_TRUE(r.error.startsWith(QStringLiteral("STG: The name cannot be used as a file name")));
    }
    EXPECT_TRUE(folderEntries(target).isEmpty());
    EXPECT_EQ(folderEntries(root.path()), (QStringList{QStringLiteral("docs"), QStringLiteral("target")}));
    ASSERT_TRUE(cs::retrieve(carrier, QStringLiteral("fine.kzd"), target).ok);
    EXPECT_EQ(folderEntries(target), QStringList{QStringLiteral("fine.kzd")});
}

TEST_F(CompoundStorageTest, RetrieveNeverReplacesTheDocumentItself)
{
    const QString carrier = compound(folder, {{QStringLiteral("Kryzel"), std::nullopt},
                                              {QStringLiteral("Kryzel/carrier.doc"), QByteArray("impostor")}});
    const QByteArray before = test::readAll(carrier);
    const StorageResult r = cs::retrieve(carrier, QStringLiteral("carrier.doc"), folder);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(test::readAll(carrier), before);
    EXPECT_EQ(folderEntries(folder), QStringList{QStringLiteral("carrier.doc")});
}

TEST_F(CompoundStorageTest, RetrieveIntoAMissingFolderFailsCleanly)
{
    const QString carrier = compound(folder);
    const StorageResult r = cs::retrieve(carrier, QStringLiteral("kept.kzd"), root.path() + QStringLiteral("/none"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.startsWith(QStringLiteral("STG: "))) << r.error.toStdString();
}

TEST_F(CompoundStorageTest, EmbedThroughALinkChangesTheDocumentAndKeepsTheLink)
{
    const QString carrier = compound(folder);
    const QString link = root.path() + QStringLiteral("/link.doc");
    ASSERT_TRUE(QFile::link(carrier, link));
    ASSERT_TRUE(cs::embed(link, archiveFile(folder, QStringLiteral("new.kzd"))).ok);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    QStringList names;
    ASSERT_TRUE(cs::list(carrier, &names).ok);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("kept.kzd"), QStringLiteral("new.kzd")}));
}

TEST_F(CompoundStorageTest, RebuildKeepsNestedStoragesClassIdsAndPermissions)
{
    const QString carrier = compound(folder, {{QStringLiteral("ObjectPool"), std::nullopt},
                                              {QStringLiteral("ObjectPool/_1"), std::nullopt},
                                              {QStringLiteral("ObjectPool/_1/Data"), QByteArray(9000, 'd')},
                                              {QStringLiteral("ObjectPool/_1/Empty"), QByteArray()},
                                              {QStringLiteral("Table"), QByteArray("t")}},
                                     {{QString(), QByteArray::fromHex("0609020000000000c000000000000046")},
                                      {QStringLiteral("ObjectPool/_1"), QByteArray::fromHex("00112233445566778899aabbccddeeff")}});
    QFile::setPermissions(carrier, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    const QByteArray archive = randomBytes(70000, 4);
    const QString archivePath = folder + QStringLiteral("/../a.kzd");
    test::writeAll(archivePath, archive);
    ASSERT_TRUE(cs::embed(carrier, archivePath).ok);
    EXPECT_EQ(QFileInfo(carrier).permissions() & 0x0FFF,
              QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadGroup);
    if (olePython().isEmpty())
        GTEST_SKIP() << "python3-olefile is not installed";
    const OleDump dump = readWithOlefile(carrier);
    ASSERT_TRUE(dump.ok);
    const auto stream = [](const QByteArray &data) { return "stream " + sha(data).toStdString(); };
    const std::map<std::string, std::string> expected{
        {"ObjectPool", "storage "},
        {"ObjectPool/_1", "storage 33221100-5544-7766-8899-AABBCCDDEEFF"},
        {"ObjectPool/_1/Data", stream(QByteArray(9000, 'd'))},
        {"ObjectPool/_1/Empty", stream(QByteArray())},
        {"Table", stream("t")},
        {"Kryzel", "storage "},
        {"Kryzel/a.kzd", stream(archive)},
    };
    EXPECT_EQ(dump.elements, expected);
    EXPECT_EQ(dump.root, QStringLiteral("00020906-0000-0000-C000-000000000046"));
}

TEST_F(CompoundStorageTest, RetrieveThatRunsOutOfSpaceKeepsTheFileThatWasThere)
{
    const QByteArray archive = randomBytes(3 << 20, 5);
    const QString carrier = compound(folder, {{QStringLiteral("Kryzel"), std::nullopt},
                                              {QStringLiteral("Kryzel/big.kzd"), archive}});
    const QString target = root.path() + QStringLiteral("/target");
    QDir().mkpath(target);
    test::writeAll(target + QStringLiteral("/big.kzd"), "the copy retrieved last week");
    StorageResult r;
    {
        test::FileSizeLimit limit(1 << 20);
        r = cs::retrieve(carrier, QStringLiteral("big.kzd"), target);
    }
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, QStringLiteral("STG: File too large - \"") + target + QStringLiteral("/big.kzd\""));
    EXPECT_EQ(test::readAll(target + QStringLiteral("/big.kzd")), QByteArray("the copy retrieved last week"));
    EXPECT_EQ(folderEntries(target), QStringList{QStringLiteral("big.kzd")});
}

TEST_F(CompoundStorageTest, DeleteWipesTheOldFormOfTheDocument)
{
    settings().Passes = 1;
    const QByteArray secret = randomBytes(40000, 6);
    const QString carrier = compound(folder, {{QStringLiteral("WordDocument"), QByteArray(6000, 'w')},
                                              {QStringLiteral("Kryzel"), std::nullopt},
                                              {QStringLiteral("Kryzel/gone.kzd"), secret}});
    const qint64 oldSize = QFileInfo(carrier).size();
    // A reader still holding the old document sees what is left of it on the disk.
    QFile old(carrier);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    ASSERT_TRUE(cs::remove(carrier, QStringLiteral("gone.kzd")).ok);
    const QByteArray left = old.readAll();
    EXPECT_EQ(left, QByteArray(oldSize, 'X'));
    EXPECT_FALSE(test::readAll(carrier).contains(secret.left(4096)));
    EXPECT_EQ(folderEntries(folder), QStringList{QStringLiteral("carrier.doc")});
    settings() = Settings();
}

TEST_F(CompoundStorageTest, EveryRebuildWipesTheOldFormButNeverADocumentWithAnotherName)
{
    // An embed that drops nothing leaves the old document (and every archive hidden in
    // it then) behind in free space unless its old form is wiped too.
    settings().Passes = 1;
    const QString carrier = compound(folder);
    const qint64 oldSize = QFileInfo(carrier).size();
    QFile old(carrier);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    ASSERT_TRUE(cs::embed(carrier, archiveFile(folder, QStringLiteral("new.kzd"))).ok);
    EXPECT_EQ(old.readAll(), QByteArray(oldSize, 'X'));
    EXPECT_EQ(folderEntries(folder), QStringList{QStringLiteral("carrier.doc")});

    // A document with a second name: that name keeps the old document, never wiped.
    const QString second = root.path() + QStringLiteral("/second.doc");
    ASSERT_EQ(::link(QFile::encodeName(carrier).constData(), QFile::encodeName(second).constData()), 0);
    const QByteArray shared = test::readAll(carrier);
    ASSERT_TRUE(cs::remove(carrier, QStringLiteral("kept.kzd")).ok);
    EXPECT_EQ(test::readAll(second), shared);
    QStringList names;
    ASSERT_TRUE(cs::list(carrier, &names).ok);
    EXPECT_EQ(names, QStringList{QStringLiteral("new.kzd")});
    settings() = Settings();
}

TEST_F(CompoundStorageTest, AStoppedWipeOfTheOldFormStillLeavesTheNewDocumentAndNoSecondName)
{
    // A pass count without end: the wipe is stopped (the program is closing).
    settings().Passes = std::numeric_limits<int>::max();
    const QString carrier = compound(folder);
    int asked = 0;
    const StorageResult r = cs::embed(carrier, archiveFile(folder, QStringLiteral("new.kzd")), {},
                                      [&asked] { return ++asked > 6; });
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(asked, 7);
    QStringList names;
    ASSERT_TRUE(cs::list(carrier, &names).ok);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("kept.kzd"), QStringLiteral("new.kzd")}));
    EXPECT_EQ(folderEntries(folder), QStringList{QStringLiteral("carrier.doc")});
    settings() = Settings();
}

TEST_F(CompoundStorageTest, ReplacingAFileOrAHiddenArchiveAsksFirst)
{
    test::EventLogCapture log;
    const QString carrier = compound(folder);
    const QString doc = carrier + QLatin1Char('|');
    const QString target = root.path() + QStringLiteral("/target");
    QDir().mkpath(target);
    const QString there = target + QStringLiteral("/kept.kzd");
    QStringList asked;
    const auto answer = [&asked](bool yes) {
        return [&asked, yes](const QString &existing) {
            asked.append(existing);
            return yes;
        };
    };

    // Nothing of that name there: no question.
    ASSERT_TRUE(cs::retrieve(carrier, QStringLiteral("kept.kzd"), target, answer(false)).ok);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(test::readAll(there), QByteArray("kept archive"));

    // A newer file of that name: No keeps it, Yes replaces it.
    test::writeAll(there, "a newer entry");
    StorageResult r = cs::retrieve(carrier, QStringLiteral("kept.kzd"), target, answer(false));
    EXPECT_TRUE(r.ok && r.kept);
    EXPECT_EQ(asked, QStringList{there});
    EXPECT_EQ(test::readAll(there), QByteArray("a newer entry"));
    EXPECT_EQ(folderEntries(target), QStringList{QStringLiteral("kept.kzd")});
    r = cs::retrieve(carrier, QStringLiteral("kept.kzd"), target, answer(true));
    EXPECT_TRUE(r.ok && !r.kept);
    EXPECT_EQ(test::readAll(there), QByteArray("kept archive"));

    // A hidden archive of that name, in any letter case: No leaves the document as it was.
    asked.clear();
    const QByteArray before = test::readAll(carrier);
    const QString other = archiveFile(folder, QStringLiteral("KEPT.kzd"));
    r = cs::embed(carrier, other, answer(false));
    EXPECT_TRUE(r.ok && r.kept);
    EXPECT_EQ(asked, QStringList{QStringLiteral("kept.kzd")});
    EXPECT_EQ(test::readAll(carrier), before);
    r = cs::embed(carrier, other, answer(true));
    EXPECT_TRUE(r.ok && !r.kept);
    QStringList names;
    ASSERT_TRUE(cs::list(carrier, &names).ok);
    EXPECT_EQ(names, QStringList{QStringLiteral("KEPT.kzd")});
    // A new name asks nothing.
    asked.clear();
    ASSERT_TRUE(cs::embed(carrier, archiveFile(folder, QStringLiteral("fresh.kzd")), answer(false)).ok);
    EXPECT_TRUE(asked.isEmpty());

    EXPECT_EQ(log.lines(), (QStringList{
                               QStringLiteral("hiding-retrieved ") + doc + QStringLiteral("kept.kzd"),
                               QStringLiteral("hiding-kept-retrieved ") + doc + QStringLiteral("kept.kzd"),
                               QStringLiteral("hiding-retrieved ") + doc + QStringLiteral("kept.kzd"),
                               QStringLiteral("hiding-kept-embedded ") + doc + QStringLiteral("KEPT.kzd"),
                               QStringLiteral("hiding-embedded ") + doc + QStringLiteral("KEPT.kzd"),
                               QStringLiteral("hiding-embedded ") + doc + QStringLiteral("fresh.kzd"),
                           }));
}

TEST_F(CompoundStorageTest, AHiddenArchiveWithAnEmptyNameIsRemoved)
{
    settings().Passes = 1;
    const QByteArray secret = randomBytes(9000, 8);
    const QString carrier = compound(folder, {{QStringLiteral("WordDocument"), QByteArray(6000, 'w')},
                                              {QStringLiteral("Kryzel"), std::nullopt},
                                              {QStringLiteral("Kryzel/"), secret},
                                              {QStringLiteral("Kryzel/kept.kzd"), QByteArray("kept archive")}});
    QStringList names;
    ASSERT_TRUE(cs::list(carrier, &names).ok);
    names.sort();
    ASSERT_EQ(names, (QStringList{QString(), QStringLiteral("kept.kzd")}));

    ASSERT_TRUE(cs::remove(carrier, QString()).ok);
    ASSERT_TRUE(cs::list(carrier, &names).ok);
    EXPECT_EQ(names, QStringList{QStringLiteral("kept.kzd")});
    EXPECT_FALSE(test::readAll(carrier).contains(secret.left(4096)));

    // Gone now: a second remove is a failure, and the document stays as it was.
    const QByteArray before = test::readAll(carrier);
    const StorageResult again = cs::remove(carrier, QString());
    EXPECT_FALSE(again.ok);
    EXPECT_TRUE(again.error.startsWith(QStringLiteral("STG: "))) << again.error.toStdString();
    EXPECT_EQ(test::readAll(carrier), before);
    EXPECT_EQ(folderEntries(folder), QStringList{QStringLiteral("carrier.doc")});
    settings() = Settings();
}

// A process that dies while rebuilding the document leaves its new form beside it under
// a name of ours; the next opening of that document wipes it, and leaves alone what a
// live rebuild holds and what is not ours.
TEST_F(CompoundStorageTest, WhatADeadRebuildLeftBesideTheDocumentGoesAtTheNextOpening)
{
    const QString carrier = compound(folder);
    const QByteArray before = test::readAll(carrier);
    const QString archive = archiveFile(folder, QStringLiteral("big.kzd"), 2 << 20);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Writing past the limit ends the process, as a kill during the rebuild would.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 256 << 10;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        (void)cs::embed(carrier, archive);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    EXPECT_EQ(test::readAll(carrier), before);
    QStringList left = folderEntries(folder);
    left.removeAll(QStringLiteral("carrier.doc"));
    ASSERT_EQ(left.size(), 1) << left.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(left[0].startsWith(QStringLiteral(".carrier.doc.kryzel~"))) << left[0].toStdString();

    // Names of others stay; a live rebuild's file (held) keeps the whole set alive.
    for (const char *other : {"TmpAb12Cd.Tmp", ".carrier.doc.Ab12Cd", ".other.doc.kryzel~new.Ab12Cd"})
        test::writeAll(folder + QLatin1Char('/') + QString::fromLatin1(other), "not ours to remove");
    const QString live = folder + QStringLiteral("/.carrier.doc.kryzel~new.Live00");
    test::writeAll(live, "being written");
    {
        const int held = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        QStringList names;
        ASSERT_TRUE(cs::list(carrier, &names).ok);
        EXPECT_TRUE(QFile::exists(live));
        EXPECT_TRUE(QFile::exists(folder + QLatin1Char('/') + left[0]));
        ::close(held);
    }
    QStringList names;
    ASSERT_TRUE(cs::list(carrier, &names).ok);
    EXPECT_EQ(folderEntries(folder), QStringList({QStringLiteral(".carrier.doc.Ab12Cd"),
                                                  QStringLiteral(".other.doc.kryzel~new.Ab12Cd"),
                                                  QStringLiteral("TmpAb12Cd.Tmp"), QStringLiteral("carrier.doc")}));
    EXPECT_EQ(test::readAll(carrier), before);
}
