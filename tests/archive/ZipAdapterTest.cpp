// The four zip operations over real zip files: ours, Info-ZIP's, Python's and hand-made
// fixtures (see fixtures/make_fixtures.py).

#include "archive/ZipAdapter.h"
#include "platform/Files.h"
#include "platform/ProgressPhase.h"
#include "platform/zip/ZipEngine.h"
#include "platform/zip/ZipLayout.h"
#include "platform/Settings.h"
#include "resources/Strings.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

using namespace kryzel;

namespace {

const char *const kFixturePassword = "Fixture pass-word 42";
const QByteArray kEmptyZip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');

QString fixturePath(const QString &name)
{
    return test::testSourceDir() + QStringLiteral("/fixtures/") + name;
}

QStringList names(const std::vector<ArchiveItem> &rows)
{
    QStringList out;
    for (const ArchiveItem &r : rows)
        out << r.Name;
    return out;
}

const ArchiveItem *findRow(const std::vector<ArchiveItem> &rows, const QString &name)
{
    for (const ArchiveItem &r : rows) {
        if (r.Name == name)
            return &r;
    }
    return nullptr;
}

QStringList leftovers(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("Kry*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
}

bool haveProgram(const char *name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

// Runs a program with an argument list; its standard output, or a null array when it
// could not run or failed.
QByteArray run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QByteArray();
    QByteArray out = p.readAllStandardOutput();
    if (out.isNull())
        out = QByteArray("");
    return out;
}

// Each entry's UTF-8 flag (general purpose bit 11) as its local header and its
// directory record give it, read from the zip's bytes.
struct Utf8Flags
{
    QByteArray name;
    bool local = false;
    bool central = false;
    bool operator==(const Utf8Flags &o) const { return name == o.name && local == o.local && central == o.central; }
};

std::vector<Utf8Flags> utf8Flags(const QByteArray &zip)
{
    const auto u16 = [&](qsizetype at) {
        return at + 2 <= zip.size() ? unsigned(quint8(zip[at])) | unsigned(quint8(zip[at + 1])) << 8 : 0u;
    };
    const auto u32 = [&](qsizetype at) { return u16(at) | u16(at + 2) << 16; };
    std::vector<Utf8Flags> out;
    const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0)
        return out;
    qsizetype at = qsizetype(u32(end + 16));
    for (unsigned i = 0; i < u16(end + 10) && u32(at) == 0x02014b50; ++i) {
        const qsizetype local = qsizetype(u32(at + 42));
        EXPECT_EQ(u32(local), 0x04034b50u);
        out.push_back({zip.mid(at + 46, u16(at + 28)), (u16(local + 6) & 0x800) != 0, (u16(at + 8) & 0x800) != 0});
        at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
    }
    return out;
}

class ZipAdapterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        savedPassword = settings().ZipPassword;
        settings().ZipPassword = defaultZipPassword();
        work = home.path() + QStringLiteral("work/");
        src = home.path() + QStringLiteral("src/");
        ASSERT_TRUE(QDir().mkpath(work));
        ASSERT_TRUE(QDir().mkpath(src));
    }
    void TearDown() override { settings().ZipPassword = savedPassword; }

    QString source(const QString &name, const QByteArray &data)
    {
        const QString path = src + name;
        EXPECT_TRUE(test::writeAll(path, data));
        return path;
    }
    QString copyFixture(const QString &name, const QString &folder)
    {
        const QString target = folder + name;
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(fixturePath(name), target)) << name.toStdString();
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        return target;
    }
    std::vector<ArchiveItem> list(const QString &zip, bool encrypted)
    {
        std::vector<ArchiveItem> rows;
        EXPECT_TRUE(ListArchive(zip, rows, encrypted));
        return rows;
    }
    // Whether the work folder's file system lets a removal move the later entries in place.
    bool movesInPlace()
    {
        struct statfs fs {};
        EXPECT_EQ(::statfs(QFile::encodeName(work).constData(), &fs), 0);
        return fs.f_type == EXT4_SUPER_MAGIC || fs.f_type == XFS_SUPER_MAGIC || fs.f_type == TMPFS_MAGIC;
    }
    // A protected archive's zip of a.txt, 3 MB of random bytes as b.bin (also in *big) and
    // c.txt: removing a.txt moves b.bin down in several pieces.
    void addAroundBig(const QString &zip, QByteArray *big)
    {
        *big = QByteArray(3 << 20, Qt::Uninitialized);
        QRandomGenerator(5).fillRange(reinterpret_cast<quint32 *>(big->data()), big->size() / 4);
        ASSERT_TRUE(AddToZip(zip, source(QStringLiteral("a.txt"), "first\n"), true));
        ASSERT_TRUE(AddToZip(zip, source(QStringLiteral("b.bin"), *big), true));
        ASSERT_TRUE(AddToZip(zip, source(QStringLiteral("c.txt"), "third\n"), true));
    }

    test::TestHome home;
    test::MessageRecorder messages;
    QString savedPassword;
    QString work;
    QString src;
};

// ---- our own archives --------------------------------------------------------------

struct RoundTripCase
{
    const char *label;
    bool encrypted;
    bool startsAsEmptyFile;    // the 0-byte working zip of a new encrypted archive
};

class ZipRoundTrip : public ZipAdapterTest, public ::testing::WithParamInterface<RoundTripCase>
{
};

