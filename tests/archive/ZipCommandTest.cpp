// The command records the four zip operations build, checked through a recording fake
// engine, and the small rules they rest on (quoting, folder part, "Saved" figure).

#include "archive/ZipAdapter.h"
#include "resources/Strings.h"
#include "platform/Settings.h"
#include "tests/support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace kryzel;

namespace {

// Turns a C string from an engine record into comparable text; a null pointer becomes the marker
// "<null>", so tests can tell an unset field apart from an empty string.
std::string text(const char *p)
{
    return p ? std::string(p) : std::string("<null>");
}

// One call as the engine saw it, texts copied at call time.
struct UnzipCall
{
    std::int32_t structSize, function, decryptFlag;
    std::int64_t index;
    std::string zipFile, fileSpec, destination, password;
    bool hasZipInfo;
};

struct ZipCall
{
    std::int32_t structSize, function, compressionLevel, encryptFlag;
    std::string zipFile, itemList, password;
};

// Stands in for the zip engine through setZipEngine: it records each record it is handed and
// answers from the public fields below, which each test sets before calling the operation under
// test.
class RecordingEngine
{
public:
    RecordingEngine()
    {
        ZipEngineCalls calls;
        // The unzip hook records the call first, so failed calls still appear in unzipCalls; only
        // the count and entry-information operations look at entries, and every other unzip
        // operation returns result.
        calls.dunzip = [this](UNZIPCMDSTRUCT *c) {
            unzipCalls.push_back({c->structSize, c->function, c->decryptFlag, c->index,
                                  text(c->zipFile), text(c->fileSpec), text(c->destination),
                                  text(c->password), c->zipInfo != nullptr});
            if (c->function == UnzipCountEntries) {
                if (countResult != ZipResult::Ok)
                    return countResult;
                // The count comes from entries, so a test sets up an archive of n entries just by
                // filling entries with n records.
                c->returnCount = std::int64_t(entries.size());
                return ZipResult::Ok;
            }
            if (c->function == UnzipEntryInfo) {
                // An index outside entries, or the one named by failAtIndex, answers NoEntry; the
                // default -2 is already refused by the negative check, so by default no valid
                // index fails.
                if (c->index == failAtIndex || c->index < 0
                    || c->index >= std::int64_t(entries.size()))
                    return ZipResult::NoEntry;
                *c->zipInfo = entries[std::size_t(c->index)];
                return ZipResult::Ok;
            }
            return result;
        };
        calls.dzip = [this](ZIPCMDSTRUCT *c) {
            zipCalls.push_back({c->structSize, c->function, c->compressionLevel, c->encryptFlag, text(c->zipFile),
                                text(c->itemList), text(c->password)});
            return result;
        };
        setZipEngine(calls);
    }
    // Installs an empty ZipEngineCalls so that no hook keeps a pointer to this destroyed object
    // for later tests.
    ~RecordingEngine() { setZipEngine(ZipEngineCalls()); }

    // Builds one entry for entries with the given sizes; every entry gets the same timestamp text,
    // which the listing test reads back unchanged.
    static ZIPINFO info(const char *name, std::uint64_t size, std::uint64_t compressed)
    {
        ZIPINFO i;
        i.fileName = name;
        i.uncompressedSize = size;
        i.compressedSize = compressed;
        std::strcpy(i.dateTime, "06/15/21 10:20:30");
        return i;
    }

    std::vector<UnzipCall> unzipCalls;
    std::vector<ZipCall> zipCalls;
    std::vector<ZIPINFO> entries;
    ZipResult countResult = ZipResult::Ok;
    std::int64_t failAtIndex = -2;
    ZipResult result = ZipResult::Ok;
};

// Each test gets a fresh temporary home, a message recorder and the recording engine, with the zip
// password setting set to a known text and restored in TearDown.
class ZipCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        savedPassword = settings().ZipPassword;
        settings().ZipPassword = QStringLiteral("record password");
        // The folder name holds a blank on purpose, so every full path under it needs quoting when
        // handed over as an item.
        folder = home.path() + QStringLiteral("dir with blank/");
        ASSERT_TRUE(QDir().mkpath(folder));
        zipPath = folder + QStringLiteral("my archive.zip");
        // The archive path in the byte form that QFile::encodeName gives, which is what every
        // record's zipFile must hold.
        zipBytes = QFile::encodeName(zipPath).toStdString();
    }
    void TearDown() override { settings().ZipPassword = savedPassword; }

    test::TestHome home;
    test::MessageRecorder messages;
    RecordingEngine fake;
    QString savedPassword;
    QString folder;
    QString zipPath;
    std::string zipBytes;
};

