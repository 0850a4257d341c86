// The archive session without a window: opening, changing and saving archives, and
// what becomes of the user's data when a step fails or the process dies.

#include "archive/ArchiveSession.h"
#include "archive/OpenedCopy.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "crypto/EncryptedContainer.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/ProgressPhase.h"
#include "platform/Settings.h"
#include "platform/zip/ZipEngine.h"
#include "resources/Strings.h"
#include "tests/support/TestSupport.h"
#include "wipe/Wipe.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kryzel;

namespace {

using test::Entries;

// Written into every added file: no file in the private folder may show it in clear.
const QByteArray kMark = "PLAIN-MARK-5e1f0a";
// Every encrypted archive in these tests is made and read back under this one key.
const QByteArray kKeyText = "session key";

// Builds a new SecretBytes from the key text's bytes on each call, because open, close and
// moveFrom each take a key.
SecretBytes sessionKey()
{
    return SecretBytes(reinterpret_cast<const unsigned char *>(kKeyText.constData()), std::size_t(kKeyText.size()));
}

// Each file's data holds the mark, so plainInPrivateFolder can find a plain copy of it. Repeating
// the name 50 times makes files differ by name: content("a") is "a", a space, the mark, a space,
// then fifty a's.
QByteArray content(const char *what)
{
    return QByteArray(what) + ' ' + kMark + ' ' + QByteArray(what).repeated(50);
}

// Each test gets its own folder for TMPDIR and a work folder for its archives and sources. SetUp
// and TearDown both reset the settings and the save-fault and engine hooks, so a test that stops
// early cannot pass its faults on to the next one.
class ArchiveSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both folders must exist before TMPDIR is pointed at one of them.
        ASSERT_TRUE(tmp.isValid() && work.isValid());
        // Kept so that TearDown can put the caller's TMPDIR back.
        oldTmp = qgetenv("TMPDIR");
        // Temporary files that follow TMPDIR land in a folder that is removed along with the
        // fixture.
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        // Default settings with a single pass, so each wipe overwrites once.
        settings() = Settings();
        settings().Passes = 1;
        // No save fault and the default engine, whatever an earlier test left set.
        ArchiveSession::setSaveFault({});
        setZipEngine({});
    }
    void TearDown() override
    {
        ArchiveSession::setSaveFault({});
        setZipEngine({});
        qputenv("TMPDIR", oldTmp);
        settings() = Settings();
    }

    // Names may hold subfolders, e.g. "src/x.txt" becomes the work folder plus "/src/x.txt".
    QString path(const QString &name) const { return work.path() + QLatin1Char('/') + name; }

    QString makeFile(const QString &name, const QByteArray &data)
    {
        const QString p = path(name);
        // Creates any folders the name holds first, e.g. "src" for "src/new.txt".
        QDir().mkpath(QFileInfo(p).absolutePath());
        EXPECT_TRUE(test::writeAll(p, data));
        return p;
    }

    // A ".kzd" with the entries under their stored names (folders included).
    void makeKzd(const QString &kzd, const Entries &entries)
    {
        // The zip is removed first so that entries from an earlier call are not added to again.
        // The zip is built one entry at a time, then encrypted into the container and removed.
        const QString zip = path(QStringLiteral("make.zip"));
        QFile::remove(zip);
        QTemporaryDir src;
        for (const auto &[name, data] : entries) {
            // One scratch file is rewritten for every entry; the stored name comes from the entry,
            // not from this file.
            const QString file = src.path() + QStringLiteral("/f");
            ASSERT_TRUE(test::writeAll(file, data));
            ASSERT_TRUE(AddToZip(zip, file, name, true));
        }
        const SecretBytes key = sessionKey();
        // Encrypted under sessionKey so that readKzd can open it with kKeyText.
        ASSERT_TRUE(EncryptFileToContainer(zip, kzd, key));
        QFile::remove(zip);
    }

    Entries readZip(const QString &zip, bool encrypted) { return test::readZipEntries(zip, encrypted); }
    // The decrypted zip goes through a scratch path in the work folder.
    Entries readKzd(const QString &kzd) { return test::readKzdEntries(kzd, kKeyText, path(QStringLiteral("read.zip"))); }

    // Files below the private temporary folder whose bytes show the mark.
    QStringList plainInPrivateFolder() const
    {
        // Walks every file under tempFolder(), hidden and system files included, and keeps each
        // one whose bytes contain kMark. An empty result means no plain copy of test data is left
        // there.
        QStringList found;
        QDirIterator it(tempFolder(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (test::readAll(file).contains(kMark))
                found << file;
        }
        return found;
    }

    // A damaged zip, opened as itself or encrypted into kzdName: 1160 and no rows, the
    // close writes nothing, the archive keeps its bytes and no plain copy stays behind.
    void expectNeverOpened(const QString &zip, bool encrypted, const QString &kzdName)
    {
        // For the encrypted case the damaged zip is wrapped in a fresh container. The container
        // then reads correctly, and only the zip inside it is damaged.
        QString archive = zip;
        if (encrypted) {
            archive = path(kzdName);
            QFile::remove(archive);
            ASSERT_TRUE(EncryptFileToContainer(zip, archive, sessionKey()));
        }
        // The exact bytes before the session; they must match once the session is gone.
        const QByteArray before = test::readAll(archive);
        messages.clear();
        {
            // Its own block, so the session's destructor has run before the archive and the
            // private folder are checked.
            ArchiveSession session(archive);
            std::vector<ArchiveItem> rows;
            EXPECT_FALSE(session.open(sessionKey(), rows));
            EXPECT_TRUE(rows.empty());
            // Exactly one message, AnalyseArchive; none, or a second one, fails the check.
            EXPECT_EQ(messages.ids(), std::vector<int>{msg::AnalyseArchive});
            EXPECT_EQ(session.close(sessionKey(), true).outcome, SaveOutcome::NotNeeded);
        }
        EXPECT_EQ(test::readAll(archive), before);
        EXPECT_EQ(plainInPrivateFolder(), QStringList());
    }

    // Files, hidden ones included, in the archive's folder other than the archive itself. This is
    // where a save's temporaries, or a killed save's, show up.
    QStringList besideArchive(const QString &kzd) const
    {
        QStringList names = QDir(QFileInfo(kzd).absolutePath()).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QFileInfo(kzd).fileName());
        return names;
    }

    // Files in the folder where a failed save puts its recovered copy.
    QStringList recovered() const
    {
        return QDir(ArchiveSession::recoveredFolder()).entryList(QDir::Files | QDir::Hidden);
    }

    // tmp becomes TMPDIR; work holds the archives and source files.
    QTemporaryDir tmp, work;
    QByteArray oldTmp;
    // Recovered copies land under this home path, as the "home/Recovered/" prefix checked below
    // shows.
    test::TestHome home;
    // Collects the message ids and causes the session reports. It is cleared right before each
    // step whose messages are checked.
    test::MessageRecorder messages;
};

} // namespace

// ---- saving, and every way a save can fail ------------------------------------------