TEST_P(ZipRoundTrip, AddListExtractDeleteDownToAnEmptyZip)
{
    const RoundTripCase c = GetParam();
    const QString zip = work + QStringLiteral("Kry0001.tmp");
    if (c.startsAsEmptyFile) {
        ASSERT_TRUE(test::writeAll(zip, QByteArray()));
        ASSERT_TRUE(QFile::setPermissions(zip, QFile::ReadOwner | QFile::WriteOwner));
        EXPECT_TRUE(list(zip, c.encrypted).empty());
    }

    const QByteArray text = QByteArray("compressible line of text\n").repeated(200);
    QByteArray noise(100, '\0');
    for (char &ch : noise)
        ch = char(QRandomGenerator::global()->bounded(256));
    const QString nonAscii = QStringLiteral("Gr\u00fc\u00dfe \u20ac \u03a9.txt");
    const QString a = source(QStringLiteral("text.txt"), text);
    const QString b = source(nonAscii, noise);
    const QString e = source(QStringLiteral("empty file"), QByteArray());
    EXPECT_TRUE(AddToZip(zip, a, c.encrypted));
    EXPECT_TRUE(AddToZip(zip, b, c.encrypted));
    EXPECT_TRUE(AddToZip(zip, e, c.encrypted));
    EXPECT_TRUE(messages.ids().empty());

    std::vector<ArchiveItem> rows = list(zip, c.encrypted);
    ASSERT_EQ(rows.size(), 3u);
    const ArchiveItem *ra = findRow(rows, QStringLiteral("text.txt"));
    const ArchiveItem *rb = findRow(rows, nonAscii);
    const ArchiveItem *re = findRow(rows, QStringLiteral("empty file"));
    ASSERT_TRUE(ra && rb && re);
    EXPECT_EQ(ra->Uncompressed, QString::number(text.size()));
    EXPECT_LT(ra->CompressedSize, ra->UncompressedSize);
    EXPECT_TRUE(ra->HasSaved);
    EXPECT_GT(ra->Saved.chopped(1).toInt(), 80);
    EXPECT_TRUE(ra->Saved.endsWith(QLatin1Char('%')));
    // Random bytes grow when deflated (and by the 12-byte header when encrypted).
    EXPECT_GT(rb->CompressedSize, rb->UncompressedSize);
    EXPECT_LT(rb->Saved.chopped(1).toInt(), 0);
    EXPECT_EQ(re->Uncompressed, QStringLiteral("0"));
    EXPECT_FALSE(re->HasSaved);
    const QFileInfo fa(a);
    const QString stamp = fa.lastModified().toString(QStringLiteral("MM/dd/yy"));
    EXPECT_EQ(ra->TimeStamp.left(8), stamp);
    EXPECT_EQ(ra->TimeStamp.size(), 17);

    // The entries come out whole beside the zip.
    EXPECT_TRUE(ExtractFromZip(zip, QStringLiteral("text.txt"), c.encrypted));
    EXPECT_TRUE(ExtractFromZip(zip, nonAscii, c.encrypted));
    EXPECT_TRUE(ExtractFromZip(zip, QStringLiteral("empty file"), c.encrypted));
    EXPECT_EQ(test::readAll(work + QStringLiteral("text.txt")), text);
    EXPECT_EQ(test::readAll(work + nonAscii), noise);
    EXPECT_TRUE(QFileInfo(work + QStringLiteral("empty file")).isFile());
    EXPECT_EQ(leftovers(work), QStringList{QStringLiteral("Kry0001.tmp")});   // the zip alone

    // A file of a listed name replaces its entry.
    const QByteArray newer("newer contents");
    ASSERT_TRUE(test::writeAll(a, newer));
    EXPECT_TRUE(AddToZip(zip, a, c.encrypted));
    rows = list(zip, c.encrypted);
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_TRUE(ExtractFromZip(zip, QStringLiteral("text.txt"), c.encrypted));
    EXPECT_EQ(test::readAll(work + QStringLiteral("text.txt")), newer);

    // Deleting down to nothing leaves a valid empty zip that lists without a message
    // and takes the next add.
    EXPECT_TRUE(DeleteFromZip(zip, nonAscii, c.encrypted));
    EXPECT_EQ(names(list(zip, c.encrypted)).size(), 2);
    EXPECT_TRUE(DeleteFromZip(zip, QStringLiteral("text.txt"), c.encrypted));
    EXPECT_TRUE(DeleteFromZip(zip, QStringLiteral("empty file"), c.encrypted));
    EXPECT_EQ(test::readAll(zip), kEmptyZip);
    EXPECT_TRUE(list(zip, c.encrypted).empty());
    EXPECT_TRUE(messages.ids().empty());
    EXPECT_TRUE(AddToZip(zip, a, c.encrypted));
    EXPECT_EQ(names(list(zip, c.encrypted)), QStringList{QStringLiteral("text.txt")});
    if (c.startsAsEmptyFile) {
        // The working zip stays private through every rewrite.
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(zip).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_TRUE(messages.ids().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ZipRoundTrip,
    ::testing::Values(RoundTripCase{"NewPlainZip", false, false},
                      RoundTripCase{"PlainFromEmptyFile", false, true},
                      RoundTripCase{"NewEncryptedZip", true, false},
                      RoundTripCase{"EncryptedWorkingZip", true, true}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(ZipAdapterTest, OurEncryptedEntriesReadWithInfoZipAndPython)
{
    if (!haveProgram("unzip") || !haveProgram("python3"))
        GTEST_SKIP() << "unzip or python3 missing";
    settings().ZipPassword = QString::fromLatin1(kFixturePassword);
    const QString zip = work + QStringLiteral("ours.zip");
    const QByteArray text = QByteArray("a line for other readers\n").repeated(50);
    const QString nonAscii = QStringLiteral("caf\u00e9 \u20ac.txt");
    ASSERT_TRUE(AddToZip(zip, source(QStringLiteral("plain.txt"), text), true));
    ASSERT_TRUE(AddToZip(zip, source(nonAscii, "euro\n"), true));

    EXPECT_EQ(run(QStringLiteral("unzip"),
                  {QStringLiteral("-P"), QString::fromLatin1(kFixturePassword),
                   QStringLiteral("-p"), zip, QStringLiteral("plain.txt")}),
              text);
    EXPECT_TRUE(run(QStringLiteral("unzip"), {QStringLiteral("-P"), QStringLiteral("wrong"),
                                              QStringLiteral("-p"), zip, QStringLiteral("plain.txt")})
                    .isEmpty());

    // Python reads every entry with the password, and reports each as deflated,
    // encrypted and under its own name.
    const QString script = QStringLiteral(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for i in z.infolist():\n"
        "    data = z.read(i, pwd=sys.argv[2].encode())\n"
        "    sys.stdout.buffer.write(('%s|%d|%d|%d\\n' % (i.filename, i.compress_type,\n"
        "        i.flag_bits & 1, len(data))).encode('utf-8'))\n");
    const QByteArray out = run(QStringLiteral("python3"),
                               {QStringLiteral("-c"), script, zip, QString::fromLatin1(kFixturePassword)});
    const QString expected = QStringLiteral("plain.txt|8|1|%1\n").arg(text.size())
        + nonAscii + QStringLiteral("|8|1|5\n");
    EXPECT_EQ(QString::fromUtf8(out), expected);
}

TEST_F(ZipAdapterTest, PlainEntriesReadWithPythonUnderTheirNames)
{
    if (!haveProgram("python3"))
        GTEST_SKIP() << "python3 missing";
    const QString zip = work + QStringLiteral("plain.zip");
    const QString nonAscii = QStringLiteral("na\u00efve \u03a9.txt");
    ASSERT_TRUE(AddToZip(zip, source(nonAscii, "omega\n"), false));
    ASSERT_TRUE(AddToZip(zip, source(QStringLiteral("ascii.txt"), "a\n"), false));
    const QString script = QStringLiteral(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for i in z.infolist():\n"
        "    sys.stdout.buffer.write(('%s|%x|%s\\n' % (i.filename, i.flag_bits & 0x801,\n"
        "        z.read(i).decode())).encode('utf-8'))\n");
    const QByteArray out = run(QStringLiteral("python3"), {QStringLiteral("-c"), script, zip});
    // A non-ASCII name carries the UTF-8 flag; an ASCII one needs none.
    EXPECT_EQ(QString::fromUtf8(out),
              nonAscii + QStringLiteral("|800|omega\n\nascii.txt|0|a\n\n"));
}

// ---- fixtures made by other tools ----------------------------------------------------

struct FixtureEntry
{
    const char *name;
    QByteArray data;
};

struct FixtureCase
{
    const char *file;
    bool encrypted;
    std::vector<FixtureEntry> entries;
};

class ZipFixtures : public ZipAdapterTest, public ::testing::WithParamInterface<FixtureCase>
{
};

TEST_P(ZipFixtures, ListAndExtractEveryEntry)
{
    const FixtureCase &c = GetParam();
    settings().ZipPassword = QString::fromLatin1(kFixturePassword);
    const QString zip = copyFixture(QString::fromLatin1(c.file), work);
    const std::vector<ArchiveItem> rows = list(zip, c.encrypted);
    ASSERT_EQ(rows.size(), c.entries.size());
    for (const FixtureEntry &e : c.entries) {
        const QString name = QString::fromUtf8(e.name);
        SCOPED_TRACE(e.name);
        const ArchiveItem *row = findRow(rows, name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->Uncompressed, QString::number(e.data.size()));
        EXPECT_EQ(row->TimeStamp, QStringLiteral("06/15/21 10:20:30"));
        EXPECT_EQ(row->HasSaved, row->CompressedSize > 0 && row->UncompressedSize > 0);
        EXPECT_TRUE(ExtractFromZip(zip, name, c.encrypted));
        EXPECT_EQ(test::readAll(work + name), e.data);
    }
    EXPECT_TRUE(messages.ids().empty());
    EXPECT_EQ(leftovers(work), QStringList());
}

const QByteArray kFox = QByteArray("The quick brown fox jumps over the lazy dog.\n").repeated(20);

INSTANTIATE_TEST_SUITE_P(
    Tools, ZipFixtures,
    ::testing::Values(
        FixtureCase{"infozip_encrypted.zip", true,
                    {{"secret.txt", QByteArray("A secret kept by Info-ZIP.\n").repeated(3)},
                     {"two words.txt", "two words in a name\n"}}},
        FixtureCase{"crc_check.zip", true,
                    {{"crc deflated.txt", kFox}, {"crc_stored.txt", "stored and encrypted\n"}}},
        FixtureCase{"time_check.zip", true,
                    {{"time deflated.txt", kFox}, {"time_stored.txt", "stored and encrypted\n"}}},
        FixtureCase{"infozip_plain.zip", false,
                    {{"hello.txt", QByteArray("hello from Info-ZIP\n").repeated(2)},
                     {"with blank.txt", "a blank in the name\n"}}},
        // Plain entries also come out of an encrypted archive's working zip.
        FixtureCase{"infozip_plain.zip", true,
                    {{"hello.txt", QByteArray("hello from Info-ZIP\n").repeated(2)},
                     {"with blank.txt", "a blank in the name\n"}}},
        FixtureCase{"python_plain.zip", false,
                    {{"Gr\u00fc\u00dfe.txt", QByteArray("made by zipfile\n").repeated(4)},
                     {"readme.txt", "plain\n"}}},
        // Info-ZIP on Linux stores a UTF-8 name without the UTF-8 flag.
        FixtureCase{"infozip_utf8_name.zip", false, {{"caf\u00e9.txt", "made by Info-ZIP on Linux\n"}}},
        FixtureCase{"names.zip", false,
                    {{"caf\u00e9 \u20ac.txt", "windows-1252 name\n"},
                     {"na\u00efve \u03a9.txt", "utf-8 name\n"},
                     {"ascii.txt", "ascii name\n"}}}),
    [](const auto &info) {
        std::string n = info.param.file;
        n = n.substr(0, n.find('.'));
        return n + (info.param.encrypted ? "_encrypted" : "");
    });

TEST_F(ZipAdapterTest, EncryptedEntriesNeedTheArchivePassword)
{
    settings().ZipPassword = QStringLiteral("not the password");
    for (const char *file : {"infozip_encrypted.zip", "crc_check.zip", "time_check.zip"}) {
        SCOPED_TRACE(file);
        messages.clear();
        const QString zip = copyFixture(QString::fromLatin1(file), work);
        const std::vector<ArchiveItem> rows = list(zip, true);      // listing needs none
        ASSERT_EQ(rows.size(), 2u);
        // An existing file of the entry's name survives the failed extraction.
        const QString existing = work + rows[0].Name;
        ASSERT_TRUE(test::writeAll(existing, "keep me"));
        EXPECT_FALSE(ExtractFromZip(zip, rows[0].Name, true));
        EXPECT_FALSE(ExtractFromZip(zip, rows[1].Name, false));      // no password at all
        EXPECT_EQ(messages.ids(), (std::vector<int>{1169, 1169}));
        EXPECT_EQ(test::readAll(existing), QByteArray("keep me"));
        EXPECT_FALSE(QFile::exists(work + rows[1].Name));
        EXPECT_EQ(leftovers(work), QStringList());
    }
}

TEST_F(ZipAdapterTest, Windows1252AndUtf8NamesRoundTrip)
{
    const QString zip = copyFixture(QStringLiteral("names.zip"), work);
    const QString cp1252Name = QStringLiteral("caf\u00e9 \u20ac.txt");
    const QString utf8Name = QStringLiteral("na\u00efve \u03a9.txt");

    // Adding files of both names replaces the entries that are there.
    EXPECT_TRUE(AddToZip(zip, source(cp1252Name, "replaced 1252"), false));
    EXPECT_TRUE(AddToZip(zip, source(utf8Name, "replaced utf-8"), false));
    std::vector<ArchiveItem> rows = list(zip, false);
    EXPECT_EQ(names(rows), (QStringList{cp1252Name, utf8Name, QStringLiteral("ascii.txt")}));
    EXPECT_TRUE(ExtractFromZip(zip, cp1252Name, false));
    EXPECT_EQ(test::readAll(work + cp1252Name), QByteArray("replaced 1252"));

    EXPECT_TRUE(DeleteFromZip(zip, cp1252Name, false));
    EXPECT_TRUE(DeleteFromZip(zip, utf8Name, false));
    EXPECT_EQ(names(list(zip, false)), QStringList{QStringLiteral("ascii.txt")});
    EXPECT_TRUE(messages.ids().empty());

    // A name that is not there cannot be deleted.
    EXPECT_FALSE(DeleteFromZip(zip, utf8Name, false));
    EXPECT_EQ(messages.ids(), std::vector<int>{1172});
}

// A stored name's bytes, with the UTF-8 flag or without it: the text the list shows
// and the name the extracted file gets (the list's text in UTF-8). The name keeps that
// text when the file is added again, to the same zip and to another (as a move does).
// A flagged name that is no UTF-8 makes the zip inconsistent: it is not read at all.
TEST_F(ZipAdapterTest, StoredNamesAreListedAndExtractedByTheirMeaning)
{
    const struct
    {
        const char *what;
        QByteArray stored;
        bool flag;
        const char *listed;   // UTF-8; null: the zip does not list
    } cases[] = {
        {"ascii", "plain.txt", false, "plain.txt"},
        {"ascii", "plain.txt", true, "plain.txt"},
        {"utf-8", "caf\xc3\xa9 \xe2\x82\xac.txt", false, "caf\u00e9 \u20ac.txt"},
        {"utf-8", "caf\xc3\xa9 \xe2\x82\xac.txt", true, "caf\u00e9 \u20ac.txt"},
        {"windows-1252", "caf\xe9 \x80.txt", false, "caf\u00e9 \u20ac.txt"},
        {"windows-1252", "caf\xe9 \x80.txt", true, nullptr},
        {"neither", "a\x81\xe9.txt", false, "a\u0081\u00e9.txt"},
        {"neither", "a\x81\xe9.txt", true, nullptr},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.flag ? " flagged" : " unflagged"));
        messages.clear();
        const QString folder = work + QString::number(++n) + QLatin1Char('/');
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString zip = folder + QStringLiteral("names.zip");
        ASSERT_TRUE(test::writeAll(zip, test::craftZip({{c.stored, "content\n", c.flag}})));
        std::vector<ArchiveItem> rows;
        if (!c.listed) {
            EXPECT_FALSE(ListArchive(zip, rows, false));
            EXPECT_EQ(messages.ids(), std::vector<int>{msg::AnalyseArchive});
            continue;
        }
        ASSERT_TRUE(ListArchive(zip, rows, false));
        ASSERT_EQ(rows.size(), 1u);
        const QString listed = QString::fromUtf8(c.listed);
        EXPECT_EQ(rows[0].Name, listed);

        const QString out = folder + QStringLiteral("out/");
        ASSERT_TRUE(QDir().mkpath(out));
        ASSERT_TRUE(ExtractFromZip(zip, listed, false, out));
        const QByteArray fileName = QByteArray(c.listed);
        EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{listed});
        EXPECT_EQ(test::readAll(QFile::decodeName(QFile::encodeName(out) + fileName)), QByteArray("content\n"));

        // Added again: over its own entry, and into another zip under its listed name.
        const QString extracted = out + listed;
        ASSERT_TRUE(AddToZip(zip, extracted, false));
        EXPECT_EQ(names(list(zip, false)), QStringList{listed});
        const QString other = folder + QStringLiteral("other.zip");
        ASSERT_TRUE(AddToZip(other, extracted, listed, false));
        EXPECT_EQ(names(list(other, false)), QStringList{listed});
        ASSERT_TRUE(QFile::remove(extracted));
        ASSERT_TRUE(ExtractFromZip(other, listed, false, out));
        EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{listed});
        EXPECT_TRUE(messages.ids().empty());
    }
}