TEST_F(ZipCommandTest, InitRecordsHoldTheFixedValuesFlagAndPassword)
{
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted);
        UNZIPCMDSTRUCT u;
        u.function = 99;
        u.returnCount = 5;
        // The record starts filled with junk values (function 99, returnCount 5), so each expected
        // value proves that InitUnzipCommand sets that field itself.
        InitUnzipCommand(u, encrypted);
        EXPECT_EQ(u.structSize, 142);
        EXPECT_EQ(u.function, 0);
        EXPECT_EQ(u.zipFile, nullptr);
        EXPECT_EQ(u.zipInfo, nullptr);
        EXPECT_EQ(u.fileSpec, nullptr);
        EXPECT_EQ(u.index, -1);
        EXPECT_EQ(u.destination, nullptr);
        EXPECT_EQ(u.returnCount, 0);
        EXPECT_EQ(u.decryptFlag, encrypted ? 1 : 0);
        EXPECT_EQ(text(u.password), encrypted ? "record password" : "<null>");

        ZIPCMDSTRUCT z;
        z.itemList = "x";
        InitZipCommand(z, encrypted);
        EXPECT_EQ(z.structSize, 188);
        EXPECT_EQ(z.function, 6);
        EXPECT_EQ(z.zipFile, nullptr);
        EXPECT_EQ(z.itemList, nullptr);
        EXPECT_EQ(z.compressionLevel, 9);
        EXPECT_EQ(z.encryptFlag, encrypted ? 1 : 0);
        EXPECT_EQ(text(z.password), encrypted ? "record password" : "<null>");
    }
}

// The setting is read at each init call and not cached: a change between two InitUnzipCommand
// calls shows up in the second record.
TEST_F(ZipCommandTest, PasswordFollowsTheSettingAsWindows1252Bytes)
{
    settings().ZipPassword = QStringLiteral("caf\u00e9 \u20ac");
    UNZIPCMDSTRUCT u;
    InitUnzipCommand(u, true);
    // In Windows-1252, é becomes the single byte 0xE9 and the euro sign the single byte 0x80, so
    // the five characters "café €" become five bytes.
    EXPECT_EQ(text(u.password), std::string("caf\xe9 \x80"));
    settings().ZipPassword = defaultZipPassword();
    InitUnzipCommand(u, true);
    EXPECT_EQ(std::strlen(u.password), 54u);
}