TEST_F(ArchiveSessionTest, EveryFailedSaveKeepsTheOldArchiveAndTheWork)
{
    // Where the work ends up after the close: nowhere extra (the save worked), a recovered
    // container, or the working zip kept under an "Unsaved" name.
    enum class Kept { Nothing, Recovered, WorkingZip };
    struct Case
    {
        const char *name;
        // Asked at each save step; returning true makes that step fail.
        std::function<bool(SaveStep)> fault;
        rlim_t fileSizeLimit;   // 0: none; else the largest file the process may write
        Kept kept;
        int cause;   // what the report names (no message box: the report is the one); -1: any
    };
    // A fault at one step only.
    const auto at = [](SaveStep s) { return [s](SaveStep step) { return step == s; }; };
    // Fails the given step and also the creation of the recovery copy, so the fallback fails as
    // well and only the working zip can be kept.
    const auto both = [](SaveStep s) {
        return [s](SaveStep step) { return step == s || step == SaveStep::RecoveryCreate; };
    };
    // Every hooked step fails with EIO as its cause. The disk-full case uses no hook; instead a
    // 64-byte file-size limit makes the container's write fail with whatever cause the system
    // gives, and -1 skips that check.
    const Case cases[] = {
        {"no fault", {}, 0, Kept::Nothing, 0},
        {"create", at(SaveStep::Create), 0, Kept::Recovered, EIO},
        {"write", at(SaveStep::Write), 0, Kept::Recovered, EIO},
        {"fsync", at(SaveStep::Sync), 0, Kept::Recovered, EIO},
        {"rename", at(SaveStep::Rename), 0, Kept::Recovered, EIO},
        {"rename, recovery too", both(SaveStep::Rename), 0, Kept::WorkingZip, EIO},
        // A file may grow to 64 bytes: the container's header fits, its blocks do not.
        {"disk full", {}, 64, Kept::WorkingZip, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, e.g. "write/Fault write.kzd", so besideArchive sees only
        // that case's leftovers.
        const QString kzd = path(QStringLiteral("%1/Fault %1.kzd").arg(QString::fromLatin1(c.name)));
        QDir().mkpath(QFileInfo(kzd).absolutePath());
        makeKzd(kzd, {{QStringLiteral("old.txt"), content("old")}});
        const QByteArray before = test::readAll(kzd);
        // The case's name goes into the source's name too, so the expected entry is e.g. "new
        // write.txt".
        const QString source = makeFile(QStringLiteral("src/new %1.txt").arg(QString::fromLatin1(c.name)), content("new"));
        const QString sourceName = QFileInfo(source).fileName();
        // A good save holds the old entry and the new one, stored under the source's file name.
        const Entries expected{{QStringLiteral("old.txt"), content("old")}, {sourceName, content("new")}};

        SaveReport report;
        {
            ArchiveSession session(kzd);
            std::vector<ArchiveItem> rows;
            ASSERT_TRUE(session.open(sessionKey(), rows));
            ASSERT_EQ(session.add(source), ArchiveSession::AddResult::Added);
            // The source is to go once the archive holding it is written. The failing cases check
            // that it is still there.
            session.wipeSourceWhenSafe(source);
            // Cleared only now, so that only the close's messages count. A failed save must show
            // none, because its report is what names the failure.
            messages.clear();
            ArchiveSession::setSaveFault(c.fault);
            // The current limit is read before any change and set back right after the close,
            // whichever case runs.
            struct rlimit old {};
            ::getrlimit(RLIMIT_FSIZE, &old);
            if (c.fileSizeLimit) {
                // Without ignoring SIGXFSZ, a write past the limit would kill the test process
                // instead of failing with an error.
                std::signal(SIGXFSZ, SIG_IGN);
                struct rlimit small = old;
                // Only the soft limit is lowered, so setting the old value back afterwards is
                // allowed.
                small.rlim_cur = c.fileSizeLimit;
                ::setrlimit(RLIMIT_FSIZE, &small);
            }
            // Closes with the save asked for; the report's outcome, cause and kept path decide the
            // checks below.
            report = session.close(sessionKey(), true);
            ::setrlimit(RLIMIT_FSIZE, &old);
            ArchiveSession::setSaveFault({});
        }
        // No case may show a message box, not even the failing ones.
        EXPECT_EQ(messages.ids(), std::vector<int>());
        if (c.cause >= 0) {
            EXPECT_EQ(report.cause, c.cause);
        }
        // In every case no plain copy stays in the private folder and no temporary stays beside
        // the archive.
        EXPECT_EQ(plainInPrivateFolder(), QStringList());
        EXPECT_EQ(besideArchive(kzd), QStringList());
        switch (c.kept) {
        case Kept::Nothing:
            EXPECT_EQ(report.outcome, SaveOutcome::Saved);
            EXPECT_EQ(readKzd(kzd), expected);
            // The source goes only now that the archive holding it is written.
            EXPECT_FALSE(QFile::exists(source));
            EXPECT_EQ(recovered(), QStringList());
            break;
        case Kept::Recovered:
            EXPECT_EQ(test::readAll(kzd), before);
            EXPECT_EQ(report.outcome, SaveOutcome::Recovered);
            // The recovered container sits in home's Recovered folder, and its name begins with
            // the archive's base name, "Fault ".
            EXPECT_TRUE(report.keptPath.startsWith(home.path() + QStringLiteral("home/Recovered/Fault ")));
            EXPECT_EQ(readKzd(report.keptPath), expected);
            EXPECT_EQ(test::readAll(source), content("new"));
            // The private folder is left empty: once the work is recovered, even the working zip
            // is gone.
            EXPECT_EQ(QDir(tempFolder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
            // Removed so that the next case starts with an empty recovered folder.
            QFile::remove(report.keptPath);
            break;
        case Kept::WorkingZip:
            EXPECT_EQ(test::readAll(kzd), before);
            EXPECT_EQ(report.outcome, SaveOutcome::KeptWorkingZip);
            // The kept zip is named "Unsaved " plus the archive's base name, and it must hold both
            // entries.
            EXPECT_TRUE(QFileInfo(report.keptPath).fileName().startsWith(QStringLiteral("Unsaved Fault ")));
            EXPECT_EQ(readZip(report.keptPath, true), expected);
            EXPECT_EQ(test::readAll(source), content("new"));
            EXPECT_EQ(recovered(), QStringList());
            // The clean-ups leave it alone.
            WipeTempFiles();
            WipeTempLeftovers();
            EXPECT_TRUE(QFile::exists(report.keptPath));
            QFile::remove(report.keptPath);
            break;
        }
    }
}

TEST_F(ArchiveSessionTest, AKillDuringTheSaveLeavesTheOldArchiveAndTheNextRunCleansUp)
{
    // The archive starts with one entry, and the same source is added in both rounds.
    const QString kzd = path(QStringLiteral("Killed.kzd"));
    makeKzd(kzd, {{QStringLiteral("old.txt"), content("old")}});
    const QByteArray before = test::readAll(kzd);
    const QString source = makeFile(QStringLiteral("src/added.txt"), content("added"));
    // The kill comes once while the new container is being written and once at the rename that
    // would replace the archive. The archive must come out whole both times.
    for (const SaveStep step : {SaveStep::Write, SaveStep::Rename}) {
        // The kill happens in a child, so the test process survives to inspect what was left
        // behind.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ArchiveSession session(kzd);
            std::vector<ArchiveItem> rows;
            // Exit code 3 marks a failed set-up and 4 a save that went past the hook; neither is
            // the SIGKILL the parent waits for.
            if (!session.open(sessionKey(), rows) || session.add(source) != ArchiveSession::AddResult::Added)
                ::_exit(3);
            session.wipeSourceWhenSafe(source);
            // The hook returns false for every other step, so the save runs normally up to the
            // chosen one.
            ArchiveSession::setSaveFault([step](SaveStep s) {
                if (s == step)
                    ::raise(SIGKILL);
                return false;
            });
            // The hook ends the process inside the save; reaching past it is the failure.
            (void)session.close(sessionKey(), true);
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Only a death by SIGKILL counts; an exit with 3 or 4 means the chosen step was never
        // reached or was passed.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_EQ(test::readAll(kzd), before);
        EXPECT_EQ(test::readAll(source), content("added"));
        // The unfinished encrypted copy beside the archive holds no plain byte.
        const QStringList stale = besideArchive(kzd);
        // Exactly one leftover: the half-written container, named with a leading dot, the
        // archive's name, a dot and a suffix.
        ASSERT_EQ(stale.size(), 1);
        EXPECT_TRUE(stale[0].startsWith(QStringLiteral(".Killed.kzd.")));
        EXPECT_FALSE(test::readAll(path(stale[0])).contains(kMark));

        // The next opening removes it; the next clean-up wipes the dead run's working
        // zip and private folder.
        {
            ArchiveSession again(kzd);
            std::vector<ArchiveItem> rows;
            ASSERT_TRUE(again.open(sessionKey(), rows));
            EXPECT_EQ(besideArchive(kzd), QStringList());
            // The archive still lists its one old entry, since the child's add never reached it.
            EXPECT_EQ(rows.size(), 1u);
            // The new session's own working zip is the one name the sweeps must spare; everything
            // the dead child left in the private folder must go.
            const QString mine = QFileInfo(again.workingPath()).fileName();
            WipeTempFiles();
            WipeTempLeftovers();
            EXPECT_EQ(QDir(tempFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList{mine});
        }
        EXPECT_EQ(plainInPrivateFolder(), QStringList());
    }
}

// ---- what is written, and when --------------------------------------------------

TEST_F(ArchiveSessionTest, AnUnchangedArchiveIsNeverWritten)
{
    // Also one whose inner zip lists nothing although it is not empty.
    const QString zip = path(QStringLiteral("odd.zip"));
    // 300 bytes of 'j' followed by a 22-byte end record whose fields are all zero: a zip that
    // lists nothing although it is not empty.
    ASSERT_TRUE(test::writeAll(zip, QByteArray(300, 'j') + QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')));
    const QString odd = path(QStringLiteral("odd.kzd"));
    ASSERT_TRUE(EncryptFileToContainer(zip, odd, sessionKey()));
    const QString normal = path(QStringLiteral("normal.kzd"));
    makeKzd(normal, {{QStringLiteral("a.txt"), content("a")}});
    for (const QString &kzd : {odd, normal}) {
        SCOPED_TRACE(qPrintable(kzd));
        // The inode number shows whether the file was replaced, even when the bytes come out
        // equal.
        struct stat was {};
        ASSERT_EQ(::stat(QFile::encodeName(kzd).constData(), &was), 0);
        const QByteArray before = test::readAll(kzd);
        ArchiveSession session(kzd);
        std::vector<ArchiveItem> rows;
        // The odd container may fail to open; either way its file must stay exactly as it was.
        if (session.open(sessionKey(), rows)) {
            EXPECT_EQ(session.close(sessionKey(), true).outcome, SaveOutcome::NotNeeded);
        }
        struct stat now {};
        ASSERT_EQ(::stat(QFile::encodeName(kzd).constData(), &now), 0);
        EXPECT_EQ(test::readAll(kzd), before);
        EXPECT_EQ(now.st_ino, was.st_ino);
        // Whether or not the open worked, no working zip is left at this point.
        EXPECT_FALSE(QFile::exists(session.workingPath()));
    }
}

TEST_F(ArchiveSessionTest, TheMarkerGoesOnlyIntoAnArchiveWithoutEntries)
{
    struct Case
    {
        const char *name;
        bool existing;
        bool deleteAll;
        QStringList expected;
    };
    // The marker entry's name is string 1310 and its contents are string 1311. A saved archive
    // with no entries holds that entry alone.
    const QString marker = loadString(1310);
    const Case cases[] = {
        {"new, closed at once", false, false, {marker}},
        {"every entry deleted", true, true, {marker}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString kzd = path(QString::fromLatin1(c.name) + QStringLiteral(".kzd"));
        // The first case has no file yet, so open starts a new archive; closing it at once still
        // saves, and gives the marker alone.
        if (c.existing)
            makeKzd(kzd, {{QStringLiteral("a/x.txt"), content("x")}});
        ArchiveSession session(kzd);
        std::vector<ArchiveItem> rows;
        ASSERT_TRUE(session.open(sessionKey(), rows));
        // Removing the only entry empties the list; the expected names show that no folder entry
        // "a/" stays either.
        if (c.deleteAll) {
            ASSERT_TRUE(session.remove(QStringLiteral("a/x.txt")));
        }
        EXPECT_EQ(session.close(sessionKey(), true).outcome, SaveOutcome::Saved);
        const Entries e = readKzd(kzd);
        QStringList names;
        for (const auto &[name, data] : e)
            names << name;
        EXPECT_EQ(names, c.expected);
        // The marker's bytes are the Latin-1 form of string 1311.
        EXPECT_EQ(e.at(marker), loadString(1311).toLatin1());
        EXPECT_EQ(plainInPrivateFolder(), QStringList());
    }
}

TEST_F(ArchiveSessionTest, AnEmptyListThatCannotGetTheMarkerKeepsTheWork)
{
    const QString kzd = path(QStringLiteral("Emptied.kzd"));
    makeKzd(kzd, {{QStringLiteral("x.txt"), content("x")}});
    const QByteArray before = test::readAll(kzd);
    ArchiveSession session(kzd);
    std::vector<ArchiveItem> rows;
    ASSERT_TRUE(session.open(sessionKey(), rows));
    ASSERT_TRUE(session.remove(QStringLiteral("x.txt")));
    // Every call to this engine fails with WriteZip, so the marker cannot go into the emptied
    // working zip.
    setZipEngine({[](ZIPCMDSTRUCT *) { return ZipResult::WriteZip; }, {}});
    const SaveReport report = session.close(sessionKey(), true);
    setZipEngine({});
    EXPECT_EQ(test::readAll(kzd), before);
    // The emptied work is recovered as a container that lists nothing, and the archive keeps its
    // old bytes.
    EXPECT_EQ(report.outcome, SaveOutcome::Recovered);
    EXPECT_EQ(readKzd(report.keptPath), Entries());
}

TEST_F(ArchiveSessionTest, ContainersThatCannotBeReadSayWhy)
{
    const QString good = path(QStringLiteral("good.kzd"));
    makeKzd(good, {{QStringLiteral("x.txt"), content("x")}});
    const QByteArray bytes = test::readAll(good);
    QByteArray zeroLength = bytes;
    // Byte 7 is read as a name length. The four bytes at 11 plus that length are zeroed for the
    // "length 0 with blocks" case.
    const int nameLength = quint8(bytes[7]);
    zeroLength.replace(11 + nameLength, 4, QByteArray(4, '\0'));
    // Each damage gets its own message: AnalyseArchive for the changed first seven bytes and for
    // the zeroed length, and ReadFile for the file cut five bytes short.
    const struct
    {
        const char *name;
        QByteArray data;
        std::vector<int> messages;
    } cases[] = {
        {"damaged magic", QByteArray("Kryzel4") + bytes.mid(7), {msg::AnalyseArchive}},
        {"cut short", bytes.left(bytes.size() - 5), {msg::ReadFile}},
        {"length 0 with blocks", zeroLength, {msg::AnalyseArchive}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString kzd = path(QString::fromLatin1(c.name) + QStringLiteral(".kzd"));
        ASSERT_TRUE(test::writeAll(kzd, c.data));
        messages.clear();
        ArchiveSession session(kzd);
        std::vector<ArchiveItem> rows;
        EXPECT_FALSE(session.open(sessionKey(), rows));
        EXPECT_EQ(messages.ids(), c.messages);
        EXPECT_EQ(session.close(sessionKey(), true).outcome, SaveOutcome::NotNeeded);
        // A failed open never writes: the file keeps exactly the bytes written above, and no
        // working zip is left.
        EXPECT_EQ(test::readAll(kzd), c.data);
        EXPECT_FALSE(QFile::exists(session.workingPath()));
    }
}

TEST_F(ArchiveSessionTest, AFolderOrFifoUnderTheArchivesNameIsNotOpenedAsANewArchive)
{
    for (const char *name : {"folder.kzd", "fifo.kzd", "folder.zip", "fifo.zip"}) {
        SCOPED_TRACE(name);
        const QString archive = path(QString::fromLatin1(name));
        // Names holding "folder" become directories and the others FIFOs; both exist, but neither
        // is a regular file.
        if (archive.contains(QStringLiteral("folder")))
            ASSERT_TRUE(QDir().mkdir(archive));
        else
            ASSERT_EQ(::mkfifo(QFile::encodeName(archive).constData(), 0600), 0);
        messages.clear();
        ArchiveSession session(archive);
        std::vector<ArchiveItem> rows;
        EXPECT_FALSE(session.open(sessionKey(), rows));
        // Each fails at opening with OpenFile instead of being treated as a new archive that is
        // not there yet.
        EXPECT_EQ(messages.ids(), std::vector<int>{msg::OpenFile});
        EXPECT_EQ(session.close(sessionKey(), true).outcome, SaveOutcome::NotNeeded);
        const QFileInfo info(archive);
        // After the close the folder or FIFO is still there and is still not a regular file.
        EXPECT_TRUE(info.exists() && !info.isFile());
        EXPECT_EQ(recovered(), QStringList());
        // The working-zip check is made only when the session reports the archive as encrypted.
        if (session.encrypted()) {
            EXPECT_FALSE(QFile::exists(session.workingPath()));
        }
    }
}

TEST_F(ArchiveSessionTest, StaleTemporariesOfThisArchiveAloneAreRemoved)
{
    const QString kzd = path(QStringLiteral("Mine.kzd"));
    makeKzd(kzd, {{QStringLiteral("x.txt"), content("x")}});
    makeFile(QStringLiteral(".Mine.kzd.Ab12Cd"), "Kryzel3 left by a killed save");
    // Near misses that must survive: a seven-character suffix, another archive's name, and the
    // archive's name without the leading dot.
    for (const char *other : {".Mine.kzd.Ab12Cde", ".Other.kzd.Ab12Cd", "Mine.kzd.Ab12Cd"})
        makeFile(QString::fromLatin1(other), "not ours to remove");
    ArchiveSession session(kzd);
    std::vector<ArchiveItem> rows;
    ASSERT_TRUE(session.open(sessionKey(), rows));
    // Only the exact pattern is removed: a leading dot, this archive's name, a dot, then six
    // characters.
    EXPECT_EQ(besideArchive(kzd), QStringList({".Mine.kzd.Ab12Cde", ".Other.kzd.Ab12Cd", "Mine.kzd.Ab12Cd"}));
}

// ---- changes to the working zip ----------------------------------------------------

// As the window's bar sees it: a change that rewrites the working zip and a save each
// show one rising bar, the passes over the old copy included, ending full; a removal
// in place has no old copy and fills the bar by itself.
TEST_F(ArchiveSessionTest, AChangeAndASaveShowOneBarThroughTheWipeOfTheOldCopy)
{
    // 4 MiB of seeded random bytes, which do not compress, so the engine and the wipe each have
    // enough work to report progress more than once.
    QByteArray big(4 << 20, Qt::Uninitialized);
    QRandomGenerator generator(11);
    // fillRange writes 32-bit words, so the count is the byte size divided by four.
    generator.fillRange(reinterpret_cast<quint32 *>(big.data()), big.size() / 4);
    const QString kzd = path(QStringLiteral("Bar.kzd"));
    makeKzd(kzd, {{QStringLiteral("big.bin"), big}, {QStringLiteral("y.txt"), content("y")}});

    // What each part showed, as shares of the whole step, in the order shown.
    std::vector<double> bar, parts, wipes;
    // Every share lands in bar, so bar is the whole sequence the window's bar would show.
    const auto record = [&bar](double share) { bar.push_back(share); };
    const auto part = [&](double done) {
        // The part's own progress, mapped through ProgressPhase, is recorded both in parts and in
        // bar.
        parts.push_back(ProgressPhase::map(done));
        record(parts.back());
    };
    setZipProgress(part);
    setContainerProgress(part);
    setWipeProgress([&](double done) {
        // Wipes that run outside an active phase are not part of a step's bar and are skipped.
        if (!ProgressPhase::active())
            return;
        wipes.push_back(ProgressPhase::map(done));
        record(wipes.back());
    });
    // What ProgressPhase reports itself also goes into bar.
    ProgressPhase::setSink(record);
    // The engine's or the container's part first, then the passes over the old copy,
    // the bar never falling and ending full.
    const auto oneBar = [&] {
        ASSERT_FALSE(parts.empty());
        ASSERT_FALSE(wipes.empty());
        // The engine's highest share may not pass the wipe's first one; 1e-9 leaves room for
        // rounding where the two meet.
        EXPECT_LE(*std::max_element(parts.begin(), parts.end()), wipes.front() + 1e-9);
        EXPECT_LT(wipes.front(), 0.5);
        EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end()));
        EXPECT_DOUBLE_EQ(bar.back(), 1.0);
        bar.clear();
        parts.clear();
        wipes.clear();
    };

    ArchiveSession session(kzd);
    std::vector<ArchiveItem> rows;
    ASSERT_TRUE(session.open(sessionKey(), rows));
    // The open's own progress is dropped, so only the add's is checked.
    bar.clear();
    parts.clear();
    // An add that replaces an entry rewrites the zip: the old copy holding the large
    // entry is wiped.
    ASSERT_EQ(session.add(makeFile(QStringLiteral("y.txt"), content("y2"))), ArchiveSession::AddResult::Added);
    oneBar();
    // A new name goes after the last entry where blocks are overwritten in place: no old
    // copy, the engine's part fills the bar.
    struct stat before {};
    // The inode before and after the add tells which way the engine went: the same inode means the
    // zip was changed in place, a new one that it was rewritten.
    ASSERT_EQ(::stat(QFile::encodeName(session.workingPath()).constData(), &before), 0);
    bar.clear();
    parts.clear();
    ASSERT_EQ(session.add(makeFile(QStringLiteral("z.txt"), content("z"))), ArchiveSession::AddResult::Added);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(session.workingPath()).constData(), &after), 0);
    // In place: with no old copy there is no wipe, and the engine's part alone must rise to 1.0.
    if (after.st_ino == before.st_ino) {
        EXPECT_TRUE(wipes.empty());
        ASSERT_FALSE(bar.empty());
        EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end()));
        EXPECT_DOUBLE_EQ(bar.back(), 1.0);
        bar.clear();
        parts.clear();
    } else {
        oneBar();
    }

    bar.clear();
    parts.clear();
    // The save's bar is held to the same rules as a rewrite's.
    EXPECT_EQ(session.close(sessionKey(), true).outcome, SaveOutcome::Saved);
    oneBar();

    // A second session on the saved archive checks a removal on its own.
    ArchiveSession again(kzd);
    ASSERT_TRUE(again.open(sessionKey(), rows));
    bar.clear();
    parts.clear();
    ASSERT_TRUE(again.remove(QStringLiteral("big.bin")));
    EXPECT_TRUE(wipes.empty());
    ASSERT_FALSE(bar.empty());
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end()));
    EXPECT_DOUBLE_EQ(bar.back(), 1.0);
    // A share strictly between 0.5 and 1 shows that the bar passed through the middle instead of
    // jumping to full at the end.
    EXPECT_TRUE(std::any_of(bar.begin(), bar.end(), [](double s) { return s > 0.5 && s < 1.0; }));
    // Not saved: only the removal's bar is looked at.
    (void)again.close(sessionKey(), false);

    // The hooks and the sink are set only in this test, so it unsets them itself.
    setZipProgress({});
    setContainerProgress({});
    setWipeProgress({});
    ProgressPhase::setSink({});
}