TEST_F(ZipAdapterTest, Zip64EntryListsWithItsRealSize)
{
    const QString zip = copyFixture(QStringLiteral("zip64.zip"), work);
    const std::vector<ArchiveItem> rows = list(zip, false);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Name, QStringLiteral("big.bin"));
    EXPECT_EQ(rows[0].Uncompressed, QStringLiteral("5368709120"));
    EXPECT_EQ(rows[0].UncompressedSize, 5368709120ull);
    EXPECT_EQ(rows[0].Compressed, QStringLiteral("11"));
    EXPECT_EQ(rows[0].Saved, QStringLiteral("99%"));
    // Its data holds far less than it claims: the extraction fails and leaves nothing.
    EXPECT_FALSE(ExtractFromZip(zip, QStringLiteral("big.bin"), false));
    EXPECT_EQ(messages.ids(), std::vector<int>{1169});
    EXPECT_FALSE(QFile::exists(work + QStringLiteral("big.bin")));
    EXPECT_EQ(leftovers(work), QStringList());
}

// ---- unsafe input and failures --------------------------------------------------------

TEST_F(ZipAdapterTest, ZipSlipNamesAreRefusedAndNothingLeavesTheTarget)
{
    // The zip lies two folders down, so "../x" and "a/../../x" would land inside home.
    const QString deep = work + QStringLiteral("a/b/");
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString zip = copyFixture(QStringLiteral("zipslip.zip"), deep);
    const bool absExisted = QFile::exists(QStringLiteral("/abs/x"));
    const std::vector<ArchiveItem> rows = list(zip, false);
    EXPECT_EQ(names(rows), (QStringList{QStringLiteral("../x"), QStringLiteral("/abs/x"),
                                        QStringLiteral("a/../../x"), QString(),
                                        QStringLiteral("ok.txt")}));
    for (const char *bad : {"../x", "/abs/x", "a/../../x", ""}) {
        SCOPED_TRACE(bad);
        messages.clear();
        EXPECT_FALSE(ExtractFromZip(zip, QString::fromUtf8(bad), false));
        EXPECT_EQ(messages.ids(), std::vector<int>{1169});
    }
    EXPECT_FALSE(QFile::exists(work + QStringLiteral("a/x")));
    EXPECT_FALSE(QFile::exists(work + QStringLiteral("x")));
    EXPECT_EQ(QFile::exists(QStringLiteral("/abs/x")), absExisted);
    messages.clear();
    EXPECT_TRUE(ExtractFromZip(zip, QStringLiteral("ok.txt"), false));
    EXPECT_EQ(test::readAll(deep + QStringLiteral("ok.txt")), QByteArray("fine\n"));
    EXPECT_TRUE(messages.ids().empty());
}

TEST_F(ZipAdapterTest, ExtractionReplacesALinkWithoutFollowingIt)
{
    const QString outside = home.file(QStringLiteral("outside.txt"));
    ASSERT_TRUE(test::writeAll(outside, "outside"));
    const QString zip = copyFixture(QStringLiteral("infozip_plain.zip"), work);
    ASSERT_TRUE(QFile::link(outside, work + QStringLiteral("hello.txt")));
    EXPECT_TRUE(ExtractFromZip(zip, QStringLiteral("hello.txt"), false));
    EXPECT_EQ(test::readAll(outside), QByteArray("outside"));
    const QFileInfo extracted(work + QStringLiteral("hello.txt"));
    EXPECT_FALSE(extracted.isSymLink());
    EXPECT_EQ(test::readAll(extracted.filePath()), QByteArray("hello from Info-ZIP\n").repeated(2));
}

TEST_F(ZipAdapterTest, ExtractionIntoSubfoldersDoesNotFollowLinks)
{
    if (!haveProgram("python3"))
        GTEST_SKIP() << "python3 missing";
    const QString zip = work + QStringLiteral("sub.zip");
    ASSERT_FALSE(run(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, zipfile\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                     "    z.writestr('sub/y.txt', 'in sub')\n"
                                     "    z.writestr('link/y.txt', 'via link')\n"),
                      zip})
                     .isNull());
    const QString outsideDir = home.path() + QStringLiteral("outside/");
    ASSERT_TRUE(QDir().mkpath(outsideDir));
    ASSERT_TRUE(QFile::link(outsideDir, work + QStringLiteral("link")));

    EXPECT_TRUE(ExtractFromZip(zip, QStringLiteral("sub/y.txt"), false));
    EXPECT_EQ(test::readAll(work + QStringLiteral("sub/y.txt")), QByteArray("in sub"));
    EXPECT_FALSE(ExtractFromZip(zip, QStringLiteral("link/y.txt"), false));
    EXPECT_EQ(messages.ids(), std::vector<int>{1169});
    EXPECT_FALSE(QFile::exists(outsideDir + QStringLiteral("y.txt")));
}

TEST_F(ZipAdapterTest, GarbageIsNoArchiveAndStaysUntouched)
{
    const QString zip = work + QStringLiteral("garbage.zip");
    const QByteArray garbage = QByteArray("this is not a zip archive at all ").repeated(10);
    ASSERT_TRUE(test::writeAll(zip, garbage));
    ArchiveItem kept;
    kept.Name = QStringLiteral("kept");
    std::vector<ArchiveItem> rows{kept};
    EXPECT_FALSE(ListArchive(zip, rows, true));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Name, QStringLiteral("kept"));
    EXPECT_FALSE(AddToZip(zip, source(QStringLiteral("a.txt"), "a"), false));
    EXPECT_FALSE(ExtractFromZip(zip, QStringLiteral("a.txt"), false));
    EXPECT_FALSE(DeleteFromZip(zip, QStringLiteral("a.txt"), false));
    EXPECT_EQ(messages.ids(), (std::vector<int>{1160, 1166, 1169, 1172}));
    EXPECT_EQ(test::readAll(zip), garbage);

    // A file that is missing cannot be listed either.
    messages.clear();
    EXPECT_FALSE(ListArchive(work + QStringLiteral("missing.zip"), rows, false));
    EXPECT_EQ(messages.ids(), std::vector<int>{1160});
}

TEST_F(ZipAdapterTest, WhatCannotBeAddedIsRefusedWithoutBlocking)
{
    const QString zip = work + QStringLiteral("a.zip");
    const QString fifo = src + QStringLiteral("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(AddToZip(zip, fifo, false));
    EXPECT_FALSE(AddToZip(zip, src + QStringLiteral("missing.txt"), false));
    EXPECT_FALSE(AddToZip(zip, src, false));
    EXPECT_EQ(messages.ids(), (std::vector<int>{1166, 1166, 1166}));
    EXPECT_FALSE(QFile::exists(zip));

    // Without a password an encrypted add writes nothing rather than a plain entry.
    messages.clear();
    settings().ZipPassword.clear();
    EXPECT_FALSE(AddToZip(zip, source(QStringLiteral("b.txt"), "b"), true));
    EXPECT_EQ(messages.ids(), std::vector<int>{1166});
    EXPECT_FALSE(QFile::exists(zip));
}

TEST_F(ZipAdapterTest, ReadOnlyFolderFailsTheChangeAndKeepsTheZip)
{
    const QString zip = work + QStringLiteral("a.zip");
    ASSERT_TRUE(AddToZip(zip, source(QStringLiteral("one.txt"), "one"), false));
    ASSERT_TRUE(AddToZip(zip, source(QStringLiteral("two.txt"), "two"), false));
    const QString three = source(QStringLiteral("three.txt"), "three");
    const QByteArray before = test::readAll(zip);
    ASSERT_TRUE(QFile::setPermissions(work, QFile::ReadOwner | QFile::ExeOwner));
    test::withoutFileRights([&] {
        EXPECT_FALSE(AddToZip(zip, three, false));
        EXPECT_FALSE(DeleteFromZip(zip, QStringLiteral("one.txt"), false));
        EXPECT_FALSE(ExtractFromZip(zip, QStringLiteral("one.txt"), false));
        EXPECT_EQ(messages.ids(), (std::vector<int>{1166, 1172, 1169}));
        EXPECT_EQ(test::readAll(zip), before);
    });
    QFile::setPermissions(work, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(test::readAll(zip), before);
    EXPECT_EQ(list(zip, false).size(), 2u);
}

TEST_F(ZipAdapterTest, DeletingTheLastEntryOfAnEncryptedArchiveKeepsAnEmptyZip)
{
    // The marker-file pattern: a working zip with one entry, emptied, then listed.
    const QString zip = work + QStringLiteral("Kry0002.tmp");
    ASSERT_TRUE(test::writeAll(zip, QByteArray()));
    ASSERT_TRUE(AddToZip(zip, source(QStringLiteral("Kryzel Marker.txt"), "marker"), true));
    ASSERT_EQ(list(zip, true).size(), 1u);
    EXPECT_TRUE(DeleteFromZip(zip, QStringLiteral("Kryzel Marker.txt"), true));
    EXPECT_TRUE(QFileInfo(zip).isFile());
    EXPECT_EQ(QFileInfo(zip).size(), 22);
    std::vector<ArchiveItem> rows(1);
    EXPECT_TRUE(ListArchive(zip, rows, true));
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(messages.ids().empty());
    EXPECT_EQ(leftovers(work), QStringList{QStringLiteral("Kry0002.tmp")});
    if (haveProgram("python3")) {
        EXPECT_EQ(run(QStringLiteral("python3"),
                      {QStringLiteral("-c"),
                       QStringLiteral("import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))"),
                       zip}),
                  QByteArray("0\n"));
    }
}

// Removing an entry from a protected archive's private zip happens in place (the entries
// after it move down; no old copy is left to wipe); a plain zip is rewritten. Either way
// the other entries stay whole, the name removed is gone from the file's bytes and
// other readers accept the result.
TEST_F(ZipAdapterTest, RemovingAnEntryInPlaceOrByRewriteKeepsTheOthersWhole)
{
    struct Case
    {
        const char *label;
        bool encrypted;
        const char *removed;
        bool comment;        // the archive ends with a comment
        bool inPlace;        // where the file system overwrites blocks in place
    };
    const Case cases[] = {
        {"StoredLast", true, "last-7f3a.txt", false, true},
        {"StoredLastBeforeAComment", true, "last-7f3a.txt", true, true},
        {"StoredFirst", true, "first-91c2.txt", false, true},
        {"StoredInTheMiddleBeforeAComment", true, "middle-5d0e.txt", true, true},
        {"PlainZipStoredLast", false, "last-7f3a.txt", false, false},
    };
    // Entries that others follow move in place only where no copy-on-write can run out
    // of space half-way.
    struct statfs fs {};
    ASSERT_EQ(::statfs(QFile::encodeName(work).constData(), &fs), 0);
    const bool movesInPlace = fs.f_type == EXT4_SUPER_MAGIC || fs.f_type == XFS_SUPER_MAGIC || fs.f_type == TMPFS_MAGIC;
    const QByteArray first = QByteArray("first entry\n").repeated(300);
    const QByteArray middle = QByteArray("middle entry\n").repeated(300);
    const QByteArray last = QByteArray("last entry\n").repeated(300);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString zip = work + QStringLiteral("Kry%1.tmp").arg(QLatin1String(c.label));
        ASSERT_TRUE(AddToZip(zip, source(QStringLiteral("first-91c2.txt"), first), c.encrypted));
        ASSERT_TRUE(AddToZip(zip, source(QStringLiteral("middle-5d0e.txt"), middle), c.encrypted));
        ASSERT_TRUE(AddToZip(zip, source(QStringLiteral("last-7f3a.txt"), last), c.encrypted));
        if (c.comment) {
            if (!haveProgram("python3"))
                continue;
            ASSERT_FALSE(run(QStringLiteral("python3"),
                             {QStringLiteral("-c"),
                              QStringLiteral("import sys, zipfile\n"
                                             "with zipfile.ZipFile(sys.argv[1], 'a') as z: z.comment = b'kept comment'"),
                              zip})
                             .isNull());
        }
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(zip).constData(), &before), 0);

        EXPECT_TRUE(DeleteFromZip(zip, QString::fromLatin1(c.removed), c.encrypted));
        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(zip).constData(), &after), 0);
        const bool storedLast = std::strcmp(c.removed, "last-7f3a.txt") == 0;
        EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace && (storedLast || movesInPlace));
        EXPECT_LT(after.st_size, before.st_size);
        const QByteArray bytes = test::readAll(zip);
        EXPECT_FALSE(bytes.contains(c.removed));
        EXPECT_EQ(bytes.contains("kept comment"), c.comment);

        const QStringList kept = names(list(zip, c.encrypted));
        EXPECT_EQ(kept.size(), 2);
        EXPECT_FALSE(kept.contains(QString::fromLatin1(c.removed)));
        for (const QString &name : kept) {
            QFile::remove(work + name);
            EXPECT_TRUE(ExtractFromZip(zip, name, c.encrypted));
        }
        const std::pair<const char *, QByteArray> contents[] = {
            {"first-91c2.txt", first}, {"middle-5d0e.txt", middle}, {"last-7f3a.txt", last}};
        for (const auto &[name, data] : contents) {
            if (kept.contains(QString::fromLatin1(name))) {
                EXPECT_EQ(test::readAll(work + QString::fromLatin1(name)), data) << name;
            }
        }
        if (haveProgram("unzip")) {
            QStringList args = {QStringLiteral("-tq")};
            if (c.encrypted)
                args << QStringLiteral("-P") << settings().ZipPassword;
            EXPECT_FALSE(run(QStringLiteral("unzip"), args << zip).isNull());
        }
        // The next change works on the result as on any archive.
        EXPECT_TRUE(AddToZip(zip, source(QStringLiteral("again.txt"), "again\n"), c.encrypted));
        EXPECT_EQ(names(list(zip, c.encrypted)).size(), 3);
        EXPECT_TRUE(messages.ids().empty());
        messages.clear();
    }
}