// The result vector starts with two stale rows; ending with exactly three shows that listing
// replaces the old contents rather than adding to them.
TEST_F(ZipCommandTest, ListingCountsThenAsksForEachEntryWithOneRecord)
{
    fake.entries = {RecordingEngine::info("a.txt", 1000, 250),
                    RecordingEngine::info("b c.txt", 100, 120),
                    RecordingEngine::info("empty", 0, 0)};
    std::vector<ArchiveItem> rows(2);
    EXPECT_TRUE(ListArchive(zipPath, rows, true));
    EXPECT_TRUE(messages.ids().empty());

    // One count call plus one entry-information call per entry: 1 + 3 = 4 calls, with indexes 0, 1
    // and 2 in order.
    ASSERT_EQ(fake.unzipCalls.size(), 4u);
    EXPECT_EQ(fake.unzipCalls[0].function, 1);
    for (std::size_t i = 0; i < fake.unzipCalls.size(); ++i) {
        const UnzipCall &c = fake.unzipCalls[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(c.structSize, 142);
        EXPECT_EQ(c.zipFile, zipBytes);     // absolute and never quoted
        EXPECT_EQ(c.decryptFlag, 1);
        EXPECT_EQ(c.password, "record password");
        if (i > 0) {
            EXPECT_EQ(c.function, 2);
            EXPECT_EQ(c.index, std::int64_t(i - 1));
            EXPECT_TRUE(c.hasZipInfo);
        }
    }

    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Name, QStringLiteral("a.txt"));
    EXPECT_EQ(rows[0].TimeStamp, QStringLiteral("06/15/21 10:20:30"));
    EXPECT_EQ(rows[0].Uncompressed, QStringLiteral("1000"));
    EXPECT_EQ(rows[0].Compressed, QStringLiteral("250"));
    // Saved is 100 minus compressed times 100 over uncompressed: 1000 and 250 give 100 - 25 = 75,
    // and 100 and 120 give 100 - 120 = -20.
    EXPECT_EQ(rows[0].Saved, QStringLiteral("75%"));
    EXPECT_TRUE(rows[0].HasSaved);
    EXPECT_EQ(rows[1].Saved, QStringLiteral("-20%"));
    // An entry with a zero size has no Saved figure: HasSaved is false and the text stays empty,
    // while the sizes are still shown.
    EXPECT_FALSE(rows[2].HasSaved);
    EXPECT_TRUE(rows[2].Saved.isEmpty());
    EXPECT_EQ(rows[2].Uncompressed, QStringLiteral("0"));
}

// Three failure paths, all run in one test, so each step depends on the state the step before it
// left behind.
TEST_F(ZipCommandTest, ListingFailuresKeepRowsOrStopWithThoseRead)
{
    ArchiveItem kept;
    kept.Name = QStringLiteral("kept");

    // The count fails: 1160, the rows stay, failure.
    fake.countResult = ZipResult::NotAZip;
    std::vector<ArchiveItem> rows{kept};
    EXPECT_FALSE(ListArchive(zipPath, rows, false));
    EXPECT_EQ(messages.ids(), std::vector<int>{1160});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Name, QStringLiteral("kept"));

    // One entry's information fails after another was read: 1163, that row stays,
    // the listing stops and counts as done.
    messages.clear();
    fake.unzipCalls.clear();
    fake.countResult = ZipResult::Ok;
    fake.entries = {RecordingEngine::info("one", 1, 1), RecordingEngine::info("two", 1, 1),
                    RecordingEngine::info("three", 1, 1)};
    fake.failAtIndex = 1;
    // Calls go count, index 0 (read), index 1 (fails), and then stop, which is why exactly three
    // calls are recorded; the "kept" row from the first step is replaced by "one".
    EXPECT_TRUE(ListArchive(zipPath, rows, false));
    EXPECT_EQ(messages.ids(), std::vector<int>{1163});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Name, QStringLiteral("one"));
    EXPECT_EQ(fake.unzipCalls.size(), 3u);

    // No entries: the list is emptied without a message.
    messages.clear();
    // The count succeeds with zero entries, so the old row is cleared and the listing still
    // reports success.
    fake.entries.clear();
    EXPECT_TRUE(ListArchive(zipPath, rows, false));
    EXPECT_TRUE(messages.ids().empty());
    EXPECT_TRUE(rows.empty());
}