// A removal that damages the working zip half-way (an I/O error while entries move)
// never reaches the saved archive: the save keeps the work aside and the archive file
// stays as it was.
TEST_F(ArchiveSessionTest, ARemovalThatFailsHalfWayNeverReplacesTheSavedArchive)
{
    // 3 MiB of random bytes after a.txt, so removing a.txt moves a large entry and the move fault
    // has pieces to hit.
    QByteArray big(3 << 20, Qt::Uninitialized);
    QRandomGenerator(9).fillRange(reinterpret_cast<quint32 *>(big.data()), big.size() / 4);
    const QString kzd = path(QStringLiteral("Moved.kzd"));
    makeKzd(kzd, {{QStringLiteral("a.txt"), content("a")}, {QStringLiteral("b.bin"), big},
                  {QStringLiteral("c.txt"), content("c")}});
    const QByteArray before = test::readAll(kzd);
    ArchiveSession session(kzd);
    std::vector<ArchiveItem> rows;
    ASSERT_TRUE(session.open(sessionKey(), rows));
    // Work that is not saved yet: the session would write the archive at its close.
    const QString added = makeFile(QStringLiteral("d.txt"), content("d"));
    ASSERT_EQ(session.add(added), ArchiveSession::AddResult::Added);
    session.wipeSourceWhenSafe(added);
    messages.clear();
    // Only the move of piece 1 fails, so a removal that moves entries in place stops half-way.
    setZipMoveFault([](std::uint64_t piece) { return piece == 1; });
    const bool removed = session.remove(QStringLiteral("a.txt"));
    setZipMoveFault({});
    // A removal that succeeds despite the fault never moved pieces, and the test has nothing to
    // check.
    if (removed)
        GTEST_SKIP() << "entries are not moved in place on this file system";
    EXPECT_EQ(messages.ids(), std::vector<int>{msg::DeleteFromArchive});
    EXPECT_EQ(messages.causes(), std::vector<int>{EIO});
    // The spoilt zip is not kept where it would not open: the close says the work is
    // lost, and the source that waited for the save is still there.
    const SaveReport report = session.close(sessionKey(), true);
    // NotKept, with no kept path and nothing in the recovered folder: the spoilt zip is dropped,
    // not recovered.
    EXPECT_EQ(report.outcome, SaveOutcome::NotKept);
    EXPECT_TRUE(report.keptPath.isEmpty());
    EXPECT_EQ(recovered(), QStringList());
    EXPECT_TRUE(test::readAll(kzd) == before);
    EXPECT_EQ(test::readAll(added), content("d"));
    EXPECT_EQ(plainInPrivateFolder(), QStringList());
}