// A removal whose move of the later entries fails half-way (an I/O error) leaves
// entries the old directory no longer describes: the archive must then no longer list,
// so that nothing takes it for whole.
TEST_F(ZipAdapterTest, AMoveThatFailsHalfWayLeavesAnArchiveThatNoLongerLists)
{
    if (!movesInPlace())
        GTEST_SKIP() << "entries are not moved in place on this file system";
    const QString zip = work + QStringLiteral("Kry0004.tmp");
    QByteArray big;
    ASSERT_NO_FATAL_FAILURE(addAroundBig(zip, &big));
    setZipMoveFault([](std::uint64_t piece) { return piece == 1; });
    EXPECT_FALSE(DeleteFromZip(zip, QStringLiteral("a.txt"), true));
    setZipMoveFault({});
    EXPECT_EQ(messages.ids(), std::vector<int>{msg::DeleteFromArchive});
    std::vector<ArchiveItem> rows;
    EXPECT_FALSE(ListArchive(zip, rows, true));
}

// Several entries removed from a protected archive's private zip go in one pass in
// place: the entries between and after them move down in order and the directory
// follows. The others stay whole, the removed names are gone from the file's bytes and
// other readers accept the result.
TEST_F(ZipAdapterTest, RemovingSeveralEntriesInPlaceKeepsTheOthersWhole)
{
    const QStringList stored = {QStringLiteral("e0-4b1d.txt"), QStringLiteral("e1-9f02.bin"), QStringLiteral("e2-18aa.txt"),
                                QStringLiteral("e3-d5c3.txt"), QStringLiteral("e4-c07e.txt")};
    struct Case
    {
        const char *label;
        QList<int> removed;   // places in `stored`, in the order asked
    };
    const Case cases[] = {
        {"FirstAndLast", {0, 4}},
        {"MiddlePair", {2, 1}},
        {"Apart", {1, 3}},
        {"AllButOne", {4, 0, 3, 1}},
        {"LastTwo", {3, 4}},   // stored last: no entry moves
    };
    struct statfs fs {};
    ASSERT_EQ(::statfs(QFile::encodeName(work).constData(), &fs), 0);
    const bool movesInPlace = fs.f_type == EXT4_SUPER_MAGIC || fs.f_type == XFS_SUPER_MAGIC || fs.f_type == TMPFS_MAGIC;
    // One entry larger than a piece of the move, that does not shrink.
    QByteArray big((3 << 20) / 2, Qt::Uninitialized);
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32 *>(big.data()), big.size() / 4);
    QList<QByteArray> contents;
    for (int i = 0; i < stored.size(); ++i)
        contents.append(i == 1 ? big : QByteArray("entry ").append(QByteArray::number(i)).append('\n').repeated(200 + 50 * i));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString zip = work + QStringLiteral("Kry%1.tmp").arg(QLatin1String(c.label));
        for (int i = 0; i < stored.size(); ++i)
            ASSERT_TRUE(AddToZip(zip, source(stored[i], contents[i]), true));
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(zip).constData(), &before), 0);
        QStringList removed;
        for (int i : c.removed)
            removed << stored[i];
        std::vector<bool> done;
        EXPECT_TRUE(DeleteManyFromZip(zip, removed, true, done));
        EXPECT_EQ(done, std::vector<bool>(std::size_t(removed.size()), true));
        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(zip).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "moves in place: " << movesInPlace;
        EXPECT_LT(after.st_size, before.st_size);
        const QByteArray bytes = test::readAll(zip);
        QStringList kept;
        for (int i = 0; i < stored.size(); ++i) {
            if (c.removed.contains(i)) {
                EXPECT_FALSE(bytes.contains(stored[i].toLatin1())) << qPrintable(stored[i]);
            } else {
                kept << stored[i];
            }
        }
        EXPECT_EQ(names(list(zip, true)), kept);
        for (const QString &name : kept) {
            QFile::remove(work + name);
            EXPECT_TRUE(ExtractFromZip(zip, name, true));
            EXPECT_EQ(test::readAll(work + name), contents[int(stored.indexOf(name))]) << qPrintable(name);
        }
        if (haveProgram("unzip")) {
            EXPECT_FALSE(run(QStringLiteral("unzip"), {QStringLiteral("-tq"), QStringLiteral("-P"), settings().ZipPassword, zip})
                             .isNull());
        }
        // The next change works on the result as on any archive.
        EXPECT_TRUE(AddToZip(zip, source(QStringLiteral("again.txt"), "again\n"), true));
        EXPECT_EQ(names(list(zip, true)).size(), kept.size() + 1);
        EXPECT_TRUE(messages.ids().empty());
        messages.clear();
    }
}

// Several entries whose move fails after the first gap (an I/O error while the entries
// after the second one move) leave an archive that no longer lists, as one removal does.
TEST_F(ZipAdapterTest, ASeveralEntriesMoveThatFailsLeavesAnArchiveThatNoLongerLists)
{
    if (!movesInPlace())
        GTEST_SKIP() << "entries are not moved in place on this file system";
    const QString zip = work + QStringLiteral("Kry0005.tmp");
    QByteArray big;
    ASSERT_NO_FATAL_FAILURE(addAroundBig(zip, &big));
    ASSERT_TRUE(AddToZip(zip, source(QStringLiteral("d.bin"), big.left(2 << 20)), true));
    // b.bin moves in pieces 0 to 3, d.bin from piece 4 on.
    setZipMoveFault([](std::uint64_t piece) { return piece == 5; });
    std::vector<bool> done;
    EXPECT_FALSE(DeleteManyFromZip(zip, {QStringLiteral("a.txt"), QStringLiteral("c.txt")}, true, done));
    setZipMoveFault({});
    EXPECT_EQ(done, (std::vector<bool>{false, false}));
    EXPECT_FALSE(messages.ids().empty());
    std::vector<ArchiveItem> rows;
    EXPECT_FALSE(ListArchive(zip, rows, true));
}

// A removal that cannot write (a full disk) fails with its message and leaves the
// archive exactly as it was.
TEST_F(ZipAdapterTest, RemovalInPlaceThatCannotWriteKeepsTheArchive)
{
    const QString zip = work + QStringLiteral("Kry0003.tmp");
    ASSERT_TRUE(AddToZip(zip, source(QStringLiteral("a.txt"), "first\n"), true));
    ASSERT_TRUE(AddToZip(zip, source(QStringLiteral("b.txt"), "second\n"), true));
    const QByteArray original = test::readAll(zip);
    {
        test::FileSizeLimit limit(rlim_t(original.size()));
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(DeleteFromZip(zip, QStringLiteral("b.txt"), true));
    }
    EXPECT_EQ(messages.ids(), std::vector<int>{msg::DeleteFromArchive});
    EXPECT_TRUE(test::readAll(zip) == original);
    EXPECT_EQ(names(list(zip, true)), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
}

TEST_F(ZipAdapterTest, AnUnsupportedEncryptionIsRefusedBeforeTheEntryIsOpened)
{
    const QString zip = work + QStringLiteral("strong.zip");
    ASSERT_TRUE(AddToZip(zip, source(QStringLiteral("s.txt"), "strongly encrypted, they say"), false));
    // Flags: encrypted, with strong encryption, in the local and the central header.
    QByteArray bytes = test::readAll(zip);
    const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GT(central, 0);
    bytes[6] = char(bytes[6] | 0x41);
    bytes[central + 8] = char(bytes[central + 8] | 0x41);
    ASSERT_TRUE(test::writeAll(zip, bytes));
    const QString out = home.path() + QStringLiteral("out/");
    QDir().mkpath(out);
    const int openBefore = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(ExtractFromZip(zip, QStringLiteral("s.txt"), false, out));
    EXPECT_EQ(int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size()), openBefore);
    EXPECT_EQ(messages.ids(), (std::vector<int>{1169, 1169, 1169}));
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    // The engine tells why.
    UNZIPCMDSTRUCT command;
    InitUnzipCommand(command, false);
    const QByteArray zipFile = QFile::encodeName(zip), destination = QFile::encodeName(out);
    command.zipFile = zipFile.constData();
    command.function = UnzipExtractEntry;
    command.fileSpec = "s.txt";
    command.destination = destination.constData();
    EXPECT_EQ(dunzip(&command), ZipResult::Unsupported);
}

TEST_F(ZipAdapterTest, StoredNamesKeepTheirFolders)
{
    const QString zip = work + QStringLiteral("folders.zip");
    ASSERT_TRUE(AddToZip(zip, source(QStringLiteral("x.txt"), "a x"), QStringLiteral("a/x.txt"), true));
    ASSERT_TRUE(AddToZip(zip, source(QStringLiteral("x.txt"), "b x"), QStringLiteral("b/x.txt"), true));
    ASSERT_TRUE(AddToZip(zip, source(QStringLiteral("x.txt"), "new a x"), QStringLiteral("a/x.txt"), true));
    QStringList names;
    for (const ArchiveItem &row : list(zip, true))
        names << row.Name;
    EXPECT_EQ(names, QStringList({"a/x.txt", "b/x.txt"}));
    const QString out = home.path() + QStringLiteral("out/");
    QDir().mkpath(out);
    EXPECT_TRUE(ExtractFromZip(zip, QStringLiteral("a/x.txt"), true, out));
    EXPECT_TRUE(ExtractFromZip(zip, QStringLiteral("b/x.txt"), true, out));
    EXPECT_EQ(test::readAll(out + QStringLiteral("a/x.txt")), "new a x");
    EXPECT_EQ(test::readAll(out + QStringLiteral("b/x.txt")), "b x");
    // A name that is a folder's is no file's.
    EXPECT_FALSE(AddToZip(zip, source(QStringLiteral("y.txt"), "y"), QStringLiteral("c/"), true));
    EXPECT_EQ(messages.ids(), std::vector<int>{1166});
}