// Adding hands over the full path, deleting hands over the bare entry name; both go through the
// same quoting rule, which wraps a name in quotes only when it contains a blank.
TEST_F(ZipCommandTest, AddAndDeleteHandOverTheItemQuotedOnlyWithABlank)
{
    struct Case
    {
        const char *item;
        const char *handed;
    };
    const Case cases[] = {
        {"plain.txt", "plain.txt"},
        {"two words.txt", "\"two words.txt\""},
        {"\"quoted\"", "\"quoted\""},
        {"caf\u00e9 \u20ac.txt", "\"caf\u00e9 \u20ac.txt\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        for (bool encrypted : {false, true}) {
            fake.zipCalls.clear();
            const QString name = QString::fromUtf8(c.item);
            EXPECT_TRUE(AddToZip(zipPath, folder + name, encrypted));
            EXPECT_TRUE(DeleteFromZip(zipPath, name, encrypted));
            ASSERT_EQ(fake.zipCalls.size(), 2u);
            const ZipCall &add = fake.zipCalls[0];
            const ZipCall &del = fake.zipCalls[1];
            // The folder holds a blank, so the whole path goes in quotes.
            const std::string handedPath =
                "\"" + QFile::encodeName(folder + name).toStdString() + "\"";
            EXPECT_EQ(add.function, 4);
            EXPECT_EQ(add.structSize, 188);
            EXPECT_EQ(add.zipFile, zipBytes);
            EXPECT_EQ(add.itemList, handedPath);
            EXPECT_EQ(add.compressionLevel, 9);
            EXPECT_EQ(add.encryptFlag, encrypted ? 1 : 0);
            EXPECT_EQ(add.password, encrypted ? "record password" : "<null>");
            // Deletion uses operation 2 with encryptFlag 0, yet it still carries the password when
            // encrypted is true, so an encrypted archive can still be opened.
            EXPECT_EQ(del.function, 2);
            EXPECT_EQ(del.zipFile, zipBytes);
            EXPECT_EQ(del.itemList, c.handed);
            EXPECT_EQ(del.encryptFlag, 0);      // deleting never encrypts
            EXPECT_EQ(del.password, encrypted ? "record password" : "<null>");
        }
    }
    // A path without a blank goes as it stands.
    fake.zipCalls.clear();
    // This path has no blank anywhere, so it must reach the engine unquoted, as the later check on
    // the item list shows.
    const QString plainPath = home.path() + QStringLiteral("plain/a.txt");
    EXPECT_TRUE(AddToZip(zipPath, plainPath, false));
    ASSERT_EQ(fake.zipCalls.size(), 1u);
    EXPECT_EQ(fake.zipCalls[0].itemList, QFile::encodeName(plainPath).toStdString());
    EXPECT_TRUE(messages.ids().empty());
}

// Without a target folder, extraction writes to the archive's own folder; a given folder is handed
// over with a trailing slash added.
TEST_F(ZipCommandTest, ExtractionTargetsTheZipFolderOrTheGivenOne)
{
    EXPECT_TRUE(ExtractFromZip(zipPath, QStringLiteral("a b.txt"), true));
    const QString other = home.path() + QStringLiteral("other");
    ASSERT_TRUE(QDir().mkpath(other));
    EXPECT_TRUE(ExtractFromZip(zipPath, QStringLiteral("a.txt"), false, other));
    ASSERT_EQ(fake.unzipCalls.size(), 2u);
    const UnzipCall &first = fake.unzipCalls[0];
    EXPECT_EQ(first.function, 8);
    EXPECT_EQ(first.zipFile, zipBytes);
    EXPECT_EQ(first.fileSpec, "\"a b.txt\"");
    // folder already ends in '/', so the default destination equals ArchiveFolder(zipPath) in
    // encoded bytes.
    EXPECT_EQ(first.destination, QFile::encodeName(folder).toStdString());
    EXPECT_EQ(first.decryptFlag, 1);
    EXPECT_EQ(first.password, "record password");
    const UnzipCall &second = fake.unzipCalls[1];
    EXPECT_EQ(second.fileSpec, "a.txt");
    EXPECT_EQ(second.destination, QFile::encodeName(other + QLatin1Char('/')).toStdString());
    EXPECT_EQ(second.decryptFlag, 0);
    EXPECT_EQ(second.password, "<null>");
}

// One failing engine result is shared by all three calls, and the recorder shows a different
// message for each operation, in the order add, extract, delete.
TEST_F(ZipCommandTest, EngineFailuresShowEachOperationsMessage)
{
    fake.result = ZipResult::WriteZip;
    EXPECT_FALSE(AddToZip(zipPath, folder + QStringLiteral("x"), false));
    EXPECT_FALSE(ExtractFromZip(zipPath, QStringLiteral("x"), false));
    EXPECT_FALSE(DeleteFromZip(zipPath, QStringLiteral("x"), false));
    EXPECT_EQ(messages.ids(), (std::vector<int>{1166, 1169, 1172}));
}