TEST_F(ArchiveSessionTest, TheOldCopyOfAChangedWorkingZipIsWiped)
{
    const QString kzd = path(QStringLiteral("Blocks.kzd"));
    makeKzd(kzd, {{QStringLiteral("x.txt"), content("x")}});
    ArchiveSession session(kzd);
    std::vector<ArchiveItem> rows;
    ASSERT_TRUE(session.open(sessionKey(), rows));
    // The blocks of the copy that the engine replaces, read through a descriptor. A new
    // name may go in place (the same file, nothing replaced); a replaced entry rewrites.
    for (int round = 0; round < 2; ++round) {
        // Opened before the change, this descriptor keeps reading the old file's blocks even after
        // the engine puts a new file under the name.
        UniqueFd old(::open(QFile::encodeName(session.workingPath()).constData(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(old);
        struct stat st {};
        ASSERT_EQ(::fstat(old.get(), &st), 0);
        const QByteArray before = test::readAll(session.workingPath());
        // Round 0 adds a new name, which may go in place; round 1 replaces x.txt, which rewrites
        // the zip.
        if (round == 0)
            ASSERT_EQ(session.add(makeFile(QStringLiteral("y.txt"), content("y"))), ArchiveSession::AddResult::Added);
        else
            ASSERT_EQ(session.add(makeFile(QStringLiteral("x.txt"), content("x2"))), ArchiveSession::AddResult::Added);
        struct stat now {};
        ASSERT_EQ(::stat(QFile::encodeName(session.workingPath()).constData(), &now), 0);
        // Same inode: the change went in place, which only round 0 may do, and the old entries
        // before the first directory header must be unchanged.
        if (now.st_ino == st.st_ino) {
            EXPECT_EQ(round, 0);
            EXPECT_TRUE(test::readAll(session.workingPath()).startsWith(
                before.left(before.indexOf(QByteArray("PK\x01\x02", 4)))));
            continue;
        }
        QByteArray data(st.st_size, '\0');
        ASSERT_EQ(::pread(old.get(), data.data(), std::size_t(data.size()), 0), st.st_size);
        // A replaced copy must be overwritten all through: every byte is 'X' at its old size, read
        // through the held descriptor.
        EXPECT_EQ(data, QByteArray(st.st_size, 'X')) << round;
    }
    EXPECT_TRUE(session.changed());
}

// The old copy of the working zip fails its wipe after an add: a wipe that recovers, at
// once or when the private folder is wiped at the close, says nothing; one that never
// does tells once, with its cause.
TEST_F(ArchiveSessionTest, AFailedWipeOfTheOldCopyIsToldOnlyWhenTheCopyStaysReadable)
{
    const struct
    {
        const char *label;
        int failingWrites;   // of the old copy, counted from the first (0: every one)
        bool atTheClose;     // the faults last through the close
        std::vector<int> ids;
        std::vector<int> causes;
    } cases[] = {
        {"the first write fails", 1, false, {}, {}},
        {"every write fails until the close", 0, false, {}, {}},
        {"every write fails, the close's too", 0, true, {msg::WriteFile}, {EIO}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        messages.clear();
        const QString kzd = path(QString::fromLatin1(c.label) + QStringLiteral(".kzd"));
        makeKzd(kzd, {{QStringLiteral("x.txt"), content("x")}});
        ArchiveSession session(kzd);
        std::vector<ArchiveItem> rows;
        ASSERT_TRUE(session.open(sessionKey(), rows));
        UniqueFd old(::open(QFile::encodeName(session.workingPath()).constData(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(old);
        struct stat st {};
        ASSERT_EQ(::fstat(old.get(), &st), 0);
        int writes = 0;
        // Only writes to a path containing ".previous." fail, so the wipe of the old copy is hit
        // and no other write is.
        setWipeWriteFault([&](const QByteArray &native) {
            if (!native.contains(".previous."))
                return 0;
            // With failingWrites at 1, only the first such write fails; with 0, every one fails.
            return c.failingWrites == 0 || ++writes <= c.failingWrites ? EIO : 0;
        });
        // A replaced entry rewrites the zip: the old copy is wiped.
        EXPECT_EQ(session.add(makeFile(QStringLiteral("x.txt"), content("x2"))), ArchiveSession::AddResult::Added);
        // The add reports nothing, even when its wipe failed.
        EXPECT_EQ(messages.ids(), std::vector<int>());
        if (!c.atTheClose)
            setWipeWriteFault({});
        // The save works in every case; only the wipe of the old copy is faulted.
        EXPECT_EQ(session.close(sessionKey(), true).outcome, SaveOutcome::Saved);
        setWipeWriteFault({});
        EXPECT_EQ(messages.ids(), c.ids);
        EXPECT_EQ(messages.causes(), c.causes);
        QByteArray data(st.st_size, '\0');
        ASSERT_EQ(::pread(old.get(), data.data(), std::size_t(data.size()), 0), st.st_size);
        // The old copy is all 'X' exactly when no message came, so a message appears only when the
        // copy stayed readable.
        EXPECT_EQ(data == QByteArray(st.st_size, 'X'), c.ids.empty());
        // One entry: the replaced x.txt.
        EXPECT_EQ(readKzd(kzd).size(), 1u);
    }
}

TEST_F(ArchiveSessionTest, AChangeThatLeavesAZipThatDoesNotListIsUndone)
{
    const QString kzd = path(QStringLiteral("Undo.kzd"));
    makeKzd(kzd, {{QStringLiteral("x.txt"), content("x")}, {QStringLiteral("y.txt"), content("y")}});
    ArchiveSession session(kzd);
    std::vector<ArchiveItem> rows;
    ASSERT_TRUE(session.open(sessionKey(), rows));
    // The bytes the undo must put back exactly.
    const QByteArray before = test::readAll(session.workingPath());
    // An engine that writes a zip it cannot read back, as libzip did for a crafted name.
    setZipEngine({[&](ZIPCMDSTRUCT *c) {
                      // The engine writes a file holding the mark beside the working zip, renames
                      // it over the zip it was given, then reports success.
                      const QString broken = session.workingPath() + QStringLiteral(".new");
                      test::writeAll(broken, QByteArray("PK\x03\x04 garbage ") + kMark);
                      ::rename(QFile::encodeName(broken).constData(), c->zipFile);
                      return ZipResult::Ok;
                  },
                  {}});
    messages.clear();
    // The removal fails because its result cannot be listed back, and the working zip is restored.
    EXPECT_FALSE(session.remove(QStringLiteral("x.txt")));
    setZipEngine({});
    EXPECT_EQ(messages.ids(), std::vector<int>{msg::DeleteFromArchive});
    EXPECT_EQ(test::readAll(session.workingPath()), before);
    EXPECT_FALSE(session.changed());
    // The broken zip held the mark, and no copy of it may stay in the private folder.
    EXPECT_EQ(plainInPrivateFolder(), QStringList());
    ASSERT_TRUE(session.list(rows));
    // Both entries list again after the undo.
    EXPECT_EQ(rows.size(), 2u);
    // Unchanged: the archive file is not rewritten.
    EXPECT_EQ(session.close(sessionKey(), true).outcome, SaveOutcome::NotNeeded);
}

// A zip of one stored entry of `size` zero bytes, written sparse: it lists like any zip.
bool writeSparseZip64(const QString &path, quint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray out;
    // Appends v as the given number of bytes in little-endian order, the byte order of zip fields.
    auto le = [&](quint64 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(char((v >> (8 * i)) & 0xFF));
    };
    const QByteArray name = "big.bin";
    // The zip64 extra field: a 2-byte tag and length, then both sizes in 64 bits. The 32-bit size
    // fields below hold all ones and point readers here.
    auto zip64Extra = [&] {
        le(0x0001, 2), le(16, 2), le(size, 8), le(size, 8);
    };
    // The local header: the name's length, then a 20-byte extra field (4 header bytes plus the 16
    // data bytes).
    le(0x04034b50, 4), le(45, 2), le(0, 2), le(0, 2), le(0, 2), le(0x21, 2), le(0, 4);
    le(0xFFFFFFFF, 4), le(0xFFFFFFFF, 4), le(quint64(name.size()), 2), le(20, 2);
    out += name;
    zip64Extra();
    // The directory begins after the header and `size` data bytes. Seeking there without writing
    // leaves those bytes as a hole, which reads as zeros and takes almost no disk space.
    const quint64 central = quint64(out.size()) + size;
    if (f.write(out) != out.size() || !f.seek(qint64(central)))
        return false;
    out.clear();
    // The directory entry for the same name; its last 4-byte field, the local header's offset, is
    // 0.
    le(0x02014b50, 4), le(45, 2), le(45, 2), le(0, 2), le(0, 2), le(0, 2), le(0x21, 2), le(0, 4);
    le(0xFFFFFFFF, 4), le(0xFFFFFFFF, 4), le(quint64(name.size()), 2), le(20, 2), le(0, 2);
    le(0, 2), le(0, 2), le(0, 4), le(0, 4);
    out += name;
    zip64Extra();
    // The directory's size, from which the zip64 end record's offset (end64) follows.
    const quint64 centralSize = quint64(out.size());
    const quint64 end64 = central + centralSize;
    // The zip64 end record with one entry and the directory's size and offset, then the locator
    // pointing at that record, then the classic end record, whose offset field is all ones so that
    // readers take the zip64 values.
    le(0x06064b50, 4), le(44, 8), le(45, 2), le(45, 2), le(0, 4), le(0, 4), le(1, 8), le(1, 8);
    le(centralSize, 8), le(central, 8);
    le(0x07064b50, 4), le(0, 4), le(end64, 8), le(1, 4);
    le(0x06054b50, 4), le(0, 2), le(0, 2), le(1, 2), le(1, 2), le(centralSize, 4), le(0xFFFFFFFF, 4), le(0, 2);
    return f.write(out) == out.size();
}

TEST_F(ArchiveSessionTest, AnAddThatWouldMakeTheArchiveTooLargeToSaveIsUndone)
{
    const QString kzd = path(QStringLiteral("Huge.kzd"));
    makeKzd(kzd, {{QStringLiteral("x.txt"), content("x")}});
    const QString source = makeFile(QStringLiteral("huge.bin"), content("huge"));
    ArchiveSession session(kzd);
    std::vector<ArchiveItem> rows;
    ASSERT_TRUE(session.open(sessionKey(), rows));
    const QByteArray before = test::readAll(session.workingPath());
    settings().Passes = 0;   // the sparse zip is removed, not overwritten byte by byte
    // An engine that makes the working zip a little larger than a container can hold,
    // as a large file that does not compress would.
    bool grew = false;
    setZipEngine({[&](ZIPCMDSTRUCT *c) {
                      const QString large = session.workingPath() + QStringLiteral(".new");
                      // One byte past MaxContainerPlainLength; being sparse, the file costs almost
                      // no disk space.
                      grew = writeSparseZip64(large, quint64(MaxContainerPlainLength) + 1);
                      ::rename(QFile::encodeName(large).constData(), c->zipFile);
                      return ZipResult::Ok;
                  },
                  {}});
    messages.clear();
    // The engine reported success, yet the add fails with one AddToArchive message, and the old
    // working zip is put back.
    EXPECT_EQ(session.add(source), ArchiveSession::AddResult::Failed);
    setZipEngine({});
    ASSERT_TRUE(grew);
    EXPECT_EQ(messages.ids(), std::vector<int>{msg::AddToArchive});
    EXPECT_EQ(test::readAll(session.workingPath()), before);
    EXPECT_FALSE(session.changed());
    // The source is left as it was.
    EXPECT_EQ(test::readAll(source), content("huge"));
    EXPECT_EQ(session.close(sessionKey(), true).outcome, SaveOutcome::NotNeeded);
    // Nothing changed, so the archive still holds x.txt alone.
    EXPECT_EQ(readKzd(kzd), (Entries{{QStringLiteral("x.txt"), content("x")}}));
}

TEST_F(ArchiveSessionTest, TheArchiveIsNeverAddedToItself)
{
    const QString zip = path(QStringLiteral("self.zip"));
    // A plain zip with one entry, alongside the container below.
    ASSERT_TRUE(AddToZip(zip, makeFile(QStringLiteral("a.txt"), content("a")), false));
    const QString kzd = path(QStringLiteral("self.kzd"));
    makeKzd(kzd, {{QStringLiteral("a.txt"), content("a")}});
    // With DeleteAfterUse on, the closing check that the archive still exists carries weight.
    settings().DeleteAfterUse = true;
    for (const QString &archive : {zip, kzd}) {
        SCOPED_TRACE(qPrintable(archive));
        ArchiveSession session(archive);
        std::vector<ArchiveItem> rows;
        ASSERT_TRUE(session.open(sessionKey(), rows));
        // The archive by its path, the working zip, and the archive again under a path with "/./"
        // in it.
        QStringList own{archive, session.workingPath()};
        // Another spelling of the same file.
        own << QFileInfo(archive).absolutePath() + QStringLiteral("/./") + QFileInfo(archive).fileName();
        for (const QString &p : own) {
            const QByteArray before = test::readAll(p);
            messages.clear();
            // Each spelling is refused as OwnFile with one AddToArchive message, and its bytes
            // stay as they were.
            EXPECT_EQ(session.add(p), ArchiveSession::AddResult::OwnFile) << qPrintable(p);
            EXPECT_EQ(messages.ids(), std::vector<int>{msg::AddToArchive});
            EXPECT_EQ(test::readAll(p), before);
        }
        EXPECT_FALSE(session.changed());
        EXPECT_EQ(session.close(sessionKey(), true).outcome, SaveOutcome::NotNeeded);
        EXPECT_TRUE(QFile::exists(archive));
    }
}

TEST_F(ArchiveSessionTest, SourcesChangedAfterTheirAddAreNotWiped)
{
    const QString kzd = path(QStringLiteral("Later.kzd"));
    const QString same = makeFile(QStringLiteral("src/same.txt"), content("same"));
    const QString edited = makeFile(QStringLiteral("src/edited.txt"), content("edited"));
    ArchiveSession session(kzd);
    std::vector<ArchiveItem> rows;
    ASSERT_TRUE(session.open(sessionKey(), rows));
    for (const QString &f : {same, edited}) {
        ASSERT_EQ(session.add(f), ArchiveSession::AddResult::Added);
        session.wipeSourceWhenSafe(f);
    }
    // Both sources are waiting for the save.
    EXPECT_EQ(session.pendingWipes().size(), 2);
    // After this edit, the file no longer holds what the archive stored, so the save must leave it
    // alone.
    ASSERT_TRUE(test::writeAll(edited, "written after the add"));
    EXPECT_EQ(session.close(sessionKey(), true).outcome, SaveOutcome::Saved);
    // The untouched source goes with the save.
    EXPECT_FALSE(QFile::exists(same));
    EXPECT_EQ(test::readAll(edited), "written after the add");
}

TEST_F(ArchiveSessionTest, SourcesWhoseEntriesWereDeletedOrReplacedBeforeTheSaveAreNotWiped)
{
    const QString kzd = path(QStringLiteral("Pending.kzd"));
    // Two sources from different folders with one file name: both are stored as "x.txt", so the
    // second replaces the first.
    const QString first = makeFile(QStringLiteral("one/x.txt"), content("first x"));
    const QString second = makeFile(QStringLiteral("two/x.txt"), content("second x"));
    const QString dropped = makeFile(QStringLiteral("src/dropped.txt"), content("dropped"));
    const QString kept = makeFile(QStringLiteral("src/kept.txt"), content("kept"));
    ArchiveSession session(kzd);
    std::vector<ArchiveItem> rows;
    ASSERT_TRUE(session.open(sessionKey(), rows));
    // "two/x.txt" replaces the entry that "one/x.txt" made; "dropped.txt" is deleted again.
    for (const QString &f : {first, second, dropped, kept}) {
        ASSERT_EQ(session.add(f), ArchiveSession::AddResult::Added);
        session.wipeSourceWhenSafe(f);
    }
    ASSERT_TRUE(session.remove(QStringLiteral("dropped.txt")));
    // Only sources whose entries the archive still holds stay pending: the second x.txt and
    // kept.txt. The first lost its entry to the replacement, and dropped.txt lost its entry to the
    // removal.
    EXPECT_EQ(session.pendingWipes(), QStringList({second, kept}));
    EXPECT_EQ(session.close(sessionKey(), true).outcome, SaveOutcome::Saved);
    EXPECT_EQ(readKzd(kzd), (Entries{{QStringLiteral("kept.txt"), content("kept")},
                                     {QStringLiteral("x.txt"), content("second x")}}));
    // What the archive holds is wiped; what it no longer holds stays where it was.
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_FALSE(QFile::exists(kept));
    EXPECT_EQ(test::readAll(first), content("first x"));
    EXPECT_EQ(test::readAll(dropped), content("dropped"));
}

// ---- moving entries between archives -------------------------------------------

TEST_F(ArchiveSessionTest, MovesKeepStoredNamesAskBeforeReplacingAndNeverLoseAnEntry)
{
    const QString from = path(QStringLiteral("from.kzd")), to = path(QStringLiteral("to.zip"));
    // The source holds three entries named x.txt in different folders, plus two more. The target
    // gets its own c/x.txt below.
    makeKzd(from, {{QStringLiteral("a/x.txt"), content("a/x")},
                   {QStringLiteral("b/x.txt"), content("b/x")},
                   {QStringLiteral("c/x.txt"), content("c/x")},
                   {QStringLiteral("keep.txt"), content("keep")},
                   {QStringLiteral("refused.txt"), content("refused")}});
    const QString old = makeFile(QStringLiteral("old/x.txt"), "target's own c/x");
    // Stored as "c/x.txt", so moving the source's c/x.txt clashes with it.
    ASSERT_TRUE(AddToZip(to, old, QStringLiteral("c/x.txt"), false));
    ArchiveSession source(from), target(to);
    std::vector<ArchiveItem> rows;
    ASSERT_TRUE(source.open(sessionKey(), rows));
    // An empty key for the plain zip target.
    ASSERT_TRUE(target.open(SecretBytes(), rows));
    // The target refuses one entry (the others of the same add still go in).
    setZipEngine({[](ZIPCMDSTRUCT *c) {
                      // Single-entry calls for refused.txt fail.
                      if (c->entryName && QByteArray(c->entryName) == "refused.txt")
                          return ZipResult::WriteZip;
                      // Calls without a list of items go straight to the real engine, dzip.
                      if (c->itemCount <= 0 || !c->entryNames)
                          return dzip(c);
                      std::vector<const char *> items, names;
                      std::vector<std::int32_t> at;
                      // Every item starts marked as failed. refused.txt stays failed; the others
                      // go through dzip in a call of their own, and their results are copied back
                      // to their original positions.
                      for (std::int32_t i = 0; i < c->itemCount; ++i) {
                          c->itemResults[i] = ZipEngineWriteZip;
                          if (QByteArray(c->entryNames[i]) == "refused.txt")
                              continue;
                          items.push_back(c->items[i]);
                          names.push_back(c->entryNames[i]);
                          at.push_back(i);
                      }
                      std::vector<std::int32_t> results(items.size(), ZipEngineWriteZip);
                      ZIPCMDSTRUCT rest = *c;
                      rest.items = items.data();
                      rest.entryNames = names.data();
                      rest.itemCount = std::int32_t(items.size());
                      rest.itemResults = results.data();
                      // With nothing left to add, SourceFile is returned without calling dzip.
                      const ZipResult result = items.empty() ? ZipResult::SourceFile : dzip(&rest);
                      for (std::size_t k = 0; k < at.size(); ++k)
                          c->itemResults[at[k]] = results[k];
                      return result;
                  },
                  {}});
    QStringList asked;
    const ArchiveSession::MoveReport report = target.moveFrom(
        source,
        {QStringLiteral("refused.txt"), QStringLiteral("c/x.txt"), QStringLiteral("b/x.txt"), QStringLiteral("a/x.txt")},
        sessionKey(),
        [&](const QString &name) {
            // Asked only for the one name that clashes; false keeps the target's own entry.
            asked << name;
            return false;   // keep the target's own entry
        },
        {}, {});
    setZipEngine({});
    EXPECT_EQ(asked, QStringList{"c/x.txt"});
    // Moved in the order asked: b, then a. c/x.txt is in neither list, because the answer kept it
    // in the source, and refused.txt failed.
    EXPECT_EQ(report.moved, QStringList({"b/x.txt", "a/x.txt"}));
    EXPECT_EQ(report.failed, QStringList{"refused.txt"});
    EXPECT_EQ(readZip(to, false), (Entries{{QStringLiteral("a/x.txt"), content("a/x")},
                                           {QStringLiteral("b/x.txt"), content("b/x")},
                                           {QStringLiteral("c/x.txt"), "target's own c/x"}}));
    EXPECT_EQ(plainInPrivateFolder(), QStringList());
    // The source is saved without the moved entries; the refused entry and the one not replaced
    // stay in it.
    EXPECT_EQ(source.close(sessionKey(), true).outcome, SaveOutcome::Saved);
    EXPECT_EQ(readKzd(from), (Entries{{QStringLiteral("c/x.txt"), content("c/x")},
                                      {QStringLiteral("keep.txt"), content("keep")},
                                      {QStringLiteral("refused.txt"), content("refused")}}));
}

TEST_F(ArchiveSessionTest, AMoveIntoAnEncryptedArchiveSurvivesTheProcessDyingBeforeItCloses)
{
    // Whether the target's write-back works decides where the entries are.
    for (const bool saveWorks : {true, false}) {
        SCOPED_TRACE(saveWorks);
        const QString from = path(QStringLiteral("from.zip")), to = path(QStringLiteral("to.kzd"));
        // Both files are removed so that each round starts fresh.
        QFile::remove(from);
        QFile::remove(to);
        // An empty stored name gives each entry its file name, one.txt or two.txt.
        for (const char *name : {"one.txt", "two.txt"})
            ASSERT_TRUE(AddToZip(from, makeFile(QString::fromLatin1(name), content(name)), QString(), false));
        makeKzd(to, {{QStringLiteral("own.txt"), content("own")}});
        const Entries before = readKzd(to);
        {
            ArchiveSession source(from), target(to);
            std::vector<ArchiveItem> rows;
            ASSERT_TRUE(source.open(SecretBytes(), rows));
            ASSERT_TRUE(target.open(sessionKey(), rows));
            // A failing rename makes the target's write-back fail, so no entry may leave the
            // source.
            if (!saveWorks)
                ArchiveSession::setSaveFault([](SaveStep step) { return step == SaveStep::Rename; });
            const ArchiveSession::MoveReport report = target.moveFrom(
                source, {QStringLiteral("two.txt"), QStringLiteral("one.txt")}, sessionKey(), {}, {}, {});
            ArchiveSession::setSaveFault({});
            // The target is written back during the move itself: when that save works both entries
            // count as moved, otherwise both count as failed.
            EXPECT_EQ(report.moved.size(), saveWorks ? 2 : 0);
            EXPECT_EQ(report.failed.size(), saveWorks ? 0 : 2);
            // The process dies here: neither window closes.
        }
        // libzip removes a zip whose last entry went.
        const Entries inSource = QFile::exists(from) ? readZip(from, false) : Entries();
        // A source zip that no longer exists counts as empty.
        const Entries inTarget = readKzd(to);
        // Each entry is in the source, the target or both; none may be lost.
        for (const QString &name : {QStringLiteral("one.txt"), QStringLiteral("two.txt")})
            EXPECT_TRUE(inSource.count(name) + inTarget.count(name) > 0) << qPrintable(name);
        if (saveWorks) {
            EXPECT_EQ(inSource, Entries());
            EXPECT_EQ(inTarget, (Entries{{QStringLiteral("one.txt"), content("one.txt")},
                                         {QStringLiteral("own.txt"), content("own")},
                                         {QStringLiteral("two.txt"), content("two.txt")}}));
        } else {
            EXPECT_EQ(inSource.size(), 2u);
            EXPECT_EQ(inTarget, before);
        }
        EXPECT_EQ(plainInPrivateFolder(), QStringList());
    }
}

// Two entries of one name: the first moves, the second stays in the source whole.
TEST_F(ArchiveSessionTest, AMoveOfTwoEntriesOfOneNameLeavesTheSecondInTheSource)
{
    // craftZip makes a zip whose two entries are both named a.txt.
    const QString from = makeFile(QStringLiteral("twins.zip"),
                                  test::craftZip({{"a.txt", content("first")}, {"a.txt", content("second")}}));
    const QString to = path(QStringLiteral("to.zip"));
    ArchiveSession source(from), target(to);
    std::vector<ArchiveItem> rows;
    ASSERT_TRUE(source.open(SecretBytes(), rows));
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_TRUE(target.open(SecretBytes(), rows));
    // Asking for a.txt twice moves the first; the second request fails and leaves the second entry
    // in place.
    const ArchiveSession::MoveReport report =
        target.moveFrom(source, {QStringLiteral("a.txt"), QStringLiteral("a.txt")}, sessionKey(), {}, {}, {});
    EXPECT_EQ(report.moved, QStringList{"a.txt"});
    EXPECT_EQ(report.failed, QStringList{"a.txt"});
    EXPECT_EQ(readZip(to, false), (Entries{{QStringLiteral("a.txt"), content("first")}}));
    std::vector<ArchiveItem> left;
    // Listing the source directly shows one entry left, holding the second's data.
    ASSERT_TRUE(ListArchive(from, left, false));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(readZip(from, false), (Entries{{QStringLiteral("a.txt"), content("second")}}));
}

TEST_F(ArchiveSessionTest, ASourceWaitingForTheSaveOfAnArchiveIsWipedWhenItsEntryMovesOn)
{
    const QString from = path(QStringLiteral("waiting.kzd")), to = path(QStringLiteral("on.zip"));
    const QString moved = makeFile(QStringLiteral("src/moved.txt"), content("moved"));
    const QString stays = makeFile(QStringLiteral("src/stays.txt"), content("stays"));
    ArchiveSession source(from), target(to);
    std::vector<ArchiveItem> rows;
    ASSERT_TRUE(source.open(sessionKey(), rows));
    ASSERT_TRUE(target.open(SecretBytes(), rows));
    for (const QString &f : {moved, stays}) {
        ASSERT_EQ(source.add(f), ArchiveSession::AddResult::Added);
        source.wipeSourceWhenSafe(f);
    }
    const ArchiveSession::MoveReport report =
        target.moveFrom(source, {QStringLiteral("moved.txt")}, sessionKey(), {}, {}, {});
    EXPECT_EQ(report.moved, QStringList{"moved.txt"});
    EXPECT_EQ(readZip(to, false), (Entries{{QStringLiteral("moved.txt"), content("moved")}}));
    // A source that was waiting for its archive's save is wiped once its entry lands in the
    // written target zip.
    EXPECT_FALSE(QFile::exists(moved));
    // The other one still waits for the source archive's own save.
    EXPECT_EQ(source.pendingWipes(), QStringList{stays});
    EXPECT_EQ(source.close(sessionKey(), true).outcome, SaveOutcome::Saved);
    EXPECT_FALSE(QFile::exists(stays));
    EXPECT_EQ(readKzd(from), (Entries{{QStringLiteral("stays.txt"), content("stays")}}));
}

// ---- the clean-ups --------------------------------------------------------------

TEST_F(ArchiveSessionTest, CleanUpsWipeLeftoversButNotWhatAnOpenArchiveUses)
{
    const QString kzd = path(QStringLiteral("Open.kzd"));
    makeKzd(kzd, {{QStringLiteral("x.txt"), content("x")}});
    ArchiveSession session(kzd);
    std::vector<ArchiveItem> rows;
    ASSERT_TRUE(session.open(sessionKey(), rows));
    // The folder's path ends with a slash, so names are appended directly.
    const QString mine = session.privateFolder();
    ASSERT_FALSE(mine.isEmpty());
    ASSERT_TRUE(test::writeAll(mine + QStringLiteral("in use.txt"), content("in use")));
    // What a killed run left: a private folder with a plain copy, the engine's
    // half-written zip, an old working zip.
    const QString folder = tempFolder();
    // Names like those a dead run leaves: a "Kry" folder holding a copy, a zip with a ".tmp."
    // suffix, and an old ".tmp" zip.
    QDir().mkpath(folder + QStringLiteral("KryAb12Cd/sub"));
    ASSERT_TRUE(test::writeAll(folder + QStringLiteral("KryAb12Cd/sub/copy.txt"), content("copy")));
    ASSERT_TRUE(test::writeAll(folder + QStringLiteral("KryAb12Cd.tmp.x1Y2z3"), content("half")));
    ASSERT_TRUE(test::writeAll(folder + QStringLiteral("KryOld123.tmp"), content("old")));
    // An "Unsaved" zip is kept for the user, and the sweeps must spare it.
    ASSERT_TRUE(test::writeAll(folder + QStringLiteral("Unsaved Old 20260101-000000.zip"), "kept for the user"));
    WipeTempFiles();
    WipeTempLeftovers();
    QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Left: the live session's folder (its trailing slash chopped off to get the name), its
    // working zip and the unsaved zip.
    QStringList expected{QFileInfo(mine.chopped(1)).fileName(), QFileInfo(session.workingPath()).fileName(),
                         QStringLiteral("Unsaved Old 20260101-000000.zip")};
    left.sort();
    expected.sort();
    EXPECT_EQ(left, expected);
    // The file inside the live folder is the only marked file left.
    EXPECT_EQ(plainInPrivateFolder(), QStringList{mine + QStringLiteral("in use.txt")});
    // Dropping the folder removes that one too.
    session.dropPrivateFolder();
    EXPECT_EQ(plainInPrivateFolder(), QStringList());
}

TEST_F(ArchiveSessionTest, ThePrivateFolderIsWipedByTheBytesOfItsNames)
{
    // What an opened program saved beside an extracted copy may have any name; it held
    // plain data, so it is overwritten even with no passes asked for the user's files.
    for (const int passes : {1, 0}) {
        SCOPED_TRACE(passes);
        settings().Passes = passes;
        const QString kzd = path(QStringLiteral("Names%1.kzd").arg(passes));
        makeKzd(kzd, {{QStringLiteral("x.txt"), content("x")}});
        ArchiveSession session(kzd);
        std::vector<ArchiveItem> rows;
        ASSERT_TRUE(session.open(sessionKey(), rows));
        const QByteArray mine = QFile::encodeName(session.privateFolder());
        ASSERT_FALSE(mine.isEmpty());
        // A subfolder and file names with bytes that are not valid UTF-8, so the wipe has to work
        // from the raw bytes of each name.
        const QByteArray sub = mine + "sub \xFF/";
        ASSERT_EQ(::mkdir(sub.constData(), 0700), 0);
        const QByteArray names[] = {mine + "caf\xE9 backup.txt", sub + "\xFF\xFE"};
        const QByteArray witness = QFile::encodeName(path(QStringLiteral("witness%1-").arg(passes)));
        int i = 0;
        for (const QByteArray &name : names) {
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, "plain text", 10), 10);
            ASSERT_EQ(::close(fd), 0);
            // A hard link outside the folder keeps each file's data reachable after the folder is
            // gone, so the test can see whether it was overwritten.
            ASSERT_EQ(::link(name.constData(), (witness + QByteArray::number(i++)).constData()), 0);
        }
        session.dropPrivateFolder();
        struct stat st;
        // lstat fails once the folder is gone.
        EXPECT_NE(::lstat(mine.constData(), &st), 0);
        // Ten 'X' bytes in every linked file show the data was overwritten, whether passes is 1 or
        // 0.
        for (int w = 0; w < i; ++w)
            EXPECT_EQ(test::readAll(QFile::decodeName(witness + QByteArray::number(w))), QByteArray(10, 'X')) << w;
    }
    settings() = Settings();
}

// ---- progress within one long file ------------------------------------------------

TEST_F(ArchiveSessionTest, LongWorkOnOneFileReportsItsProgress)
{
    const QString kzd = path(QStringLiteral("Long.kzd"));
    // Incompressible, so the working zip is as long as the file.
    QByteArray big(20 << 20, Qt::Uninitialized);
    QRandomGenerator generator(7);
    // fillRange writes 32-bit words, so 20 MiB take a quarter as many of them.
    generator.fillRange(reinterpret_cast<quint32 *>(big.data()), big.size() / 4);
    const QString file = makeFile(QStringLiteral("big.bin"), big);
    std::vector<double> zip, container;
    // The engine's and the container's reports are collected separately.
    setZipProgress([&](double d) { zip.push_back(d); });
    setContainerProgress([&](double d) { container.push_back(d); });
    ArchiveSession session(kzd);
    std::vector<ArchiveItem> rows;
    ASSERT_TRUE(session.open(sessionKey(), rows));
    ASSERT_EQ(session.add(file), ArchiveSession::AddResult::Added);
    // The zip reports up to here belong to the add; the ones after it come from the extraction and
    // the save.
    const std::size_t afterAdd = zip.size();
    QDir().mkpath(path(QStringLiteral("out")));
    ASSERT_TRUE(session.extract(QStringLiteral("big.bin"), path(QStringLiteral("out"))));
    EXPECT_EQ(session.close(sessionKey(), true).outcome, SaveOutcome::Saved);
    setZipProgress({});
    setContainerProgress({});
    for (const auto *reports : {&zip, &container}) {
        ASSERT_GT(reports->size(), 2u);
        // Only the reports up to the add's count must rise; later ones may start again for the
        // extraction and the save.
        EXPECT_TRUE(std::is_sorted(reports->begin(), reports->begin() + long(std::min(afterAdd, reports->size()))));
        EXPECT_DOUBLE_EQ(reports->back(), 1.0);
        EXPECT_TRUE(std::any_of(reports->begin(), reports->end(), [](double d) { return d > 0.0 && d < 1.0; }));
    }
    EXPECT_GT(afterAdd, 2u);
    // The extraction added more than two reports of its own after the add.
    EXPECT_GT(zip.size(), afterAdd + 2);   // the extraction reported too
}

TEST_F(ArchiveSessionTest, AZipThatCannotBeFlushedKeepsTheSourceItNowHolds)
{
    const QString zip = path(QStringLiteral("Plain.zip"));
    const QString kept = makeFile(QStringLiteral("src/kept.txt"), content("kept"));
    const QString wiped = makeFile(QStringLiteral("src/wiped.txt"), content("wiped"));
    ArchiveSession session(zip);
    std::vector<ArchiveItem> rows;
    ASSERT_TRUE(session.open(SecretBytes(), rows));
    ASSERT_EQ(session.add(kept), ArchiveSession::AddResult::Added);
    // For a plain zip, wipeSourceWhenSafe flushes at once; with the Sync step failing, the source
    // it now holds must stay.
    ArchiveSession::setSaveFault([](SaveStep step) { return step == SaveStep::Sync; });
    session.wipeSourceWhenSafe(kept);
    ArchiveSession::setSaveFault({});
    EXPECT_EQ(test::readAll(kept), content("kept"));
    ASSERT_EQ(session.add(wiped), ArchiveSession::AddResult::Added);
    // With the fault gone, the next source is wiped right away, with no close needed.
    session.wipeSourceWhenSafe(wiped);
    EXPECT_FALSE(QFile::exists(wiped));
    // The zip holds both entries, whatever became of their sources.
    EXPECT_EQ(test::readZipEntries(zip, false).size(), 2u);
}

// ---- damaged zips, own copies, other processes, crash leftovers ---------------------

namespace {

// Sets the counts, size and offset of the zip's end record to 0: the engine then lists
// nothing although every local entry is still there.
bool zeroEndRecord(const QString &zip)
{
    QByteArray data = test::readAll(zip);
    // The last end-record signature in the file, since the end record sits at its end.
    const qsizetype at = data.lastIndexOf(QByteArray("PK\x05\x06", 4));
    // 22 bytes is the end record's fixed size; anything shorter after the signature is not a whole
    // record.
    if (at < 0 || at + 22 > data.size())
        return false;
    // Bytes 8 to 19 of the record: the two entry counts, the directory's size and its offset.
    for (qsizetype i = at + 8; i < at + 20; ++i)
        data[i] = '\0';
    return test::writeAll(zip, data);
}

QByteArray emptyEndRecord(const QByteArray &comment = QByteArray())
{
    // The signature, 16 zero bytes, then the comment's length as two little-endian bytes and the
    // comment itself: 22 bytes plus the comment.
    QByteArray record("PK\x05\x06", 4);
    record += QByteArray(16, '\0');
    record += char(comment.size() & 0xFF);
    record += char(comment.size() >> 8);
    return record + comment;
}

} // namespace

TEST_F(ArchiveSessionTest, AZipThatListsNothingButHoldsEntriesIsNeverOpenedNorWritten)
{
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted);
        const QString zip = path(QStringLiteral("damaged.zip"));
        QFile::remove(zip);
        const QString entry = makeFile(QStringLiteral("src/entry.txt"), content("entry"));
        ASSERT_TRUE(AddToZip(zip, entry, encrypted));
        ASSERT_TRUE(zeroEndRecord(zip));
        std::vector<ArchiveItem> listed;
        // The engine itself lists the damaged zip as empty, so only the session's own check can
        // notice the entries.
        ASSERT_TRUE(ListArchive(zip, listed, encrypted));
        ASSERT_TRUE(listed.empty());   // what the engine makes of it
        expectNeverOpened(zip, encrypted, QStringLiteral("damaged.kzd"));
    }
    // An empty end record, with or without a comment, and an empty file are empty zips.
    for (const QByteArray &bytes : {emptyEndRecord(), emptyEndRecord("a comment"), QByteArray()}) {
        // These are truly empty and must open with no rows, unlike the damaged zip above.
        const QString zip = makeFile(QStringLiteral("empty.zip"), bytes);
        ArchiveSession session(zip);
        std::vector<ArchiveItem> rows;
        EXPECT_TRUE(session.open(SecretBytes(), rows)) << bytes.size();
        EXPECT_TRUE(rows.empty());
    }
}

// A directory that leaves out an entry whose local header and data still lie in the
// file, the end record agreeing with it: the engine would list the others, and a
// change would then drop that entry for good.
TEST_F(ArchiveSessionTest, AZipWhoseDirectoryLeavesOutAnEntryIsNeverOpenedNorWritten)
{
    const std::vector<test::CraftedEntry> entries{
        {"first.txt", content("first")}, {"second.txt", content("second")}, {"third.txt", content("third")}};
    // listed gives the indexes of the entries the crafted directory names; e.g. {0, 2} leaves the
    // second out.
    const struct
    {
        const char *what;
        std::vector<int> listed;
    } cases[] = {
        {"the third left out", {0, 1}},
        {"the second left out", {0, 2}},
        {"the first left out", {1, 2}},
        {"two left out", {1}},
    };
    for (const auto &c : cases) {
        for (const bool encrypted : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (encrypted ? " (.kzd)" : " (.zip)"));
            const QString zip = makeFile(QStringLiteral("short.zip"), test::craftZip(entries, c.listed));
            std::vector<ArchiveItem> listed;
            // The engine lists exactly the entries the directory names, unaware of the one left
            // out.
            ASSERT_TRUE(ListArchive(zip, listed, false));
            ASSERT_EQ(listed.size(), c.listed.size());   // what the engine makes of it
            expectNeverOpened(zip, encrypted, QStringLiteral("short.kzd"));
        }
    }
}

// Zips written by other tools open whole: data descriptors, archive comments, zip64
// fields, a self-extractor's stub, and a local header inside a listed entry's data.
TEST_F(ArchiveSessionTest, ZipsOfOtherToolsAreNotTakenForDamaged)
{
    struct Case
    {
        QString what;
        QByteArray bytes;
        std::size_t entries;
    };
    std::vector<Case> cases;
    // Fixture zips from other tools. Each is listed by the engine first, to learn how many rows a
    // whole open must show.
    for (const char *fixture : {"infozip_plain.zip", "infozip_encrypted.zip", "infozip_utf8_name.zip",
                                "python_plain.zip", "python_stream.zip", "zip64.zip", "crc_check.zip",
                                "time_check.zip", "names.zip"}) {
        const QByteArray bytes = test::readAll(test::testSourceDir() + QStringLiteral("/fixtures/")
                                               + QString::fromLatin1(fixture));
        const QString zip = makeFile(QStringLiteral("probe.zip"), bytes);
        std::vector<ArchiveItem> rows;
        ASSERT_TRUE(ListArchive(zip, rows, false)) << fixture;
        cases.push_back({QString::fromLatin1(fixture), bytes, rows.size()});
    }
    const QByteArray inner = test::craftZip({{"inner.txt", content("inner")}});
    const std::vector<test::CraftedEntry> two{{"a.txt", content("a")}, {"inner.zip", inner}};
    // A zip stored inside an entry puts local headers of its own inside the outer entry's data.
    cases.push_back({QStringLiteral("a zip stored inside"), test::craftZip(two), 2});
    // A stub before the first entry, and a comment, each containing a local-header signature, must
    // not be mistaken for entries left out.
    cases.push_back({QStringLiteral("a stub before the entries"),
                     test::craftZip(two, {}, QByteArray("#!/bin/sh\nstub PK\x03\x04 ") + QByteArray(64, 'x')), 2});
    cases.push_back({QStringLiteral("a comment"), test::craftZip(two, {}, QByteArray(), "PK\x03\x04 in a comment"), 2});
    {
        // Our own engine's zips, deflated, after an entry in the middle went in place.
        const QString zip = path(QStringLiteral("own.zip"));
        QFile::remove(zip);
        for (const char *name : {"one.txt", "two.txt", "three.txt"})
            ASSERT_TRUE(AddToZip(zip, makeFile(QStringLiteral("src/") + QString::fromLatin1(name), content(name)), true));
        cases.push_back({QStringLiteral("libzip"), test::readAll(zip), 3});
        // After the engine removes an entry, the zip of two must still open whole.
        ASSERT_TRUE(DeleteFromZip(zip, QStringLiteral("two.txt"), true));
        cases.push_back({QStringLiteral("libzip after a removal"), test::readAll(zip), 2});
    }
    for (const Case &c : cases) {
        for (const bool encrypted : {false, true}) {
            SCOPED_TRACE(c.what.toStdString() + (encrypted ? " (.kzd)" : " (.zip)"));
            messages.clear();
            // The same bytes, tried both as a plain zip and wrapped in a container.
            QString archive = makeFile(QStringLiteral("whole.zip"), c.bytes);
            if (encrypted) {
                const QString kzd = path(QStringLiteral("whole.kzd"));
                QFile::remove(kzd);
                ASSERT_TRUE(EncryptFileToContainer(archive, kzd, sessionKey()));
                archive = kzd;
            }
            ArchiveSession session(archive);
            std::vector<ArchiveItem> rows;
            EXPECT_TRUE(session.open(sessionKey(), rows));
            EXPECT_EQ(rows.size(), c.entries);
            EXPECT_TRUE(messages.ids().empty());
            // Only the opening is looked at: nothing is saved.
            (void)session.close(sessionKey(), false);
        }
    }
}

// A new zip archive is not written before its first add: until then it lists empty.
TEST_F(ArchiveSessionTest, ANewZipNotYetWrittenListsEmpty)
{
    const QString zip = path(QStringLiteral("new.zip"));
    ArchiveSession session(zip);
    std::vector<ArchiveItem> rows;
    ASSERT_TRUE(session.open(SecretBytes(), rows));
    // A row pushed in advance must be cleared, so list replaces the rows instead of adding to
    // them.
    rows.push_back(ArchiveItem());
    EXPECT_TRUE(session.list(rows));
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(messages.ids().empty());
    // Opening and listing write no file.
    EXPECT_FALSE(QFile::exists(zip));
}

TEST_F(ArchiveSessionTest, OwnCopiesTakeAtLeastTheCleanUpsPassesWhateverPassesSays)
{
    // The result is Passes with a floor of 2: 0, 1 and 2 give 2, while 3 and 7 stay as they are.
    for (const int passes : {0, 1, 2, 3, 7}) {
        settings().Passes = passes;
        EXPECT_EQ(workingCopyPasses(), std::max(passes, 2)) << passes;
    }
    settings().Passes = 0;
    const QString kzd = path(QStringLiteral("NoPasses.kzd"));
    makeKzd(kzd, {{QStringLiteral("x.txt"), content("x")}});
    ArchiveSession session(kzd);
    std::vector<ArchiveItem> rows;
    ASSERT_TRUE(session.open(sessionKey(), rows));
    // The copy the engine replaces and the working zip itself, read through descriptors
    // after they are gone.
    UniqueFd old(::open(QFile::encodeName(session.workingPath()).constData(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(old);
    ASSERT_EQ(session.add(makeFile(QStringLiteral("y.txt"), content("y"))), ArchiveSession::AddResult::Added);
    // The working zip after the add, held open so its bytes can still be read once the close
    // removes it.
    UniqueFd last(::open(QFile::encodeName(session.workingPath()).constData(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(last);
    EXPECT_EQ(session.close(sessionKey(), true).outcome, SaveOutcome::Saved);
    for (const int fd : {old.get(), last.get()}) {
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        ASSERT_GT(st.st_size, 0);
        QByteArray data(st.st_size, '\0');
        ASSERT_EQ(::pread(fd, data.data(), std::size_t(data.size()), 0), st.st_size);
        // Both copies are all 'X' even with Passes at 0.
        EXPECT_EQ(data, QByteArray(st.st_size, 'X'));
    }
    // The user's own source follows Passes: deleted without passes.
    EXPECT_EQ(readKzd(kzd).size(), 2u);
}

// Another process's sweep (a second start with another runtime folder, or its exit)
// never touches this one's working zip, its engine's half-written copy or its folder.
TEST_F(ArchiveSessionTest, SweepsLeaveWhatAnotherLiveProcessHolds)
{
    const QString kzd = path(QStringLiteral("Held.kzd"));
    makeKzd(kzd, {{QStringLiteral("x.txt"), content("x")}});
    // ready carries the child's paths to the parent; done tells the child when to exit.
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(done[1]);
        ArchiveSession session(kzd);
        std::vector<ArchiveItem> rows;
        if (!session.open(sessionKey(), rows) || session.privateFolder().isEmpty())
            ::_exit(3);
        (void)test::writeAll(session.privateFolder() + QStringLiteral("copy.txt"), content("copy"));
        (void)test::writeAll(session.workingPath() + QStringLiteral(".Ab12Cd"), content("half"));
        const QByteArray paths = QFile::encodeName(session.workingPath() + QLatin1Char('\n') + session.privateFolder());
        if (::write(ready[1], paths.constData(), std::size_t(paths.size())) != paths.size())
            ::_exit(4);
        ::close(ready[1]);
        // The child blocks here until the parent closes its end of done.
        char c;
        (void)::read(done[0], &c, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    QByteArray got(4096, '\0');
    const ssize_t n = ::read(ready[0], got.data(), std::size_t(got.size()));
    ASSERT_GT(n, 0);
    const QStringList held = QFile::decodeName(got.left(n)).split(QLatin1Char('\n'));
    ASSERT_EQ(held.size(), 2);
    const QString working = held[0];
    const QString folder = held[1];
    const QByteArray zipBefore = test::readAll(working);
    // The working zip shows as held by a flock while the child is alive.
    EXPECT_TRUE(isHeldByFlock(working));
    WipeTempFiles();
    WipeTempLeftovers();
    EXPECT_EQ(test::readAll(working), zipBefore);
    EXPECT_EQ(test::readAll(working + QStringLiteral(".Ab12Cd")), content("half"));
    EXPECT_EQ(test::readAll(folder + QStringLiteral("copy.txt")), content("copy"));
    ::close(done[1]);
    ::close(ready[0]);
    // With done's write end closed, the child's read returns and it exits with 0.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Once the process is gone (here without its clean-up), the sweeps take all.
    EXPECT_FALSE(isHeldByFlock(working));
    // The child exited without its own clean-up, yet its lock went with it, and the sweeps now
    // take everything.
    WipeTempFiles();
    WipeTempLeftovers();
    EXPECT_EQ(QDir(tempFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// A process that dies while adding to a plain zip leaves only names of ours beside it,
// and the next opening of that zip wipes them; the zip is as it was before the add.
TEST_F(ArchiveSessionTest, WhatADeadAddLeftBesideAPlainZipGoesAtTheNextOpening)
{
    const QString zip = path(QStringLiteral("Plain.zip"));
    ASSERT_TRUE(AddToZip(zip, makeFile(QStringLiteral("src/old.txt"), content("old")), false));
    const QByteArray before = test::readAll(zip);
    // 2 MiB of random bytes give the engine enough work to report progress past a fifth.
    QByteArray big(2 << 20, Qt::Uninitialized);
    QRandomGenerator generator(11);
    generator.fillRange(reinterpret_cast<quint32 *>(big.data()), big.size() / 4);
    const QString source = makeFile(QStringLiteral("src/big.bin"), big);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ArchiveSession session(zip);
        std::vector<ArchiveItem> rows;
        if (!session.open(SecretBytes(), rows))
            ::_exit(3);
        // The child kills itself once the engine has reported more than a fifth of the add.
        setZipProgress([](double share) {
            if (share > 0.2)
                ::raise(SIGKILL);
        });
        (void)session.add(source);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(test::readAll(zip), before);
    const QStringList left = besideArchive(zip);
    EXPECT_FALSE(left.isEmpty());
    for (const QString &name : left) {
        // Names starting with "make" or "src" belong to the test; every other leftover must start
        // with the hidden prefix checked here.
        if (!name.startsWith(QStringLiteral("make")) && !name.startsWith(QStringLiteral("src"))) {
            EXPECT_TRUE(name.startsWith(QStringLiteral(".Plain.zip.kryzel~"))) << name.toStdString();
        }
    }
    // Near misses that the next opening must leave: no leading dot, a suffix of the wrong form,
    // and another zip's name.
    for (const char *other : {"Plain.zip.Ab12Cd", ".Plain.zip.Ab12Cd", ".Other.zip.kryzel~work"})
        makeFile(QString::fromLatin1(other), "not ours to remove");
    {
        ArchiveSession again(zip);
        std::vector<ArchiveItem> rows;
        ASSERT_TRUE(again.open(SecretBytes(), rows));
        EXPECT_EQ(rows.size(), 1u);
    }
    // Only the near misses remain; the dead add's leftovers are gone, and the zip is unchanged.
    EXPECT_EQ(besideArchive(zip), QStringList({".Other.zip.kryzel~work", ".Plain.zip.Ab12Cd", "Plain.zip.Ab12Cd"}));
    EXPECT_EQ(test::readAll(zip), before);
    // A change that goes through leaves nothing beside the zip either.
    {
        ArchiveSession session(zip);
        std::vector<ArchiveItem> rows;
        ASSERT_TRUE(session.open(SecretBytes(), rows));
        ASSERT_EQ(session.add(source), ArchiveSession::AddResult::Added);
        // A change that goes through, adding big.bin and removing old.txt.
        ASSERT_TRUE(session.remove(QStringLiteral("old.txt")));
    }
    EXPECT_EQ(besideArchive(zip), QStringList({".Other.zip.kryzel~work", ".Plain.zip.Ab12Cd", "Plain.zip.Ab12Cd"}));
    // One entry left: big.bin.
    EXPECT_EQ(readZip(zip, false).size(), 1u);
}

// What a change takes from a plain zip (removed or replaced entries, and the directory
// that named them) is overwritten in the zip's old form, read through a descriptor held
// across the change; an add of new names leaves the old form as it was.
TEST_F(ArchiveSessionTest, WhatAChangeTakesFromAPlainZipIsOverwrittenInItsOldForm)
{
    // 300 lines, each naming its note and holding the mark, so text from a removed note can be
    // searched for in the old form.
    const auto note = [](int n) {
        QByteArray text;
        for (int line = 0; line < 300; ++line)
            text += "note-" + QByteArray::number(n) + " line " + QByteArray::number(line) + " " + kMark + "\n";
        return text;
    };
    struct Case
    {
        const char *what;
        std::vector<int> removed;   // notes deleted (1 to 3)
        int replaced;               // note added anew under its name (0: none)
        bool added;                 // a file of a new name added
    };
    const Case cases[] = {
        {"delete the first", {1}, 0, false},
        {"delete the middle", {2}, 0, false},
        {"delete the last", {3}, 0, false},
        {"delete two", {1, 3}, 0, false},
        {"delete all", {1, 2, 3}, 0, false},
        {"replace the middle", {}, 2, false},
        {"add a new name", {}, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString zip = path(QStringLiteral("z.zip"));
        std::vector<test::CraftedEntry> crafted;
        for (int n = 1; n <= 3; ++n)
            crafted.push_back({"note" + QByteArray::number(n) + ".txt", note(n)});
        ASSERT_TRUE(test::writeAll(zip, test::craftZip(crafted)));
        const QByteArray before = test::readAll(zip);
        // Opened before the session, this descriptor keeps reading the zip's old form even if the
        // change puts a new file under the name.
        UniqueFd old(::open(QFile::encodeName(zip).constData(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(old);
        messages.clear();
        {
            ArchiveSession session(zip);
            std::vector<ArchiveItem> rows;
            ASSERT_TRUE(session.open(SecretBytes(), rows));
            QStringList names;
            for (const int n : c.removed)
                names << QStringLiteral("note%1.txt").arg(n);
            if (!names.isEmpty()) {
                // Removing a list returns one flag per name, and every flag must be true.
                const std::vector<bool> done = session.remove(names, {});
                ASSERT_EQ(std::count(done.begin(), done.end(), true), names.size());
            }
            if (c.replaced != 0) {
                ASSERT_EQ(session.add(makeFile(QStringLiteral("src/note%1.txt").arg(c.replaced), "fresh")),
                          ArchiveSession::AddResult::Added);
            }
            if (c.added) {
                ASSERT_EQ(session.add(makeFile(QStringLiteral("src/note4.txt"), "new")),
                          ArchiveSession::AddResult::Added);
            }
        }
        EXPECT_EQ(messages.ids(), std::vector<int>{});
        QByteArray held(before.size(), '\0');
        // The first before.size() bytes of the old form, read once the session is gone.
        ASSERT_EQ(::pread(old.get(), held.data(), std::size_t(held.size()), 0), before.size());
        if (c.added) {
            // Adding a new name must leave the old form byte for byte.
            EXPECT_EQ(held, before);
        }
        std::vector<int> gone = c.removed;
        if (c.replaced != 0)
            gone.push_back(c.replaced);
        for (const int n : gone) {
            // Neither the lines nor the name of a removed or replaced note may stay in the old
            // form.
            EXPECT_FALSE(held.contains("note-" + QByteArray::number(n) + " line")) << n;
            EXPECT_FALSE(held.contains("note" + QByteArray::number(n) + ".txt")) << n;
        }
        // The zip holds the rest, whole.
        const Entries now = readZip(zip, false);
        for (int n = 1; n <= 3; ++n) {
            const QString name = QStringLiteral("note%1.txt").arg(n);
            if (std::find(c.removed.begin(), c.removed.end(), n) != c.removed.end())
                EXPECT_EQ(now.count(name), 0u) << n;
            else
                EXPECT_EQ(now.at(name), n == c.replaced ? QByteArray("fresh") : note(n)) << n;
        }
        // No temporary named after z.zip stays beside it.
        EXPECT_EQ(besideArchive(zip).filter(QStringLiteral(".z.zip")), QStringList());
        // The descriptor is closed before the zip is removed for the next case.
        old = UniqueFd();
        QFile::remove(zip);
    }
}

// A copy extracted for a program goes again only when no program took it and it is the
// file that was extracted; one a program had, changed or put elsewhere stays.
TEST(OpenedCopyTest, IsWipedOnlyWhenNoProgramTookItAndItIsUnchanged)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case
    {
        const char *name;
        bool programTook;
        std::function<void(const QString &path)> meanwhile;
        OpenedCopy::Outcome outcome;
    };
    const auto edit = [](const QString &path) { ASSERT_TRUE(test::writeAll(path, "edited")); };
    // An editor that saves a new file over the old name, the same bytes in it.
    const auto saveByRename = [](const QString &path) {
        const QString saved = path + QStringLiteral(".new");
        ASSERT_TRUE(test::writeAll(saved, "plain data"));
        ASSERT_EQ(::rename(QFile::encodeName(saved).constData(), QFile::encodeName(path).constData()), 0);
    };
    const Case cases[] = {
        {"no program, untouched", false, {}, OpenedCopy::Outcome::Wiped},
        {"a program took it", true, {}, OpenedCopy::Outcome::Kept},
        {"no program word, but edited", false, edit, OpenedCopy::Outcome::Kept},
        {"saved by a rename", false, saveByRename, OpenedCopy::Outcome::Kept},
        {"moved away", false, [](const QString &path) { ASSERT_TRUE(QFile::remove(path)); }, OpenedCopy::Outcome::Kept},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QStringLiteral("copy.txt"));
        ASSERT_TRUE(test::writeAll(path, "plain data"));
        // The copy takes note of the file as it stands; the case's change comes after.
        const OpenedCopy copy(path);
        if (c.meanwhile)
            c.meanwhile(path);
        // openerEnded is told whether a program took the file.
        EXPECT_EQ(copy.openerEnded(c.programTook), c.outcome);
        // The file still exists only when kept, except in "moved away", where the case itself
        // removed it.
        EXPECT_EQ(QFile::exists(path), c.outcome == OpenedCopy::Outcome::Kept && QString::fromLatin1(c.name) != "moved away");
        QFile::remove(path);
    }
}

// ---- extraction: names only for flushed data, and what a death leaves --------------

// Within a run each file keeps its temporary name until a flush has put its data on the
// disk; the names come at the end (or with a flush of many), never before.
TEST_F(ArchiveSessionTest, ARunGivesEachFileItsNameOnlyOnceItsDataIsFlushed)
{
    const QString zip = path(QStringLiteral("Names.zip"));
    const QStringList names = {QStringLiteral("one.txt"), QStringLiteral("two.txt"), QStringLiteral("three.txt")};
    for (const QString &name : names)
        ASSERT_TRUE(AddToZip(zip, makeFile(QStringLiteral("src/") + name, content(qPrintable(name))), false));
    const QString target = path(QStringLiteral("out/"));
    ASSERT_TRUE(QDir().mkpath(target));
    // Extracted files wait in the target under names of the form "Kry*.tmp".
    const auto temporaries = [&] {
        return QDir(target).entryList({QStringLiteral("Kry*.tmp")}, QDir::Files | QDir::Hidden);
    };
    {
        ExtractionRun run;
        for (qsizetype i = 0; i < names.size(); ++i) {
            // After each extraction no final name exists yet, and there is one more temporary: 1,
            // 2, then 3.
            ASSERT_TRUE(ExtractFromZip(zip, names[i], false, target));
            for (const QString &name : names)
                EXPECT_FALSE(pathExists(target + name)) << name.toStdString();
            EXPECT_EQ(temporaries().size(), i + 1);
        }
        // finish flushes the run, then names all three files at once.
        EXPECT_TRUE(run.finish());
    }
    for (const QString &name : names)
        EXPECT_EQ(test::readAll(target + name), content(qPrintable(name)));
    EXPECT_EQ(temporaries(), QStringList());
    // A run that fails writes no name and leaves no copy.
    QFile::remove(target + names[0]);
    messages.clear();
    {
        ExtractionRun run;
        // Every write fails with ENOSPC, so the extraction fails with that cause.
        setZipWriteFault([](std::uint64_t) { return ENOSPC; });
        EXPECT_FALSE(ExtractFromZip(zip, names[0], false, target));
        setZipWriteFault({});
        // finish still succeeds: the failed file left nothing to name.
        EXPECT_TRUE(run.finish());
    }
    EXPECT_EQ(messages.ids(), std::vector<int>{msg::ExtractFromArchive});
    EXPECT_EQ(messages.causes(), std::vector<int>{ENOSPC});
    EXPECT_FALSE(pathExists(target + names[0]));
    EXPECT_EQ(temporaries(), QStringList());
    // A run whose flush fails gives no file its name, and leaves no copy.
    for (const QString &name : names)
        QFile::remove(target + name);
    messages.clear();
    {
        ExtractionRun run;
        for (const QString &name : names)
            ASSERT_TRUE(ExtractFromZip(zip, name, false, target));
        // The flush at finish fails with EIO; no file of the run gets its name, and the
        // temporaries are removed.
        setZipSyncFault([] { return EIO; });
        EXPECT_FALSE(run.finish());
        setZipSyncFault({});
    }
    EXPECT_EQ(messages.ids(), std::vector<int>{msg::ExtractFromArchive});
    EXPECT_EQ(messages.causes(), std::vector<int>{EIO});
    for (const QString &name : names)
        EXPECT_FALSE(pathExists(target + name)) << name.toStdString();
    EXPECT_EQ(temporaries(), QStringList());
}

// A process that dies while it extracts leaves its copy under a temporary name beside the
// target; the next start wipes it, and only it: a user's file of such a name stays.
TEST_F(ArchiveSessionTest, ACopyAnExtractionLeftWhenItsProcessDiedIsWipedAtTheNextStart)
{
    QByteArray big(3 << 20, Qt::Uninitialized);
    QRandomGenerator(12).fillRange(reinterpret_cast<quint32 *>(big.data()), big.size() / 4);
    // The mark at the start lets the leftover be recognised by its first bytes.
    big.prepend(kMark);
    const QString zip = path(QStringLiteral("Dies.zip"));
    ASSERT_TRUE(AddToZip(zip, makeFile(QStringLiteral("src/big.bin"), big), false));
    const QString target = path(QStringLiteral("out/"));
    ASSERT_TRUE(QDir().mkpath(target));
    // The user's own file that matches "Kry*.tmp"; the sweep at start must leave it.
    const QString users = makeFile(QStringLiteral("out/KryAbCdEf.tmp"), "the user's own " + kMark);
    for (const bool inRun : {false, true}) {
        SCOPED_TRACE(inRun ? "in a run" : "alone");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // One child dies inside an extraction run, the other alone.
            if (inRun)
                beginZipExtraction();
            // The child dies at the first write past offset 0, with part of the data already
            // written.
            setZipWriteFault([](std::uint64_t offset) {
                if (offset > 0)
                    ::raise(SIGKILL);
                return 0;
            });
            (void)ExtractFromZip(zip, QStringLiteral("big.bin"), false, target);
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        QStringList left = QDir(target).entryList({QStringLiteral("Kry*.tmp")}, QDir::Files);
        left.removeAll(QStringLiteral("KryAbCdEf.tmp"));
        // Exactly one temporary was left by the child, beside the user's file.
        ASSERT_EQ(left.size(), 1);
        EXPECT_TRUE(test::readAll(target + left[0]).startsWith(kMark));
        // What a start does.
        WipeTempLeftovers();
        EXPECT_EQ(QDir(target).entryList({QStringLiteral("Kry*.tmp")}, QDir::Files),
                  QStringList{QStringLiteral("KryAbCdEf.tmp")});
        EXPECT_EQ(test::readAll(users), "the user's own " + kMark);
        EXPECT_FALSE(pathExists(target + QStringLiteral("big.bin")));
    }
    // Nothing of the records stays once swept.
    EXPECT_EQ(QDir(tempFolder()).entryList({QStringLiteral("records.*")}, QDir::Files | QDir::Hidden), QStringList());
}