TEST_F(ZipAdapterTest, TheEngineNeverAddsAZipToItself)
{
    const QString zip = work + QStringLiteral("self.zip");
    ASSERT_TRUE(AddToZip(zip, source(QStringLiteral("a.txt"), "a"), false));
    const QByteArray before = test::readAll(zip);
    EXPECT_FALSE(AddToZip(zip, zip, false));
    EXPECT_FALSE(AddToZip(zip, work + QStringLiteral("./self.zip"), QStringLiteral("copy.zip"), false));
    EXPECT_EQ(messages.ids(), (std::vector<int>{1166, 1166}));
    EXPECT_EQ(test::readAll(zip), before);
}

} // namespace

// A large file that does not shrink is stored, one that does is deflated; both come
// back whole, other readers accept them, and the share each add, extract and delete
// reports rises to 1.
// Within a step's bar a listing moves it as it reads the entries, rising to the end;
// outside one it reports nothing, so a listing between two parts of a step leaves the
// bar where it is. A walk through the entries that a change interrupts lists the
// changed zip.
TEST_F(ZipAdapterTest, AListingMovesTheBarOnlyWithinAStep)
{
    const QString zip = work + QStringLiteral("many.zip");
    QStringList files;
    for (int i = 0; i < 250; ++i)
        files << source(QStringLiteral("f%1.txt").arg(i), QByteArray::number(i));
    std::vector<bool> done;
    ASSERT_TRUE(AddManyToZip(zip, files, QStringList(), false, done));
    std::vector<double> shares;
    ProgressPhase::setSink([&shares](double share) { shares.push_back(share); });
    EXPECT_EQ(list(zip, false).size(), 250u);
    EXPECT_TRUE(shares.empty());
    {
        const ProgressPhase step(0.25, 0.5);
        EXPECT_EQ(list(zip, false).size(), 250u);
    }
    ProgressPhase::setSink({});
    ASSERT_GE(shares.size(), 50u);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_EQ(shares.front(), 0.25);
    EXPECT_EQ(shares.back(), 0.75);

    // Half a walk, a change, then the walk goes on: the next entry is the changed zip's.
    const QByteArray zipFile = QFile::encodeName(zip);
    UNZIPCMDSTRUCT command;
    InitUnzipCommand(command, false);
    command.zipFile = zipFile.constData();
    command.function = UnzipCountEntries;
    ASSERT_EQ(dunzip(&command), ZipResult::Ok);
    ZIPINFO info;
    command.function = UnzipEntryInfo;
    command.zipInfo = &info;
    command.index = 0;
    ASSERT_EQ(dunzip(&command), ZipResult::Ok);
    ASSERT_EQ(info.fileName, "f0.txt");
    ASSERT_TRUE(DeleteFromZip(zip, QStringLiteral("f0.txt"), false));
    command.index = 1;
    ASSERT_EQ(dunzip(&command), ZipResult::Ok);
    EXPECT_EQ(info.fileName, "f2.txt");
    command.index = 249;
    EXPECT_EQ(dunzip(&command), ZipResult::NoEntry);
    EXPECT_TRUE(messages.ids().empty());
}

// New names go into a plain zip through a copy that takes its place: the zip's old file
// is never written (another name of it keeps the old entries), the new one keeps its
// mode and lists every entry, and nothing is left beside it. A name it holds already is
// replaced the same way, by a rewrite.
TEST_F(ZipAdapterTest, AnAddToAPlainZipWritesACopyThatTakesItsPlace)
{
    const QString zip = work + QStringLiteral("plain.zip");
    QStringList first;
    for (int i = 0; i < 40; ++i)
        first << source(QStringLiteral("old%1.txt").arg(i), QByteArray(500 + i, char('a' + i % 26)));
    std::vector<bool> done;
    ASSERT_TRUE(AddManyToZip(zip, first, QStringList(), false, done));
    ASSERT_EQ(::chmod(QFile::encodeName(zip).constData(), 0644), 0);
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing);
        const QString other = work + QStringLiteral("other-name");
        QFile::remove(other);
        ASSERT_EQ(::link(QFile::encodeName(zip).constData(), QFile::encodeName(other).constData()), 0);
        const QByteArray before = test::readAll(zip);
        const std::size_t rowsBefore = list(zip, false).size();
        const QStringList added{source(replacing ? QStringLiteral("old3.txt") : QStringLiteral("new1.txt"), "one"),
                                source(QStringLiteral("new2.txt"), replacing ? "two again" : "two")};
        ASSERT_TRUE(AddManyToZip(zip, added, QStringList(), false, done));
        EXPECT_EQ(test::readAll(other), before);
        const std::vector<ArchiveItem> rows = list(zip, false);
        EXPECT_EQ(rows.size(), rowsBefore + (replacing ? 0 : 2));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(zip).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        const QString out = home.path() + QStringLiteral("out%1/").arg(replacing);
        ASSERT_TRUE(QDir().mkpath(out));
        ASSERT_TRUE(ExtractFromZip(zip, QStringLiteral("new2.txt"), false, out));
        EXPECT_EQ(test::readAll(out + QStringLiteral("new2.txt")), replacing ? "two again" : "two");
        ASSERT_TRUE(ExtractFromZip(zip, QStringLiteral("old7.txt"), false, out));
        EXPECT_EQ(test::readAll(out + QStringLiteral("old7.txt")), QByteArray(507, char('a' + 7)));
        EXPECT_EQ(QDir(work).entryList(QDir::Files | QDir::Hidden), (QStringList{QStringLiteral("other-name"),
                                                                                  QStringLiteral("plain.zip")}));
        if (haveProgram("unzip")) {
            EXPECT_FALSE(run(QStringLiteral("unzip"), {QStringLiteral("-tq"), zip}).isNull());
        }
        QFile::remove(other);
    }
    EXPECT_TRUE(messages.ids().empty());
}

TEST_F(ZipAdapterTest, LargeFilesStoredOrDeflatedWithRisingProgress)
{
    const qsizetype size = qsizetype(6) << 20;
    QByteArray noise(size, Qt::Uninitialized);
    std::uint32_t x = 12345;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        noise[i] = char(x >> 24);
    }
    const QByteArray text = QByteArray("a line that repeats itself\n").repeated(int(size / 27));
    struct Case
    {
        const char *name;
        QByteArray data;
        bool stored;
    };
    const Case cases[] = {{"noise.bin", noise, true}, {"text.txt", text, false}};
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted);
        const QString zip = work + (encrypted ? QStringLiteral("Kry0002.tmp") : QStringLiteral("large.zip"));
        std::vector<double> shares;
        setZipProgress([&shares](double share) { shares.push_back(share); });
        const auto risesToOne = [&shares] {
            const bool ok = !shares.empty() && std::is_sorted(shares.begin(), shares.end()) && shares.back() == 1.0;
            shares.clear();
            return ok;
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(AddToZip(zip, source(QString::fromLatin1(c.name), c.data), encrypted));
            EXPECT_TRUE(risesToOne());
        }
        std::vector<ArchiveItem> rows = list(zip, encrypted);
        ASSERT_EQ(rows.size(), 2u);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const ArchiveItem *row = findRow(rows, QString::fromLatin1(c.name));
            ASSERT_TRUE(row);
            if (c.stored)
                EXPECT_EQ(row->CompressedSize, row->UncompressedSize + (encrypted ? 12 : 0));
            else
                EXPECT_LT(row->CompressedSize * 10, row->UncompressedSize);
            const QString out = home.path() + QStringLiteral("out/");
            ASSERT_TRUE(QDir().mkpath(out));
            ASSERT_TRUE(ExtractFromZip(zip, QString::fromLatin1(c.name), encrypted, out));
            EXPECT_TRUE(risesToOne());
            EXPECT_TRUE(test::readAll(out + QString::fromLatin1(c.name)) == c.data);
        }
        if (haveProgram("unzip")) {
            QStringList args{QStringLiteral("-tq")};
            if (encrypted)
                args << QStringLiteral("-P") << settings().ZipPassword;
            EXPECT_FALSE(run(QStringLiteral("unzip"), args << zip).isNull());
        }
        ASSERT_TRUE(DeleteFromZip(zip, QStringLiteral("text.txt"), encrypted));
        EXPECT_TRUE(risesToOne());
        setZipProgress({});
        EXPECT_EQ(list(zip, encrypted).size(), 1u);
    }
    EXPECT_TRUE(messages.ids().empty());
}

// ---- several items in one change ------------------------------------------------------