// The paths cover a folder that does not exist, an empty path, and a folder part that is an
// ordinary file, which is created before the loop runs.
TEST_F(ZipCommandTest, UnusableFolderShows1157AndNeverCallsTheEngine)
{
    const QString paths[] = {home.path() + QStringLiteral("missing/a.zip"),
                             QString(),
                             home.file(QStringLiteral("plainfile/a.zip"))};
    ASSERT_TRUE(test::writeAll(home.file(QStringLiteral("plainfile")), "x"));
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        messages.clear();
        ArchiveItem kept;
        kept.Name = QStringLiteral("kept");
        std::vector<ArchiveItem> rows{kept};
        EXPECT_FALSE(ListArchive(path, rows, false));
        EXPECT_FALSE(AddToZip(path, folder + QStringLiteral("x"), false));
        EXPECT_FALSE(ExtractFromZip(path, QStringLiteral("x"), false));
        EXPECT_FALSE(DeleteFromZip(path, QStringLiteral("x"), true));
        // Each of the four operations shows 1157 once and returns false, and the listing leaves
        // the caller's rows untouched.
        EXPECT_EQ(messages.ids(), (std::vector<int>{1157, 1157, 1157, 1157}));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].Name, QStringLiteral("kept"));
    }
    messages.clear();
    // An extraction target folder that does not exist is refused the same way, even though the
    // archive's own folder is valid.
    EXPECT_FALSE(ExtractFromZip(zipPath, QStringLiteral("x"), false, home.path() + QStringLiteral("nope")));
    EXPECT_EQ(messages.ids(), std::vector<int>{1157});
    EXPECT_TRUE(fake.unzipCalls.empty());
    EXPECT_TRUE(fake.zipCalls.empty());
}

// The operations run against the recording engine, and their results are ignored; only the
// process-wide current folder is compared before and after.
TEST_F(ZipCommandTest, OperationsLeaveTheCurrentFolderAlone)
{
    const QString before = QDir::currentPath();
    std::vector<ArchiveItem> rows;
    (void)ListArchive(zipPath, rows, false);
    (void)AddToZip(zipPath, folder + QStringLiteral("x"), false);
    (void)ExtractFromZip(zipPath, QStringLiteral("x"), false);
    (void)DeleteFromZip(zipPath, QStringLiteral("x"), false);
    EXPECT_EQ(QDir::currentPath(), before);
}

// A plain test with no fixture: SavedText is a pure function of the two sizes.
TEST(ZipRules, SavedFigure)
{
    struct Case
    {
        quint64 uncompressed, compressed;
        const char *saved;
    };
    const quint64 max = std::numeric_limits<quint64>::max();
    // The percentage is truncated toward zero, not rounded: 3 and 1 give 100 - 33.33 = 66.67,
    // shown as 66; either size being zero gives an empty text.
    const Case cases[] = {
        {1000, 250, "75%"},
        {3, 1, "66%"},
        {100, 120, "-20%"},
        {20, 11, "44%"},        // 100 - 0.55 * 100 is just below 45 in double precision
        {1, 1, "0%"},
        {200, 201, "0%"},       // -0.5 truncates to 0, not "-0"
        {0, 5, ""},
        {5, 0, ""},
        {0, 0, ""},
        {5368709120ull, 11, "99%"},
        {1, 3, "-200%"},
        {1, max, "-1844674407370955161600%"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.uncompressed << " " << c.compressed);
        EXPECT_EQ(SavedText(c.uncompressed, c.compressed).toStdString(), c.saved);
    }
}