// One writing for several files stores them exactly as one add after another would; a
// file that cannot be read is left out (and reported) while the others go in.
TEST_F(ZipAdapterTest, SeveralFilesInOneWritingAreStoredAsSingleAddsStoreThem)
{
    const QStringList files = {source(QStringLiteral("one.txt"), QByteArray(5000, 'a')),
                               source(QStringLiteral("two.bin"), QByteArray("\x01\x02\x03", 3)),
                               source(QStringLiteral("caf\u00e9.txt"), "name beyond ASCII")};
    const QString single = work + QStringLiteral("single.zip");
    for (const QString &file : files)
        ASSERT_TRUE(AddToZip(single, file, false));
    const QString many = work + QStringLiteral("many.zip");
    std::vector<bool> done;
    ASSERT_TRUE(AddManyToZip(many, files, QStringList(), false, done));
    EXPECT_EQ(done, std::vector<bool>(3, true));
    EXPECT_EQ(test::readAll(many), test::readAll(single));

    // Stored names, a missing file between two others, and an archive password.
    const QString named = work + QStringLiteral("named.zip");
    messages.clear();
    EXPECT_FALSE(AddManyToZip(named, {files[0], src + QStringLiteral("missing"), files[1]},
                              {QStringLiteral("sub/first.txt"), QString(), QString()}, true, done));
    EXPECT_EQ(done, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(messages.ids(), std::vector<int>{msg::AddToArchive});
    EXPECT_EQ(names(list(named, true)), (QStringList{QStringLiteral("sub/first.txt"), QStringLiteral("two.bin")}));
    ASSERT_TRUE(ExtractFromZip(named, QStringLiteral("sub/first.txt"), true));
    EXPECT_EQ(test::readAll(work + QStringLiteral("sub/first.txt")), QByteArray(5000, 'a'));
}

// One change for several entries: a name given twice takes both entries of that name,
// a name not in the zip is reported, all of them leave a zip without entries.
TEST_F(ZipAdapterTest, SeveralEntriesGoInOneChange)
{
    for (const bool encrypted : {false, true}) {
        const QString zip = work + (encrypted ? QStringLiteral("del-e.zip") : QStringLiteral("del.zip"));
        QFile::remove(zip);
        std::vector<bool> done;
        ASSERT_TRUE(AddManyToZip(zip,
                                 {source(QStringLiteral("a"), "a"), source(QStringLiteral("b"), "b"),
                                  source(QStringLiteral("c"), "c"), source(QStringLiteral("d"), "d")},
                                 {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt"),
                                  QStringLiteral("d.txt")},
                                 encrypted, done));
        ASSERT_TRUE(AddManyToZip(zip, {source(QStringLiteral("a2"), "a2")}, {QStringLiteral("x/a.txt")}, encrypted,
                                 done));
        messages.clear();
        EXPECT_FALSE(DeleteManyFromZip(zip, {QStringLiteral("b.txt"), QStringLiteral("nope"), QStringLiteral("d.txt")},
                                       encrypted, done));
        EXPECT_EQ(done, (std::vector<bool>{true, false, true})) << encrypted;
        EXPECT_EQ(messages.ids(), std::vector<int>{msg::DeleteFromArchive});
        EXPECT_EQ(names(list(zip, encrypted)), (QStringList{QStringLiteral("a.txt"), QStringLiteral("c.txt"),
                                                            QStringLiteral("x/a.txt")}));
        EXPECT_TRUE(DeleteManyFromZip(zip, {QStringLiteral("c.txt"), QStringLiteral("x/a.txt"), QStringLiteral("a.txt")},
                                      encrypted, done));
        EXPECT_TRUE(list(zip, encrypted).empty());
        EXPECT_EQ(test::readAll(zip), kEmptyZip);
    }
}

// Extractions in one run read the directory once, yet see a zip changed meanwhile.
TEST_F(ZipAdapterTest, AnExtractionRunSeesTheZipChangeUnderIt)
{
    const QString zip = work + QStringLiteral("run.zip");
    ASSERT_TRUE(AddToZip(zip, source(QStringLiteral("first.txt"), "first"), false));
    const QString target = home.path() + QStringLiteral("out/");
    ASSERT_TRUE(QDir().mkpath(target));
    ExtractionRun run;
    ASSERT_TRUE(ExtractFromZip(zip, QStringLiteral("first.txt"), false, target));
    ASSERT_TRUE(AddToZip(zip, source(QStringLiteral("second.txt"), "second"), false));
    ASSERT_TRUE(ExtractFromZip(zip, QStringLiteral("second.txt"), false, target));
    EXPECT_FALSE(ExtractFromZip(zip, QStringLiteral("third.txt"), false, target));
    EXPECT_TRUE(run.finish());
    EXPECT_EQ(test::readAll(target + QStringLiteral("first.txt")), "first");
    EXPECT_EQ(test::readAll(target + QStringLiteral("second.txt")), "second");
    EXPECT_TRUE(leftovers(target).isEmpty());
}

// In a run, a name the run gives counts as there, in a folder the run made as well as in
// one that was there: while the file waits for a flush, while a flush runs for it, and
// once the flush gave it its name; a name the run has not given in a folder it made
// does not.
TEST_F(ZipAdapterTest, ARunsFilesCountAsThereBeforeAndAfterTheyGetTheirNames)
{
    const QString zip = work + QStringLiteral("many.zip");
    // More files than two flushes of a run take, in a folder the run makes.
    constexpr int kFiles = 4200;
    const auto stored = [](int i) { return QStringLiteral("made/f%1").arg(i, 4, 10, QLatin1Char('0')); };
    QStringList files, names;
    for (int i = 0; i < kFiles; ++i) {
        files << source(QStringLiteral("f%1").arg(i), QByteArray::number(i));
        names << stored(i);
    }
    files << source(QStringLiteral("kept.txt"), "from the zip");
    names << QStringLiteral("kept.txt");
    // One add holds each file open until the archive is written: the program lifts its
    // limit of open files at start, and so does this test.
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    ASSERT_GT(limit.rlim_cur, rlim_t(kFiles + 64));
    std::vector<bool> done;
    ASSERT_TRUE(AddManyToZip(zip, files, names, false, done));
    const QString target = home.path() + QStringLiteral("landing/");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(test::writeAll(target + QStringLiteral("there.txt"), "mine"));
    {
        ExtractionRun run;
        EXPECT_TRUE(ExtractionTargetExists(target, QStringLiteral("there.txt")));
        EXPECT_FALSE(ExtractionTargetExists(target, QStringLiteral("kept.txt")));
        EXPECT_FALSE(ExtractionTargetExists(target, stored(0)));
        for (int i = 0; i < kFiles; ++i)
            ASSERT_TRUE(ExtractFromZip(zip, stored(i), false, target)) << i;
        ASSERT_TRUE(ExtractFromZip(zip, QStringLiteral("kept.txt"), false, target));
        // Named by a flush on the way; flushed or waiting; never extracted.
        EXPECT_TRUE(QFile::exists(target + stored(0)));
        EXPECT_FALSE(QFile::exists(target + stored(kFiles - 1)));
        for (const int i : {0, 2047, 2048, 4095, 4096, kFiles - 1})
            EXPECT_TRUE(ExtractionTargetExists(target, stored(i))) << i;
        EXPECT_TRUE(ExtractionTargetExists(target, QStringLiteral("kept.txt")));
        EXPECT_FALSE(ExtractionTargetExists(target, stored(kFiles)));
        EXPECT_TRUE(ExtractionTargetExists(target, QStringLiteral("there.txt")));
        EXPECT_TRUE(run.finish());
    }
    for (const int i : {0, 2048, kFiles - 1})
        EXPECT_EQ(test::readAll(target + stored(i)), QByteArray::number(i));
    EXPECT_EQ(test::readAll(target + QStringLiteral("kept.txt")), "from the zip");
    EXPECT_TRUE(leftovers(target + QStringLiteral("made/")).isEmpty());

    // A flush that fails while the run goes on gives none of its files a name and leaves
    // none of them; the files of the flushes after it get theirs; the run fails, told once.
    const QString again = home.path() + QStringLiteral("again/");
    ASSERT_TRUE(QDir().mkpath(again));
    messages.clear();
    int flushes = 0;
    setZipSyncFault([&flushes] { return ++flushes == 1 ? EIO : 0; });
    {
        ExtractionRun run;
        for (int i = 0; i < kFiles; ++i)
            ASSERT_TRUE(ExtractFromZip(zip, stored(i), false, again)) << i;
        EXPECT_FALSE(run.finish());
    }
    setZipSyncFault({});
    EXPECT_EQ(messages.ids(), std::vector<int>{msg::ExtractFromArchive});
    EXPECT_EQ(messages.causes(), std::vector<int>{EIO});
    for (const int i : {0, 2047})
        EXPECT_FALSE(pathExists(again + stored(i))) << i;
    for (const int i : {2048, 4095, kFiles - 1})
        EXPECT_EQ(test::readAll(again + stored(i)), QByteArray::number(i)) << i;
    EXPECT_TRUE(leftovers(again + QStringLiteral("made/")).isEmpty());
}

// What a new form of a zip no longer holds of its old form: nothing after new entries went
// after the last one (the old directory names only what the new one holds), else each
// removed or replaced entry and the old directory; an entry kept is never in it.
TEST_F(ZipAdapterTest, TheDroppedPartsOfAnOldFormAreWhatTheNewOneNoLongerHolds)
{
    enum Change { Nothing, Append, Remove, Replace };
    for (const Change change : {Nothing, Append, Remove, Replace}) {
        SCOPED_TRACE(int(change));
        const QString zip = work + QStringLiteral("dropped%1.zip").arg(int(change));
        std::vector<bool> done;
        ASSERT_TRUE(AddManyToZip(zip,
                                 {source(QStringLiteral("a.txt"), QByteArray(3000, 'a')),
                                  source(QStringLiteral("b.txt"), QByteArray(3000, 'b')),
                                  source(QStringLiteral("c.txt"), QByteArray(3000, 'c'))},
                                 {}, false, done));
        const QByteArray old = test::readAll(zip);
        const QString before = work + QStringLiteral("before.zip");
        QFile::remove(before);
        ASSERT_TRUE(QFile::copy(zip, before));
        switch (change) {
        case Nothing:
            break;
        case Append:
            ASSERT_TRUE(AddToZip(zip, source(QStringLiteral("d.txt"), "new"), false));
            break;
        case Remove:
            ASSERT_TRUE(DeleteFromZip(zip, QStringLiteral("b.txt"), false));
            break;
        case Replace:
            ASSERT_TRUE(AddToZip(zip, source(QStringLiteral("b.txt"), "other"), false));
            break;
        }
        const UniqueFd oldFd(::open(QFile::encodeName(before).constData(), O_RDONLY));
        const UniqueFd newFd(::open(QFile::encodeName(zip).constData(), O_RDONLY));
        std::vector<std::pair<std::uint64_t, std::uint64_t>> dropped;
        ASSERT_TRUE(zipDroppedRanges(oldFd.get(), newFd.get(), dropped));
        // The local header of each entry in the old form, and its directory.
        const auto headerOf = [&](const char *name) {
            for (qsizetype at = old.indexOf(QByteArray("PK\x03\x04", 4)); at >= 0;
                 at = old.indexOf(QByteArray("PK\x03\x04", 4), at + 1)) {
                if (old.mid(at + 30, qsizetype(std::strlen(name))) == name)
                    return std::uint64_t(at);
            }
            ADD_FAILURE() << name;
            return std::uint64_t(0);
        };
        const auto covered = [&](std::uint64_t at) {
            return std::any_of(dropped.begin(), dropped.end(),
                               [at](const auto &r) { return r.first <= at && at < r.second; });
        };
        const std::uint64_t directory = std::uint64_t(old.indexOf(QByteArray("PK\x01\x02", 4)));
        if (change == Nothing || change == Append) {
            EXPECT_TRUE(dropped.empty());
        } else {
            EXPECT_TRUE(covered(headerOf("b.txt")));
            EXPECT_TRUE(covered(directory));
            EXPECT_TRUE(covered(std::uint64_t(old.size() - 1)));
            EXPECT_FALSE(covered(headerOf("a.txt")));
            EXPECT_FALSE(covered(headerOf("c.txt")));
        }
    }
}

// The archive is read through blocks of the file kept for the reads that follow: entries
// that begin, end or lie across a block's edge, larger than a block, empty, stored or
// deflated, come out whole whichever order a run takes them in.
TEST_F(ZipAdapterTest, EntriesComeOutWholeInAnyOrderAcrossTheReadBlocks)
{
    const int sizes[] = {0, 1, 700, 32767, 32768, 32769, 65536, 70001, 5, 200000, 12, 32000, 33000, 3};
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        const QString zip = work + (encrypted ? QStringLiteral("blocks-e.zip") : QStringLiteral("blocks.zip"));
        QStringList files;
        QStringList stored;
        std::map<QString, QByteArray> contents;
        QRandomGenerator random(11);
        int i = 0;
        for (const int size : sizes) {
            // Random bytes are stored, text is deflated.
            QByteArray data(size, Qt::Uninitialized);
            for (char &c : data)
                c = i % 2 ? char(random.bounded(256)) : char('a' + random.bounded(3));
            const QString name = QStringLiteral("d%1/e%2.bin").arg(i % 3).arg(i);
            files << source(QStringLiteral("e%1.bin").arg(i), data);
            stored << name;
            contents[name] = data;
            ++i;
        }
        std::vector<bool> done;
        ASSERT_TRUE(AddManyToZip(zip, files, stored, encrypted, done));
        for (const QString &order : {QStringLiteral("reverse"), QStringLiteral("shuffled")}) {
            SCOPED_TRACE(order.toStdString());
            QStringList names = stored;
            if (order == QStringLiteral("reverse"))
                std::reverse(names.begin(), names.end());
            else
                std::shuffle(names.begin(), names.end(), std::mt19937(3));
            const QString target = home.path() + QStringLiteral("out-%1-%2/").arg(order).arg(int(encrypted));
            ASSERT_TRUE(QDir().mkpath(target));
            ExtractionRun run;
            for (const QString &name : names)
                EXPECT_TRUE(ExtractFromZip(zip, name, encrypted, target)) << name.toStdString();
            EXPECT_TRUE(run.finish());
            for (const auto &[name, data] : contents)
                EXPECT_TRUE(test::readAll(target + name) == data) << name.toStdString();
        }
    }
    EXPECT_TRUE(messages.ids().empty());
}

// New names added to a private copy go after the last entry where blocks are overwritten
// in place: the same file, the same bytes a rewrite writes, and unzip accepts it. A name
// already held, or another file system, takes the rewrite.
TEST_F(ZipAdapterTest, NewEntriesOfAPrivateCopyGoAfterTheLastOneInPlace)
{
    const QStringList first = {source(QStringLiteral("a.txt"), QByteArray(3000, 'a')),
                               source(QStringLiteral("b.bin"), "bee")};
    const QStringList more = {source(QStringLiteral("c.txt"), QByteArray(7000, 'c')),
                              source(QStringLiteral("d.txt"), "dee"), source(QStringLiteral("e.txt"), "e")};
    const auto addAll = [](const QString &zip, const QStringList &files, int passes) {
        std::vector<QByteArray> texts;
        std::vector<const char *> items;
        for (const QString &file : files)
            texts.push_back(QFile::encodeName(file));
        for (const QByteArray &text : texts)
            items.push_back(text.constData());
        const QByteArray path = QFile::encodeName(zip);
        ZIPCMDSTRUCT command;
        InitZipCommand(command, false);
        command.zipFile = path.constData();
        command.function = ZipAddFile;
        command.items = items.data();
        command.itemCount = std::int32_t(items.size());
        command.overwritePasses = passes;
        return dzip(&command);
    };
    const QString rewritten = work + QStringLiteral("rewritten.zip");
    const QString inPlace = work + QStringLiteral("inplace.zip");
    ASSERT_EQ(addAll(rewritten, first, 0), ZipResult::Ok);
    ASSERT_TRUE(QFile::copy(rewritten, inPlace));
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(inPlace).constData(), &before), 0);
    const QByteArray old = test::readAll(inPlace);

    ASSERT_EQ(addAll(rewritten, more, 0), ZipResult::Ok);
    ASSERT_EQ(addAll(inPlace, more, 1), ZipResult::Ok);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(inPlace).constData(), &after), 0);
    struct statfs fs {};
    ASSERT_EQ(::statfs(QFile::encodeName(work).constData(), &fs), 0);
    const bool overwritesInPlace = fs.f_type == EXT4_SUPER_MAGIC || fs.f_type == XFS_SUPER_MAGIC
        || fs.f_type == TMPFS_MAGIC;
    EXPECT_EQ(after.st_ino == before.st_ino, overwritesInPlace);
    const QByteArray result = test::readAll(inPlace);
    EXPECT_EQ(result, test::readAll(rewritten));
    EXPECT_TRUE(result.startsWith(old.left(old.indexOf(QByteArray("PK\x01\x02", 4)))));
    if (haveProgram("unzip")) {
        EXPECT_FALSE(run(QStringLiteral("unzip"), {QStringLiteral("-tq"), inPlace}).isNull());
    }

    // A name the archive holds already: one rewrite, the same bytes again.
    const QStringList again = {source(QStringLiteral("f.txt"), "new"), more[1]};
    ASSERT_EQ(addAll(rewritten, again, 0), ZipResult::Ok);
    ASSERT_EQ(addAll(inPlace, again, 1), ZipResult::Ok);
    EXPECT_EQ(test::readAll(inPlace), test::readAll(rewritten));
    struct stat replaced {};
    ASSERT_EQ(::stat(QFile::encodeName(inPlace).constData(), &replaced), 0);
    EXPECT_NE(replaced.st_ino, before.st_ino);
}

// New entries that cannot be written whole after the last one leave the archive byte for
// byte as it was: its directory, overwritten on the way, is put back.
TEST_F(ZipAdapterTest, NewEntriesThatCannotBeWrittenInPlaceLeaveTheArchiveAsItWas)
{
    const QString zip = work + QStringLiteral("Kry0004.tmp");
    std::vector<bool> done;
    ASSERT_TRUE(AddManyToZip(zip, {source(QStringLiteral("a.txt"), "first\n"), source(QStringLiteral("b.txt"), "second\n")},
                             {}, true, done));
    const QByteArray original = test::readAll(zip);
    QByteArray noise(20000, Qt::Uninitialized);
    QRandomGenerator(5).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    const QStringList more = {source(QStringLiteral("c.bin"), noise), source(QStringLiteral("d.txt"), "d")};
    messages.clear();
    {
        test::FileSizeLimit limit(rlim_t(original.size() + 200));
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(AddManyToZip(zip, more, {}, true, done));
    }
    EXPECT_EQ(done, (std::vector<bool>{false, false}));
    // One change failed: one message, naming the system's cause.
    EXPECT_EQ(messages.ids(), (std::vector<int>{msg::AddToArchive}));
    EXPECT_EQ(messages.causes(), (std::vector<int>{EFBIG}));
    EXPECT_TRUE(test::readAll(zip) == original);
    EXPECT_EQ(names(list(zip, true)), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
}

// Two entries may share a name: each is taken by its place in the zip, alone or in a run.
TEST_F(ZipAdapterTest, AnEntryIsExtractedByItsPlaceWhenTwoShareAName)
{
    const QString zip = work + QStringLiteral("dup.zip");
    ASSERT_TRUE(test::writeAll(zip, test::craftZip({{"dup.txt", "the first"}, {"other.txt", "o"},
                                                    {"dup.txt", "the second one"}})));
    const QString out = home.path() + QStringLiteral("out/");
    ASSERT_TRUE(QDir().mkpath(out));
    const QString dup = QStringLiteral("dup.txt");
    for (const bool inRun : {false, true}) {
        SCOPED_TRACE(inRun ? "in a run" : "alone");
        // In a run the files get their names at its end, in the order extracted.
        const auto extract = [&](const std::vector<qint64> &places) {
            std::unique_ptr<ExtractionRun> run(inRun ? new ExtractionRun : nullptr);
            for (const qint64 place : places)
                EXPECT_TRUE(ExtractFromZip(zip, dup, false, out, place));
            if (run) {
                EXPECT_TRUE(run->finish());
            }
            return test::readAll(out + dup);
        };
        EXPECT_EQ(extract({2}), QByteArray("the second one"));
        EXPECT_EQ(extract({0}), QByteArray("the first"));
        EXPECT_EQ(extract({2, -1}), QByteArray("the first"));   // no place: the first of the name
        EXPECT_EQ(extract({0, 2}), QByteArray("the second one"));
        EXPECT_TRUE(messages.ids().empty());
        // A place that holds another name is refused.
        std::unique_ptr<ExtractionRun> run(inRun ? new ExtractionRun : nullptr);
        EXPECT_FALSE(ExtractFromZip(zip, dup, false, out, 1));
        EXPECT_EQ(messages.ids(), std::vector<int>{msg::ExtractFromArchive});
        messages.clear();
        if (run) {
            EXPECT_TRUE(run->finish());
        }
    }
}

// Zips of other tools may give ASCII names the UTF-8 flag (a jar, an OpenDocument
// file). An add and a delete, in place or by a rewrite, keep each entry's local header
// and directory record in agreement, so that Info-ZIP tests the result as it tested
// the input; where the entries stay in place, they keep the flag they had.
TEST_F(ZipAdapterTest, AnAddAndADeleteKeepEachEntrysUtf8FlagInBothHeaders)
{
    ASSERT_TRUE(haveProgram("unzip"));
    // Entries stay in place only where blocks are overwritten in place.
    QTemporaryDir shm(QStringLiteral("/dev/shm/kryzel-test-XXXXXX"));
    const QString folder = movesInPlace() ? work : shm.path() + QLatin1Char('/');
    ASSERT_TRUE(movesInPlace() || shm.isValid());
    struct Way
    {
        const char *label;
        bool encrypted;
        bool inPlace;   // the add may go after the last entry (a plain zip: in a copy)
    };
    const Way ways[] = {
        {"plain zip", false, true},
        {"private copy, in place", true, true},
        {"private copy, rewritten", true, false},
    };
    const QString added = source(QStringLiteral("added.txt"), "added beside the others\n");
    for (const char *fixture : {"openjdk.jar", "libreoffice.odt"}) {
        const QByteArray original = test::readAll(fixturePath(QString::fromLatin1(fixture)));
        const std::vector<Utf8Flags> flags = utf8Flags(original);
        ASSERT_FALSE(flags.empty());
        for (const Utf8Flags &f : flags) {
            const bool ascii = std::all_of(f.name.begin(), f.name.end(), [](char c) { return quint8(c) < 0x80; });
            EXPECT_TRUE(f.local && f.central && ascii) << fixture << " " << f.name.toStdString();
        }
        for (const Way &way : ways) {
            SCOPED_TRACE(std::string(fixture) + ", " + way.label);
            const QString zip = folder + QStringLiteral("changed.zip");
            ASSERT_TRUE(test::writeAll(zip, original));
            const auto checked = [&](const char *step, bool withAdded) {
                SCOPED_TRACE(step);
                const std::vector<Utf8Flags> now = utf8Flags(test::readAll(zip));
                ASSERT_EQ(now.size(), flags.size() + (withAdded ? 1 : 0));
                for (const Utf8Flags &f : now) {
                    EXPECT_EQ(f.local, f.central) << f.name.toStdString();
                }
                if (way.inPlace) {
                    EXPECT_TRUE(std::equal(flags.begin(), flags.end(), now.begin()));
                }
                QStringList args{QStringLiteral("-tq")};
                if (way.encrypted)
                    args << QStringLiteral("-P") << settings().ZipPassword;
                EXPECT_FALSE(run(QStringLiteral("unzip"), args << zip).isNull());
            };
            struct stat before {};
            ASSERT_EQ(::stat(QFile::encodeName(zip).constData(), &before), 0);
            std::vector<bool> done;
            ASSERT_TRUE(AddManyToZip(zip, {added}, {}, way.encrypted, done, way.inPlace));
            struct stat after {};
            ASSERT_EQ(::stat(QFile::encodeName(zip).constData(), &after), 0);
            EXPECT_EQ(after.st_ino == before.st_ino, way.encrypted && way.inPlace);
            checked("added", true);
            ASSERT_TRUE(DeleteManyFromZip(zip, {QStringLiteral("added.txt")}, way.encrypted, done));
            checked("deleted", false);
            if (way.inPlace) {
                EXPECT_TRUE(test::readAll(zip) == original);
            }
            EXPECT_TRUE(messages.ids().empty());
            QFile::remove(zip);
        }
    }

    // A flag that cannot be put back fails the add, which leaves the archive as it was.
    const QByteArray jar = test::readAll(fixturePath(QStringLiteral("openjdk.jar")));
    const QString zip = folder + QStringLiteral("Kry0005.tmp");
    ASSERT_TRUE(test::writeAll(zip, jar));
    std::vector<bool> done;
    ASSERT_TRUE(AddManyToZip(zip, {added}, {}, true, done));
    const QByteArray changed = test::readAll(zip);
    const qsizetype end = changed.lastIndexOf(QByteArray("PK\x05\x06", 4));
    ASSERT_GT(end, 0);
    const quint32 directory = qFromLittleEndian<quint32>(changed.constData() + end + 16);
    ASSERT_TRUE(test::writeAll(zip, jar));
    setZipWriteFault([directory](std::uint64_t offset) { return offset > directory ? EIO : 0; });
    EXPECT_FALSE(AddManyToZip(zip, {added}, {}, true, done));
    setZipWriteFault({});
    EXPECT_EQ(messages.ids(), std::vector<int>{msg::AddToArchive});
    EXPECT_EQ(messages.causes(), std::vector<int>{EIO});
    EXPECT_TRUE(test::readAll(zip) == jar);
}

// A zip made elsewhere may hold entries this library cannot read: ones with a password
// of their own (Info-ZIP's -P) and ones of a method it has no decoder for (Deflate64,
// PPMd). In a run they get no message each: the run gathers them by cause, and the
// others are extracted. So too in a protected archive's zip, where the archive's
// password is given and the entry's own refuses it (or, its one-byte check passed by
// chance, gives data that comes out wrong: that is told as damage, which is what it
// is for an entry of the archive's own).
TEST_F(ZipAdapterTest, ARunGathersTheEntriesTheLibraryCannotReadByCause)
{
    const QString out = home.path() + QStringLiteral("out/");
    ASSERT_TRUE(QDir().mkpath(out));
    struct Case
    {
        const char *name;
        QString zip;
        QStringList readable;
        std::vector<UnreadableEntries> unreadable;
        QStringList passCheck = {};   // the archive's password passes their check
    };
    const QString crafted = work + QStringLiteral("crafted.zip");
    ASSERT_TRUE(test::writeAll(
        crafted, test::craftZip({{"a.txt", "a"},
                                 {"p1.txt", "twelve bytes of header", false, 0, true},
                                 {"d64.bin", "y", false, 9},
                                 {"p2.txt", "twelve bytes of header", false, 0, true},
                                 {"ppmd.bin", "w", false, 98},
                                 {"b.txt", "b"}})));
    // z001.txt to z200.txt, each with a password of its own; the archive's password
    // passes the check of z003.txt.
    QStringList twoHundred;
    for (int i = 1; i <= 200; ++i)
        twoHundred << QStringLiteral("z%1.txt").arg(i, 3, 10, QLatin1Char('0'));
    const Case cases[] = {
        {"Info-ZIP -P", copyFixture(QStringLiteral("infozip_encrypted.zip"), work), {},
         {{UnreadableCause::OwnPassword, {QStringLiteral("secret.txt"), QStringLiteral("two words.txt")}}}},
        {"Info-ZIP -P, 200 entries", copyFixture(QStringLiteral("infozip_own_password.zip"), work), {},
         {{UnreadableCause::OwnPassword, twoHundred}},
         {QStringLiteral("z003.txt")}},
        {"both causes", crafted, {QStringLiteral("a.txt"), QStringLiteral("b.txt")},
         {{UnreadableCause::OwnPassword, {QStringLiteral("p1.txt"), QStringLiteral("p2.txt")}},
          {UnreadableCause::Method, {QStringLiteral("d64.bin"), QStringLiteral("ppmd.bin")}}}},
    };
    {
        int error = 0;
        zip_t *za = zip_open(QFile::encodeName(fixturePath(QStringLiteral("infozip_own_password.zip"))).constData(),
                             ZIP_RDONLY, &error);
        ASSERT_NE(za, nullptr);
        zip_file_t *file = zip_fopen_encrypted(za, "z003.txt", 0, settings().ZipPassword.toLatin1().constData());
        EXPECT_NE(file, nullptr);
        if (file)
            zip_fclose(file);
        zip_discard(za);
    }
    for (const bool encrypted : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (encrypted ? ", protected archive" : ", plain zip"));
            QDir(out).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(out));
            messages.clear();
            const std::vector<ArchiveItem> rows = list(c.zip, encrypted);
            std::vector<UnreadableEntries> gathered;
            {
                ExtractionRun run;
                for (const ArchiveItem &row : rows)
                    (void)ExtractFromZip(c.zip, row.Name, encrypted, out, row.Index);
                EXPECT_TRUE(run.finish());
                gathered = run.unreadable();
            }
            // In a protected archive an entry whose check passes is read, and its data
            // comes out wrong: told as damage, with its own message.
            const QStringList damaged = encrypted ? c.passCheck : QStringList();
            EXPECT_EQ(messages.ids(), std::vector<int>(std::size_t(damaged.size()), msg::ExtractFromArchive));
            ASSERT_EQ(gathered.size(), c.unreadable.size());
            for (std::size_t i = 0; i < gathered.size(); ++i) {
                EXPECT_EQ(gathered[i].cause, c.unreadable[i].cause);
                QStringList names = c.unreadable[i].names;
                for (const QString &name : damaged)
                    names.removeAll(name);
                EXPECT_EQ(gathered[i].names, names);
            }
            QStringList written = QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name);
            EXPECT_EQ(written, c.readable);
            // Outside a run each refused entry has its message, as before.
            messages.clear();
            const UnreadableEntries &first = c.unreadable.front();
            EXPECT_FALSE(ExtractFromZip(c.zip, first.names.front(), encrypted, out));
            EXPECT_EQ(messages.ids(), std::vector<int>{msg::ExtractFromArchive});
        }
    }
    // An entry of the archive's own whose data was damaged passes the password check and
    // is told as damage, never as a password of its own.
    QByteArray noise(8000, Qt::Uninitialized);
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + (i >> 3) * 104729) >> 3);
    const QString damaged = work + QStringLiteral("damaged.zip");
    ASSERT_TRUE(AddToZip(damaged, source(QStringLiteral("damaged.bin"), noise), true));
    QByteArray bytes = test::readAll(damaged);
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5a);
    ASSERT_TRUE(test::writeAll(damaged, bytes));
    messages.clear();
    QDir(out).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(out));
    ExtractionRun run;
    EXPECT_FALSE(ExtractFromZip(damaged, QStringLiteral("damaged.bin"), true, out, 0));
    EXPECT_TRUE(run.unreadable().empty());
    EXPECT_EQ(messages.ids(), std::vector<int>{msg::ExtractFromArchive});
    EXPECT_TRUE(QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// A change whose writing fails (a full disk, an I/O error) is told once with its cause,
// leaves the zip as it was, and the new form the engine was writing beside it is
// overwritten before it goes: its blocks are never freed readable.
// A new form of the archive takes its place only once it is on the disk: when the flush
// fails, the change is told once with its cause and the archive stays as it was.
TEST_F(ZipAdapterTest, ANewFormThatCannotBeFlushedNeverTakesTheArchivesPlace)
{
    enum class Change { Replace, AddName, Delete };
    struct Case
    {
        const char *what;
        Change change;
        bool encrypted;
        int message;
    };
    const Case cases[] = {
        {"a name replaced, plain zip (rewrite)", Change::Replace, false, msg::AddToArchive},
        {"a name replaced, private copy (rewrite)", Change::Replace, true, msg::AddToArchive},
        {"a new name, plain zip (copy)", Change::AddName, false, msg::AddToArchive},
        {"a removal, plain zip (copy)", Change::Delete, false, msg::DeleteFromArchive},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString zip = work + (c.encrypted ? QStringLiteral("Kry0006.tmp") : QStringLiteral("flush.zip"));
        QFile::remove(zip);
        std::vector<bool> done;
        ASSERT_TRUE(AddManyToZip(zip, {source(QStringLiteral("a.txt"), "first\n"), source(QStringLiteral("b.txt"), "second\n")},
                                 {}, c.encrypted, done));
        const QByteArray original = test::readAll(zip);
        int flushes = 0;
        setZipSyncFault([&] {
            ++flushes;
            return EIO;
        });
        messages.clear();
        bool changed = true;
        if (c.change == Change::Delete)
            changed = DeleteManyFromZip(zip, {QStringLiteral("a.txt")}, c.encrypted, done);
        else
            changed = AddManyToZip(zip,
                                   {source(c.change == Change::Replace ? QStringLiteral("b.txt") : QStringLiteral("n.txt"),
                                           "new\n")},
                                   {}, c.encrypted, done, false);
        setZipSyncFault({});
        EXPECT_FALSE(changed);
        EXPECT_EQ(flushes, 1);
        EXPECT_EQ(messages.ids(), (std::vector<int>{c.message}));
        EXPECT_EQ(messages.causes(), (std::vector<int>{EIO}));
        EXPECT_TRUE(test::readAll(zip) == original);
        const QString prefix = QFileInfo(zip).fileName() + QLatin1Char('.');
        EXPECT_EQ(QDir(work).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden), QStringList());
    }
}