// For each name, quoting and then unquoting with zipUnquoteItem must give back the original bytes,
// including names that already contain quote characters.
TEST(ZipRules, QuotingRoundTripsEveryName)
{
    const char *names[] = {"a", "a b", "\"x\"", "\"a b\"", "\"a b", "a b\"", " ", "\"",
                           "\"\"", "\" \"", "", "  two  blanks  ", "caf\u00e9 \u20ac"};
    for (const char *n : names) {
        SCOPED_TRACE(n);
        const QString name = QString::fromUtf8(n);
        const std::string handed = QuoteZipItem(name).toUtf8().toStdString();
        EXPECT_EQ(zipUnquoteItem(handed), std::string(n));
        // A name counts as quoted when its handed form starts with a quote and differs from the
        // input; this must hold exactly when the name contains a blank, so "\"x\"" passes through
        // unchanged.
        EXPECT_EQ(handed.front() == '"' && handed != n, name.contains(QLatin1Char(' ')));
    }
}

// A name is refused when it is empty, starts with '/' or '\\', or has ".." as a whole path part
// with either separator; ".." inside a longer part, as in "a..b" or "..x", is allowed.
TEST(ZipRules, EntryNamesThatLeaveTheTargetAreUnsafe)
{
    const std::pair<const char *, bool> cases[] = {
        {"ok.txt", true},     {"sub/ok.txt", true},  {"a..b", true},     {"..x", true},
        {"dir/", true},       {"a\\b.txt", true},     {"", false},        {"..", false},
        {"../x", false},      {"/abs/x", false},     {"a/../../x", false}, {"a/..", false},
        {"..\\x", false},     {"\\abs", false},      {"a\\..\\..\\x", false},
    };
    for (const auto &[name, safe] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(zipEntryNameIsSafe(name), safe);
    }
}

// The folder part keeps its trailing slash, so it can be joined directly with a file name; a name
// with no slash gives an empty string.
TEST(ZipRules, ArchiveFolderIsThePathUpToTheLastSlash)
{
    EXPECT_EQ(ArchiveFolder(QStringLiteral("/tmp/kryzel-0/Kry1.tmp")), QStringLiteral("/tmp/kryzel-0/"));
    EXPECT_EQ(ArchiveFolder(QStringLiteral("/a.zip")), QStringLiteral("/"));
    EXPECT_EQ(ArchiveFolder(QStringLiteral("a.zip")), QString());
    EXPECT_EQ(ArchiveFolder(QStringLiteral("/x y/z/")), QStringLiteral("/x y/z/"));
}

} // namespace

namespace {

// Without a fixture no recording engine is installed, so these records reach dunzip and dzip
// themselves, which must turn down each malformed record without doing any work.
TEST(ZipEngineRecords, MalformedRecordsAreRefused)
{
    EXPECT_NE(dunzip(nullptr), ZipResult::Ok);
    EXPECT_NE(dzip(nullptr), ZipResult::Ok);
    UNZIPCMDSTRUCT u;
    InitUnzipCommand(u, false);
    u.function = UnzipCountEntries;
    EXPECT_NE(dunzip(&u), ZipResult::Ok);       // no zip path
    u.zipFile = "/nonexistent/a.zip";
    u.structSize = 141;
    EXPECT_NE(dunzip(&u), ZipResult::Ok);       // a record of another size
    // Put back the expected size so that the next refusal can only come from the unknown operation
    // number.
    u.structSize = UnzipCommandSize;
    u.function = 3;
    EXPECT_NE(dunzip(&u), ZipResult::Ok);       // no such operation
    u.function = UnzipEntryInfo;
    EXPECT_NE(dunzip(&u), ZipResult::Ok);       // no ZIPINFO to fill

    ZIPCMDSTRUCT z;
    InitZipCommand(z, true);
    z.zipFile = "/nonexistent/a.zip";
    EXPECT_NE(dzip(&z), ZipResult::Ok);         // operation 6 never reaches the engine's work
    // From here each record changes one field at a time, so each refusal can be traced to that
    // field.
    z.function = ZipAddFile;
    EXPECT_NE(dzip(&z), ZipResult::Ok);         // no item
    z.structSize = 187;
    z.itemList = "/etc/hostname";
    EXPECT_NE(dzip(&z), ZipResult::Ok);
}

} // namespace