TEST_F(ZipAdapterTest, AFailedWritingIsToldOnceAndItsNewFormIsOverwrittenBeforeItGoes)
{
    struct Case
    {
        const char *what;
        int error;
        bool encrypted;
    };
    // Adds that replace a name: the archive is written anew.
    const Case cases[] = {
        {"full disk, add", ENOSPC, true},
        {"I/O error, add", EIO, true},
        {"full disk, plain zip add", ENOSPC, false},
        {"I/O error, plain zip add", EIO, false},
    };
    const QByteArray secret = "Secret-Copy-Name-6b1e";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString zip = work + (c.encrypted ? QStringLiteral("Kry0005.tmp") : QStringLiteral("plain.zip"));
        QFile::remove(zip);
        std::vector<bool> done;
        const QStringList first = {source(QString::fromLatin1(secret) + QStringLiteral(".txt"), "secret text\n"),
                                   source(QStringLiteral("b.txt"), "second\n"),
                                   source(QStringLiteral("c.txt"), "third\n")};
        ASSERT_TRUE(AddManyToZip(zip, first, {}, c.encrypted, done));
        const QByteArray original = test::readAll(zip);
        // The new form, held open when the fault comes, to be read after the failure.
        UniqueFd held;
        const QString prefix = QFileInfo(zip).fileName() + QLatin1Char('.');
        int writes = 0;
        setZipWriteFault([&](std::uint64_t) {
            if (++writes < 3)
                return 0;
            for (const QString &name : QDir(work).entryList(QDir::Files | QDir::Hidden)) {
                if (name.startsWith(prefix) && name.size() == prefix.size() + 6)
                    held = UniqueFd(::open(QFile::encodeName(work + name).constData(), O_RDONLY | O_CLOEXEC));
            }
            return c.error;
        });
        messages.clear();
        const bool changed =
            AddManyToZip(zip, {source(QStringLiteral("b.txt"), "replaced\n")}, {}, c.encrypted, done, false);
        setZipWriteFault({});
        EXPECT_FALSE(changed);
        EXPECT_EQ(messages.ids(), (std::vector<int>{msg::AddToArchive}));
        EXPECT_EQ(messages.causes(), (std::vector<int>{c.error}));
        EXPECT_TRUE(test::readAll(zip) == original);
        EXPECT_EQ(QDir(work).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden), QStringList());
        ASSERT_TRUE(held);
        struct stat st {};
        ASSERT_EQ(::fstat(held.get(), &st), 0);
        EXPECT_EQ(st.st_nlink, 0u);
        QByteArray left(st.st_size, '\0');
        ASSERT_EQ(::pread(held.get(), left.data(), std::size_t(left.size()), 0), st.st_size);
        EXPECT_GT(left.size(), 0);
        EXPECT_EQ(left, QByteArray(left.size(), 'X'));
    }
}

// The overwrite that comes before the engine frees a plain copy's blocks: only what the
// file holds (a write past its end would take new blocks), and a piece that fails does
// not stop the rest.
TEST_F(ZipAdapterTest, AnOverwriteGoesOnPastAFailedPieceAndStopsAtTheFilesEnd)
{
    struct Case
    {
        const char *what;
        std::uint64_t failAt;   // the piece that fails (UINT64_MAX: none)
    };
    const Case cases[] = {{"no failure", UINT64_MAX}, {"the first piece", 0}, {"a middle piece", 1 << 20}};
    constexpr qsizetype kSize = (3 << 20) + 12345;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray plain = QByteArray("PLAIN-").repeated(kSize / 6 + 1).left(kSize);
        const QString path = source(QStringLiteral("copy.bin"), plain);
        UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC));
        ASSERT_TRUE(fd);
        setZipOverwriteFault([&](std::uint64_t offset) { return offset == c.failAt ? ENOSPC : 0; });
        int cause = -1;
        const bool ok = zipOverwriteHeld(fd.get(), {{0, UINT64_MAX}}, 2, &cause);
        setZipOverwriteFault({});
        EXPECT_EQ(ok, c.failAt == UINT64_MAX);
        EXPECT_EQ(cause, ok ? 0 : ENOSPC);
        const QByteArray now = test::readAll(path);
        ASSERT_EQ(now.size(), kSize);
        for (qsizetype at = 0; at < kSize; at += 1 << 20) {
            const QByteArray piece = now.mid(at, 1 << 20);
            if (std::uint64_t(at) == c.failAt)
                EXPECT_EQ(piece, plain.mid(at, 1 << 20)) << at;
            else
                EXPECT_EQ(piece, QByteArray(piece.size(), 'X')) << at;
        }
    }
}
