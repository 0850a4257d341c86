/*
 * Google Test cases for KeyRingStore, the encrypted key ring file, and for the key text and secret
 * text helpers it relies on. A fixture gives each test a fresh TestHome with a KeyRing folder and
 * a store over KeyRing/Kryzel.db. It also records the messages shown and the keyring events
 * logged, so tests check both the returned status and what the user would be told. The helper
 * methods call the store with the fixture password and expect Done; add finds the new row by
 * comparing listings taken before and after. Tests that need a ring made outside the program drive
 * the sqlcipher shell, and skip the test or the case when it is absent.
 */
#include "keys/CdbKit.h"
#include "keys/KeyRingStore.h"
#include "keys/KeyText.h"
#include "platform/Paths.h"
#include "platform/SecretText.h"
#include "resources/Strings.h"
#include "tests/keys/KeyRingTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <limits>
#include <map>

#include <gtest/gtest.h>

using namespace kryzel;
using namespace kryzel::test;
using namespace kryzel::keytest;
using Ids = std::vector<int>;

namespace {

// The one password the fixture helpers use; the shell calls pass the same text as "ring pass", so
// both sides open the same rings.
const SecretText kPassword(u"ring pass");

// The length is passed explicitly, so zero bytes and high bytes inside the array are copied as
// they are.
SecretBytes bytesOf(const QByteArray &data)
{
    return SecretBytes(reinterpret_cast<const unsigned char *>(data.constData()), std::size_t(data.size()));
}

// Inverse of bytesOf, so keys taken from the store can be compared with QByteArray literals.
QByteArray toArray(const SecretBytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

mode_t modeOf(const QString &path)
{
    // The mask 07777 drops the file-type bits of st_mode and keeps only permission bits; a failed
    // stat gives 0, so a path that does not exist never matches an expected mode such as 0600.
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class KeyRingStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // Only the folder is made here; WithoutItsFolderCreationFailsWith1100 shows the store does
        // not create a missing folder, only the file inside it.
        ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("KeyRing"))));
        path = home.file(QStringLiteral("KeyRing/Kryzel.db"));
        store = std::make_unique<KeyRingStore>(path);
    }

    // EXPECT rather than ASSERT, because gtest allows ASSERT only in functions returning void; a
    // failed open is recorded and the test goes on with whatever rows the call left.
    KeyRingRows open(const SecretText &password = kPassword)
    {
        KeyRingRows rows;
        EXPECT_EQ(store->OpenKeyRing(password, &rows, {}), KeyRingStatus::Done);
        return rows;
    }

    // ListKeyRing reads a ring that already exists; tests call it after each change to see the
    // current rows.
    KeyRingRows list(const SecretText &password = kPassword)
    {
        KeyRingRows rows;
        EXPECT_EQ(store->ListKeyRing(password, &rows, {}), KeyRingStatus::Done);
        return rows;
    }

    // The new row's place; -1 when none was added.
    std::int64_t add(const QString &description, const QByteArray &key)
    {
        // The new row is the first listed row whose place matches no earlier row; before {1, 2}
        // and after {1, 2, 3} gives 3.
        const KeyRingRows before = list();
        EXPECT_EQ(store->AddKey(kPassword, description, bytesOf(key), {}), KeyRingStatus::Done);
        for (const KeyRingRow &row : list()) {
            bool known = false;
            for (const KeyRingRow &old : before)
                known = known || old.place == row.place;
            if (!known)
                return row.place;
        }
        return -1;
    }

    // The place of the one listed row with the identifier; -1 when there is no such row.
    std::int64_t placeOf(const QString &id)
    {
        // When several rows match, the check below fails and the place of the last match is
        // returned.
        std::int64_t place = -1;
        int found = 0;
        for (const KeyRingRow &row : list()) {
            if (row.id == id) {
                place = row.place;
                ++found;
            }
        }
        // Identifiers must be unique among listed rows, or the place found would be ambiguous; the
        // identifier is streamed to name the failure.
        EXPECT_LE(found, 1) << id.toStdString();
        return place;
    }

    // Callers pass NoKey or Failed where taking must fail; the bytes returned are whatever TakeKey
    // left in key, and the place is streamed on a mismatch.
    QByteArray take(std::int64_t place, KeyTaken expected = KeyTaken::Key)
    {
        SecretBytes key;
        EXPECT_EQ(store->TakeKey(kPassword, place, &key), expected) << place;
        return toArray(key);
    }

    TestHome home;
    // Ids of messages shown to the user; tests compare the whole list, so each failure must be
    // told exactly once and successes not at all.
    MessageRecorder messages;
    // Logged events, read per category; the keyring category holds entries such as "created",
    // "listed 0" and "removed".
    EventLogCapture events;
    QString path;
    std::unique_ptr<KeyRingStore> store;
};

TEST_F(KeyRingStoreTest, FirstUseCreatesAPrivateEmptyKeyRingWithTheProgressOfBothSteps)
{
    std::vector<int> progress;
    // Starts with a stale row, so the empty result shows that OpenKeyRing clears its output before
    // filling it.
    KeyRingRows rows{{QStringLiteral("stale"), QString()}};
    ASSERT_EQ(store->OpenKeyRing(kPassword, &rows, [&](int p) { progress.push_back(p); }), KeyRingStatus::Done);
    EXPECT_TRUE(rows.empty());
    // Two runs of progress, seven steps then eight, matching k*100/7 and k*100/8 truncated; for k
    // = 3 that is 42.86 to 42 and 37.5 to 37. The events below call these creation and listing.
    EXPECT_EQ(progress, (std::vector<int>{14, 28, 42, 57, 71, 85, 100, 12, 25, 37, 50, 62, 75, 87, 100}));
    // The new file may be read and written by its owner only.
    EXPECT_EQ(modeOf(path), mode_t(0600));
    EXPECT_TRUE(messages.ids().empty());
    EXPECT_EQ(events.events(QStringLiteral("keyring")), (QStringList{QStringLiteral("created"), QStringLiteral("listed 0")}));

    // An existing file is listed, not created again.
    progress.clear();
    ASSERT_EQ(store->OpenKeyRing(kPassword, &rows, [&](int p) { progress.push_back(p); }), KeyRingStatus::Done);
    // Only the eight-step run repeats, because the file now exists.
    EXPECT_EQ(progress, (std::vector<int>{12, 25, 37, 50, 62, 75, 87, 100}));
}

TEST_F(KeyRingStoreTest, EmptyPasswordOpensNothing)
{
    KeyRingRows rows;
    // An empty password fails before any file is made, and no message is shown.
    EXPECT_EQ(store->OpenKeyRing(SecretText(), &rows, {}), KeyRingStatus::Failed);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(messages.ids().empty());
}

TEST_F(KeyRingStoreTest, KeysRoundTripExactly)
{
    open();
    // The 128 bytes 0x80 to 0xFF, split below into keys of 56, 56 and 16 bytes.
    QByteArray high;
    for (int b = 0x80; b <= 0xFF; ++b)
        high.append(char(b));
    // The case with quotes, semicolon and comment marks checks that a description and key which
    // read like SQL come back unchanged; the last case mixes non-ASCII description text with a
    // 56-byte key.
    const std::vector<std::pair<QString, QByteArray>> cases = {
        {QStringLiteral("three"), "abc"},
        {QStringLiteral("every high byte, first part"), high.left(56)},
        {QStringLiteral("every high byte, second part"), high.mid(56, 56)},
        {QStringLiteral("every high byte, rest"), high.mid(112)},
        {QStringLiteral("quote ' and \" and ; -- in it"), "'); DROP TABLE Keys; --"},
        {QString::fromUtf8("Gr\u00fc\u00dfe \u4e2d\u6587"), QByteArray(56, 'k')},
    };
    for (const auto &[description, key] : cases) {
        const std::int64_t place = add(description, key);
        ASSERT_GE(place, 0) << description.toStdString();
        EXPECT_EQ(take(place), key) << description.toStdString();
        // For rows the program adds, the listed identifier is the place written in decimal.
        bool listed = false;
        for (const KeyRingRow &row : list())
            listed = listed
                     || (row.place == place && row.id == QString::number(place) && row.description == description);
        EXPECT_TRUE(listed) << description.toStdString();
    }
    // One row per case: none lost and none doubled.
    EXPECT_EQ(list().size(), cases.size());
    EXPECT_TRUE(messages.ids().empty());
}

TEST_F(KeyRingStoreTest, EditChangesTheRowAndCancelLeavesIt)
{
    open();
    // A first byte above 0x7F checks that the editor sees the stored key as its original bytes.
    const std::int64_t id = add(QStringLiteral("before"), "\x80old");
    QString shownDescription;
    QByteArray shownKey;
    std::vector<int> progress;
    // The editor receives the current description and key, may change both, and returns true to
    // save them.
    const auto status = store->EditKey(
        kPassword, id,
        [&](QString *description, SecretBytes *key) {
            shownDescription = *description;
            shownKey = toArray(*key);
            *description = QStringLiteral("after");
            *key = bytesOf("\xffnew");
            return true;
        },
        [&](int p) { progress.push_back(p); });
    EXPECT_EQ(status, KeyRingStatus::Done);
    EXPECT_EQ(shownDescription, QStringLiteral("before"));
    EXPECT_EQ(shownKey, QByteArray("\x80old"));
    // Thirteen values from 25 in steps of 6.25, truncated (k*100/16 for k = 4..16, e.g. 31.25 to
    // 31), then nine values k*100/9, e.g. 11.1 to 11.
    EXPECT_EQ(progress, (std::vector<int>{25, 31, 37, 43, 50, 56, 62, 68, 75, 81, 87, 93, 100, 11, 22, 33, 44, 55, 66,
                                          77, 88, 100}));
    EXPECT_EQ(take(id), QByteArray("\xffnew"));
    ASSERT_EQ(list().size(), 1u);
    EXPECT_EQ(list()[0].description, QStringLiteral("after"));

    // An editor returning false gives Cancelled; the stored key stays as it was and no message is
    // shown.
    EXPECT_EQ(store->EditKey(kPassword, id, [](QString *, SecretBytes *) { return false; }, {}),
              KeyRingStatus::Cancelled);
    EXPECT_EQ(take(id), QByteArray("\xffnew"));
    EXPECT_TRUE(messages.ids().empty());

    // A row that is not there: the fetch fails, a kit failure.
    EXPECT_EQ(store->EditKey(kPassword, 999, [](QString *, SecretBytes *) { return true; }, {}),
              KeyRingStatus::Failed);
    // Only the failed edit shows a message; the successful edit and the cancel showed none.
    EXPECT_EQ(messages.ids(), Ids({msg::EditKey}));
}

TEST_F(KeyRingStoreTest, RemoveDeletesOnlyThatRowAndCompacts)
{
    open();
    const std::int64_t first = add(QStringLiteral("first"), "one");
    const std::int64_t second = add(QStringLiteral("second"), "two");
    EXPECT_EQ(store->RemoveKey(kPassword, first), KeyRingStatus::Done);
    const KeyRingRows rows = list();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].place, second);
    // Taking the removed place gives NoKey and shows ReadDatabase, the only message, so the
    // successful removal itself showed none.
    take(first, KeyTaken::NoKey);
    EXPECT_EQ(messages.ids(), Ids({msg::ReadDatabase}));
    messages.clear();
    // Compacted: no free page is left to hold the removed key.
    if (haveSqlcipherShell()) {
        // freelist_count is the SQLite count of unused pages; 0 means the removed row's page was
        // given back and not kept in the file.
        EXPECT_EQ(sqlcipherShell(path, "ring pass", "PRAGMA freelist_count;").trimmed(), QByteArray("0"));
    }

    // Places that hold no row delete nothing.
    for (const std::int64_t place :
         {first, std::int64_t(0), std::int64_t(-1), std::numeric_limits<std::int64_t>::max()}) {
        messages.clear();
        EXPECT_EQ(store->RemoveKey(kPassword, place), KeyRingStatus::Failed) << place;
        EXPECT_EQ(messages.ids(), Ids({msg::RemoveKey}));
        take(place, KeyTaken::NoKey);
    }
    EXPECT_EQ(list().size(), 1u);
    // Failed removals log no "removed" event; only the one real removal does.
    EXPECT_EQ(events.events(QStringLiteral("keyring")).count(QStringLiteral("removed")), 1);
}

TEST_F(KeyRingStoreTest, WrongPasswordGives1112AndLeavesTheFileAsItWas)
{
    open();
    add(QStringLiteral("mine"), "key");
    const QByteArray before = readAll(path);
    messages.clear();
    KeyRingRows rows;
    // Differs from the right password only in the case of its last letter.
    EXPECT_EQ(store->OpenKeyRing(SecretText(u"ring pasS"), &rows, {}), KeyRingStatus::Failed);
    EXPECT_EQ(messages.ids(), Ids({msg::OpenDatabase}));
    EXPECT_TRUE(rows.empty());
    // The file keeps every byte, and no rollback journal is left beside it.
    EXPECT_EQ(readAll(path), before);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-journal")));
    EXPECT_EQ(events.events(QStringLiteral("keyring")).last(), QStringLiteral("failed 1112"));

    // Every other operation fails too and writes nothing.
    SecretBytes key;
    // Taking, adding and removing with another wrong password all fail, and the file is still
    // unchanged.
    EXPECT_EQ(store->TakeKey(SecretText(u"x"), 1, &key), KeyTaken::Failed);
    EXPECT_EQ(store->AddKey(SecretText(u"x"), QStringLiteral("d"), bytesOf("k"), {}), KeyRingStatus::Failed);
    EXPECT_EQ(store->RemoveKey(SecretText(u"x"), 1), KeyRingStatus::Failed);
    EXPECT_EQ(readAll(path), before);
}

TEST_F(KeyRingStoreTest, FilesThatAreNoKeyRingGive1112AndStayUntouched)
{
    // A real key ring to cut short, at a page boundary and inside a page.
    open();
    // Six rows with 900-character descriptions make the file larger than 4096 bytes, checked
    // below, so the cuts fall beyond the first page.
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(store->AddKey(kPassword, QString(900, QChar(u'a' + i)), bytesOf(QByteArray(56, char('a' + i))), {}),
                  KeyRingStatus::Done);
    const QByteArray whole = readAll(path);
    ASSERT_GT(whole.size(), 4096);
    QByteArray random(8192, '\0');
    for (int i = 0; i < random.size(); ++i)
        random[i] = char((i * 2654435761u) >> 13);
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"random bytes", random},
        {"empty", QByteArray()},
        {"first page cut", whole.left(600)},
        {"cut at a page boundary", whole.left(whole.size() / 2 / 1024 * 1024)},
        {"cut inside a page", whole.left(whole.size() - 700)},
    };
    for (const auto &[name, content] : cases) {
        ASSERT_TRUE(writeAll(path, content)) << name;
        messages.clear();
        KeyRingRows rows;
        EXPECT_EQ(store->OpenKeyRing(kPassword, &rows, {}), KeyRingStatus::Failed) << name;
        EXPECT_EQ(messages.ids(), Ids({msg::OpenDatabase})) << name;
        // A failed open leaves the bytes as they were written, including the empty file.
        EXPECT_EQ(readAll(path), content) << name;
    }
}

// One byte flipped in a key ring, ours or the stock shell's: it opens as nothing (1112),
// never as a shorter ring, and no operation changes the file.
TEST_F(KeyRingStoreTest, OneFlippedByteGives1112AndNothingIsAddedOrRemoved)
{
    struct Case
    {
        const char *name;
        // Tells whether the ring comes from the shell or from the program.
        bool shell;      // made by the stock sqlcipher shell, else by the program
        int where;       // 0: the middle of the second page; 1: the last page
    };
    const Case cases[] = {
        {"ours, second page", false, 0},
        {"ours, last page", false, 1},
        {"shell's, second page", true, 0},
        {"shell's, last page", true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no file, so the ring is built fresh.
        QFile::remove(path);
        if (c.shell) {
            // Shell cases are skipped one by one; the program's own cases still run.
            if (!haveSqlcipherShell())
                continue;
            // The shell ring uses the same table layout the program's rings are checked against.
            QByteArray sql = "CREATE TABLE Keys(ObjId INTEGER PRIMARY KEY, Comment text, Key text);";
            for (int i = 0; i < 11; ++i)
                sql += "INSERT INTO Keys(Comment, Key) VALUES('" + QByteArray(300, char('a' + i)) + "', 'key"
                       + QByteArray::number(i) + "');";
            sqlcipherShell(path, "ring pass", sql);
        } else {
            open();
            for (int i = 0; i < 11; ++i)
                ASSERT_EQ(store->AddKey(kPassword, QString(300, QChar(u'a' + i)), bytesOf("key" + QByteArray::number(i)),
                                        {}),
                          KeyRingStatus::Done);
        }
        ASSERT_EQ(list().size(), 11u);
        QByteArray damaged = readAll(path);
        // At least three KiB, so both offsets lie inside the file.
        ASSERT_GE(damaged.size(), 3 * 1024);
        // With 1024-byte pages, 1536 is halfway through the second page; the other offset is 300
        // bytes before the end.
        const qsizetype at = c.where == 0 ? 1024 + 512 : damaged.size() - 300;
        // XOR with 0x01 flips the lowest bit of one byte.
        damaged[at] = char(damaged[at] ^ 0x01);
        ASSERT_TRUE(writeAll(path, damaged));
        messages.clear();

        KeyRingRows rows;
        EXPECT_EQ(store->OpenKeyRing(kPassword, &rows, {}), KeyRingStatus::Failed);
        EXPECT_TRUE(rows.empty());
        // Add, edit, remove and take must all fail on the damaged file rather than act on part of
        // it.
        EXPECT_EQ(store->AddKey(kPassword, QStringLiteral("new"), bytesOf("new key"), {}), KeyRingStatus::Failed);
        EXPECT_EQ(store->EditKey(kPassword, 1, [](QString *, SecretBytes *) { return true; }, {}),
                  KeyRingStatus::Failed);
        EXPECT_EQ(store->RemoveKey(kPassword, 1), KeyRingStatus::Failed);
        SecretBytes key;
        EXPECT_EQ(store->TakeKey(kPassword, 1, &key), KeyTaken::Failed);
        // Four messages: a failed TakeKey shows none of its own.
        EXPECT_EQ(messages.ids(), Ids({msg::OpenDatabase, msg::AddKey, msg::EditKey, msg::RemoveKey}));
        EXPECT_EQ(readAll(path), damaged);
        // No operation left a journal, so nothing was written.
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-journal")));
    }
}

// An entry with an empty description or key, typed or left by an older file as NULL,
// is listed and can be removed. Taken, an entry without a key fails (the dialog says so).
TEST_F(KeyRingStoreTest, EmptyEntriesAreListedAndCanBeRemoved)
{
    open();
    const std::int64_t empty = add(QString(), QByteArray());
    ASSERT_GE(empty, 0);
    const std::int64_t noKey = add(QStringLiteral("no key"), QByteArray());
    ASSERT_GE(noKey, 0);
    const std::int64_t noDescription = add(QString(), "k");
    ASSERT_GE(noDescription, 0);
    EXPECT_EQ(list().size(), 3u);
    // Entries without a key are listed but cannot be taken.
    take(empty, KeyTaken::Failed);
    take(noKey, KeyTaken::Failed);
    EXPECT_EQ(take(noDescription), QByteArray("k"));
    if (haveSqlcipherShell()) {
        // Stored as empty texts, not as NULL.
        EXPECT_EQ(sqlcipherShell(path, "ring pass", "SELECT count(*) FROM Keys WHERE Comment IS NULL OR Key IS NULL;")
                      .trimmed(),
                  QByteArray("0"));
        // Rows of NULLs an older version stored are listed too.
        sqlcipherShell(path, "ring pass", "INSERT INTO Keys VALUES(50, NULL, NULL);");
        bool listed = false;
        for (const KeyRingRow &row : list())
            listed = listed || (row.id == QStringLiteral("50") && row.description.isEmpty());
        EXPECT_TRUE(listed);
        // Looked up by its listed identifier; taking fails, and removal then succeeds.
        take(placeOf(QStringLiteral("50")), KeyTaken::Failed);
        EXPECT_EQ(store->RemoveKey(kPassword, placeOf(QStringLiteral("50"))), KeyRingStatus::Done);
    }
    for (const std::int64_t place : {empty, noKey, noDescription})
        EXPECT_EQ(store->RemoveKey(kPassword, place), KeyRingStatus::Done) << place;
    EXPECT_TRUE(list().empty());
    // No message was shown, even for the failed takes.
    EXPECT_TRUE(messages.ids().empty());
}

TEST_F(KeyRingStoreTest, PlainSqliteFileIsNoKeyRing)
{
    if (!haveSqlcipherShell())
        GTEST_SKIP() << "no sqlcipher shell";
    // With an empty password the shell writes a plain SQLite file, as the header check below
    // confirms.
    sqlcipherShell(path, QByteArray(), "CREATE TABLE Keys(ObjId INTEGER PRIMARY KEY, Comment text, Key text);"
                                       "INSERT INTO Keys(Comment, Key) VALUES('plain', 'abc');");
    const QByteArray before = readAll(path);
    ASSERT_TRUE(before.startsWith("SQLite format 3"));
    KeyRingRows rows;
    EXPECT_EQ(store->OpenKeyRing(kPassword, &rows, {}), KeyRingStatus::Failed);
    EXPECT_EQ(messages.ids(), Ids({msg::OpenDatabase}));
    // The store refuses the plain file and leaves it unchanged.
    EXPECT_EQ(readAll(path), before);
}

TEST_F(KeyRingStoreTest, NeitherKeyNorDescriptionIsReadableInTheFile)
{
    open();
    // Nor in memory the library has freed: its blocks are zeroed.
    EXPECT_TRUE(cdbMemoryIsZeroed());
    // Mixes ASCII text with high bytes, so the first check does not depend on how the high bytes
    // are stored.
    const QByteArray key = "PLAINKEYBYTES\xe9\xff";
    add(QStringLiteral("DescriptionMarker"), key);
    const QByteArray file = readAll(path);
    EXPECT_FALSE(file.contains("PLAINKEYBYTES"));
    EXPECT_FALSE(file.contains("DescriptionMarker"));
    // The description may not appear in hex either.
    EXPECT_FALSE(file.contains(QByteArray("DescriptionMarker").toHex()));
    // Without the SQLite header or schema text, even the first page is encrypted.
    EXPECT_FALSE(file.contains("SQLite format 3"));
    EXPECT_FALSE(file.contains("CREATE TABLE"));
}

TEST_F(KeyRingStoreTest, TheSqlcipherShellOpensOurFileWithThePasswordOnly)
{
    if (!haveSqlcipherShell())
        GTEST_SKIP() << "no sqlcipher shell";
    open();
    add(QStringLiteral("For the shell"), "\x80\xe9z");
    const QByteArray out = sqlcipherShell(path, "ring pass", "SELECT ObjId, Comment, Key FROM Keys;");
    // The shell shows the key as UTF-8 text in which byte 0x80 appears as U+20AC and 0xE9 as
    // U+00E9, so the key is stored as one character per byte.
    EXPECT_TRUE(out.contains("|For the shell|" + QString::fromUtf8("\u20ac\u00e9z").toUtf8())) << out.constData();
    // With a wrong password the shell shows no rows.
    EXPECT_FALSE(sqlcipherShell(path, "wrong", "SELECT Comment FROM Keys;").contains("For the shell"));
}

// A ring made by the stock sqlcipher shell lists every row, whatever kind its values
// were stored as: a BLOB reads as its bytes, a number as its text, NULL as empty.
TEST_F(KeyRingStoreTest, EveryRowOfAShellMadeRingIsListedWhateverKindItsValuesAre)
{
    if (!haveSqlcipherShell())
        GTEST_SKIP() << "no sqlcipher shell";
    struct Case
    {
        const char *id;
        const char *values;         // the row's description and key as SQL values
        const char *description;    // as listed
        QByteArray key;             // as taken; empty: none, and taking fails
    };
    const Case cases[] = {
        {"1", "'good', 'k1'", "good", "k1"},
        {"2", "x'626c6f62', 'k2'", "blob", "k2"},
        {"3", "'intkey', 12345", "intkey", "12345"},
        {"4", "NULL, 'k4'", "", "k4"},
        {"5", "'null key', NULL", "null key", {}},
        {"6", "'blob key', x'6b3500ff'", "blob key", QByteArray("k5\0\xff", 4)},
        {"7", "42, 2.5", "42", "2.5"},
        {"10", "x'c3a9', 'k10'", "\u00e9", "k10"},
        // A BLOB is its bytes, also when they would read as text.
        {"13", "'utf-8 blob', x'c3a9616263'", "utf-8 blob", "\xc3\xa9" "abc"},
        {"14", "'empty key', ''", "empty key", {}},
    };
    QByteArray sql = "CREATE TABLE Keys(ObjId INTEGER PRIMARY KEY, Comment text, Key text);";
    for (const Case &c : cases)
        sql += QByteArray("INSERT INTO Keys VALUES(") + c.id + ", " + c.values + ");";
    // The rows the shell adds without an identifier of their own.
    sql += "INSERT INTO Keys(Comment, Key) VALUES(x'626c6f62', 'k2'), ('intkey', 12345);";
    sqlcipherShell(path, "ring pass", sql);

    std::map<QString, QString> listed;
    for (const KeyRingRow &row : list())
        listed[row.id] = row.description;
    // Every row is listed: the ten cases plus the two added without identifiers.
    EXPECT_EQ(listed.size(), std::size(cases) + 2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const QString id = QString::fromLatin1(c.id);
        ASSERT_EQ(listed.count(id), 1u);
        EXPECT_EQ(listed[id], QString::fromUtf8(c.description));
        // Each key is looked up by identifier; an empty expected key means taking must fail.
        EXPECT_EQ(take(placeOf(id), c.key.isEmpty() ? KeyTaken::Failed : KeyTaken::Key), c.key);
    }
    EXPECT_EQ(listed[QStringLiteral("15")], QStringLiteral("blob"));
    EXPECT_EQ(listed[QStringLiteral("16")], QStringLiteral("intkey"));
    EXPECT_EQ(take(placeOf(QStringLiteral("16"))), QByteArray("12345"));
    EXPECT_TRUE(messages.ids().empty());
}

// The stock shell's own table has no column types: integer identifiers stay integers
// and text ones stay text, and each row gives its key, is edited and removed.
TEST_F(KeyRingStoreTest, AShellMadeRingWithoutColumnTypesGivesEveryRowsKey)
{
    if (!haveSqlcipherShell())
        GTEST_SKIP() << "no sqlcipher shell";
    // No column types: ObjId values keep their kind, so 'x7' and '07' stay text beside the integer
    // 7.
    sqlcipherShell(path, "ring pass",
                   "CREATE TABLE Keys(ObjId, Comment, Key);"
                   "INSERT INTO Keys VALUES(1, 'one', 'key one'), (2, 'two', 'key two'), ('x7', 'text id', 'key x7'),"
                   "('07', 'leading zero', 'key 07'), (7, 'seven', 'key 7');");
    std::map<QString, QString> listed;
    for (const KeyRingRow &row : list())
        listed[row.id] = row.description;
    // "07" and "7" are listed as separate rows, since the text identifier is not read as a number.
    EXPECT_EQ(listed, (std::map<QString, QString>{{"1", "one"}, {"2", "two"}, {"x7", "text id"}, {"07", "leading zero"},
                                                  {"7", "seven"}}));
    // Places are looked up from identifiers, because in this table they need not be the same.
    const std::int64_t one = placeOf(QStringLiteral("1"));
    EXPECT_EQ(take(one), QByteArray("key one"));
    EXPECT_EQ(take(placeOf(QStringLiteral("x7"))), QByteArray("key x7"));
    EXPECT_EQ(take(placeOf(QStringLiteral("07"))), QByteArray("key 07"));
    EXPECT_EQ(take(placeOf(QStringLiteral("7"))), QByteArray("key 7"));
    EXPECT_TRUE(messages.ids().empty());

    const KeyRingEditor editor = [](QString *description, SecretBytes *key) {
        *description = QStringLiteral("two, edited");
        *key = bytesOf("edited key");
        return true;
    };
    // Editing a row in a table without column types works like editing one of the program's own
    // rows.
    EXPECT_EQ(store->EditKey(kPassword, placeOf(QStringLiteral("2")), editor, {}), KeyRingStatus::Done);
    EXPECT_EQ(take(placeOf(QStringLiteral("2"))), QByteArray("edited key"));
    EXPECT_EQ(store->RemoveKey(kPassword, one), KeyRingStatus::Done);
    listed.clear();
    for (const KeyRingRow &row : list())
        listed[row.id] = row.description;
    EXPECT_EQ(listed.count(QStringLiteral("1")), 0u);
    EXPECT_EQ(listed[QStringLiteral("2")], QStringLiteral("two, edited"));
    // Four rows remain after the removal, with row 2 edited.
    EXPECT_EQ(listed.size(), 4u);
    EXPECT_TRUE(messages.ids().empty());

    // A place that holds no row (the compaction may have given the removed row's place
    // to another) is told.
    take(999, KeyTaken::NoKey);
    take(-1, KeyTaken::NoKey);
    // Each failed take shows one ReadDatabase message.
    EXPECT_EQ(messages.ids(), Ids({msg::ReadDatabase, msg::ReadDatabase}));
}

// A ring whose rows cannot be read is never listed short in silence.
TEST_F(KeyRingStoreTest, RowsThatCannotBeReadAreToldAndGiveNoKey)
{
    if (!haveSqlcipherShell())
        GTEST_SKIP() << "no sqlcipher shell";
    struct Case
    {
        const char *name;
        const char *sql;
    };
    const Case cases[] = {
        {"no key column", "CREATE TABLE Keys(ObjId INTEGER PRIMARY KEY, Comment text);"
                          "INSERT INTO Keys VALUES(1, 'no key column');"},
        // Without the description column the key is never taken for one.
        {"no description column", "CREATE TABLE Keys(ObjId INTEGER PRIMARY KEY, Key text);"
                                  "INSERT INTO Keys VALUES(1, 'secret');"},
    };
    // Each case starts from a new file that holds only the broken table.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        sqlcipherShell(path, "ring pass", c.sql);
        messages.clear();
        // The listing has no rows, but the ReadDatabase message makes sure the unreadable rows are
        // not passed over in silence.
        EXPECT_TRUE(list().empty());
        EXPECT_EQ(messages.ids(), Ids({msg::ReadDatabase}));
        // No key can be taken from the row that could not be read.
        take(1, KeyTaken::NoKey);
    }
}

TEST_F(KeyRingStoreTest, WithoutItsFolderCreationFailsWith1100)
{
    // The store points into a folder that does not exist.
    store = std::make_unique<KeyRingStore>(home.file(QStringLiteral("Missing/Kryzel.db")));
    KeyRingRows rows;
    EXPECT_EQ(store->OpenKeyRing(kPassword, &rows, {}), KeyRingStatus::Failed);
    EXPECT_EQ(messages.ids(), Ids({msg::CreateKeyRing}));
    // The failed creation does not make the folder either.
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("Missing"))));
}

TEST_F(KeyRingStoreTest, FailedCreationRemovesTheHalfMadeFile)
{
    // The journal cannot be made: the table's transaction fails after the file was.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("-journal")));
    KeyRingRows rows;
    EXPECT_EQ(store->OpenKeyRing(kPassword, &rows, {}), KeyRingStatus::Failed);
    ASSERT_EQ(messages.ids().size(), 1u);
    // Either message is accepted, since creating the file and adding the table are separate steps
    // that can fail.
    EXPECT_TRUE(messages.ids()[0] == msg::CreateKeyRing || messages.ids()[0] == msg::AddTable) << messages.ids()[0];
    // The partly made file is deleted.
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(KeyRingFolder, ComesWithTheUserFolderAndIsPrivate)
{
    TestHome home;
    const QString user = userFolder();
    // The user folder and its KeyRing folder may be used by their owner only.
    EXPECT_EQ(modeOf(user), mode_t(0700));
    EXPECT_EQ(modeOf(user + QStringLiteral("KeyRing")), mode_t(0700));
    // loadString(1012) gives the key ring file name; its folder must be KeyRing under the user
    // folder.
    EXPECT_EQ(QFileInfo(user + loadString(1012)).path(), QDir::cleanPath(user + QStringLiteral("KeyRing")));
}

TEST_F(KeyRingStoreTest, ListingWithoutTheTableGives1115)
{
    if (!haveSqlcipherShell())
        GTEST_SKIP() << "no sqlcipher shell";
    // The password opens this ring, but it has no Keys table.
    sqlcipherShell(path, "ring pass", "CREATE TABLE Other(x);");
    KeyRingRows rows;
    EXPECT_EQ(store->ListKeyRing(kPassword, &rows, {}), KeyRingStatus::Failed);
    EXPECT_EQ(messages.ids(), Ids({msg::ReadDatabase}));
}

TEST(CdbKit, GuardsWithoutAParentFailWithInvalidArguments)
{
    CdbDb db;
    // Without a parent, open and create give InvalidArguments before touching the path.
    EXPECT_EQ(db.open(nullptr, QStringLiteral("/nonexistent"), "RWX", SecretBytes()), CdbStatus::InvalidArguments);
    EXPECT_EQ(db.create(nullptr, QStringLiteral("/nonexistent"), SecretBytes()), CdbStatus::InvalidArguments);
    CdbCursor cursor;
    EXPECT_EQ(cursor.open(nullptr, "Select * from Keys;", "RWX"), CdbStatus::InvalidArguments);
    // Failed calls leave both handles null.
    EXPECT_EQ(db.handle(), nullptr);
    EXPECT_EQ(cursor.handle(), nullptr);

    // A session over SQLCipher opens; closing twice is harmless.
    CdbSession session;
    // The session takes a name and a two-byte password.
    EXPECT_EQ(session.open("User", SecretBytes(reinterpret_cast<const unsigned char *>("pw"), 2)), CdbStatus::Ok);
    EXPECT_NE(session.handle(), nullptr);
    session.close();
    // A second close is a no-op, and the handle stays null after it.
    session.close();
    EXPECT_EQ(session.handle(), nullptr);
}

TEST(KeyRingText, StoredTextHoldsTheCharactersOfTheKeyBytes)
{
    // Every byte value survives the trip to stored text and back as exactly one byte.
    for (int b = 0; b < 256; ++b) {
        const unsigned char byte = static_cast<unsigned char>(b);
        SecretBytes text, back;
        ASSERT_TRUE(keyBytesToStoredText(SecretBytes(&byte, 1), &text));
        ASSERT_TRUE(storedTextToKeyBytes(text.data(), text.size(), &back)) << b;
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back.data()[0], byte);
    }
    SecretBytes key;
    // These texts are refused: either they are not valid UTF-8, or they hold a character that no
    // single key byte maps to.
    const std::vector<QByteArray> refused = {"\xe4\xb8\xad", "\xc3", "\xff", "\xc0\x80", "\xf0\x9f\x94\x91"};
    for (const QByteArray &t : refused)
        EXPECT_FALSE(storedTextToKeyBytes(reinterpret_cast<const unsigned char *>(t.constData()), std::size_t(t.size()), &key))
            << t.toHex().constData();
}

TEST(SecretTextTest, HoldsItsOwnCopyAndComparesByText)
{
    QString typed = QStringLiteral("pass").repeated(2);
    SecretText secret(typed);
    // The secret copies the text into its own storage rather than sharing the QString's buffer.
    EXPECT_NE(static_cast<const void *>(secret.view().utf16()), static_cast<const void *>(typed.utf16()));
    EXPECT_TRUE(secret == typed);
    SecretText copy = secret;
    // A copy has its own storage too, so clearing the original below leaves the copy intact.
    EXPECT_NE(copy.view().utf16(), secret.view().utf16());
    secret.clear();
    EXPECT_TRUE(secret.isEmpty());
    EXPECT_TRUE(copy == QStringLiteral("passpass"));
    // toUtf8 gives the UTF-8 bytes of the text.
    EXPECT_EQ(toArray(SecretText(u"\u00e9\u20ac").toUtf8()), QByteArray("\xc3\xa9\xe2\x82\xac"));
}

TEST(SecretTextTest, WipesReachOnlyTheTextsOwnStorage)
{
    // A text alone in its storage is zeroed where it is.
    QString owned = QStringLiteral("secret").repeated(2);
    const QChar *where = owned.constData();
    ASSERT_TRUE(zeroOwnedText(owned));
    // Zeroed in place: the buffer address does not change.
    EXPECT_EQ(owned.constData(), where);
    EXPECT_EQ(owned, QString(12, QChar(0)));

    // A shared text is not copied and overwritten: the other holder keeps its text,
    // and wipeText only lets go of this reference.
    QString original = QStringLiteral("password").repeated(2);
    // Assignment shares one buffer between the two QStrings.
    QString shared = original;
    // The call refuses shared storage and returns false, writing nothing.
    EXPECT_FALSE(zeroOwnedText(shared));
    EXPECT_EQ(shared.constData(), original.constData());
    wipeText(shared);
    EXPECT_TRUE(shared.isEmpty());
    EXPECT_EQ(original, QStringLiteral("passwordpassword"));
    // Once it is the last holder, wiping it zeroes the storage.
    ASSERT_TRUE(zeroOwnedText(original));
    EXPECT_EQ(original, QString(16, QChar(0)));
}

} // namespace

// The deciphered rows of a key ring leave nothing in memory once they are let go: the
// library's freed pages and our copies are zeroed. (The description is made at run
// time, so the only copy left is the one searched for.)
TEST_F(KeyRingStoreTest, ListingLeavesNoDescriptionInMemory)
{
    open();
    // The marker is built in pieces at run time, so the whole string is never a literal in the
    // program.
    QByteArray marker("Qz");
    marker += "RingDescription";
    marker += "Zq91";
    {
        QString description = QString::fromLatin1(marker);
        EXPECT_EQ(store->AddKey(kPassword, description, bytesOf("kk"), {}), KeyRingStatus::Done);
        // The local copy is wiped before any listing, so it does not add to the count below.
        wipeText(description);
    }
    // Three listings, each row's description wiped, so any copy left behind by a listing would
    // raise the count.
    for (int i = 0; i < 3; ++i) {
        KeyRingRows rows;
        EXPECT_EQ(store->ListKeyRing(kPassword, &rows, {}), KeyRingStatus::Done);
        ASSERT_EQ(rows.size(), 1u);
        for (KeyRingRow &row : rows)
            wipeText(row.description);
    }
    // Only the marker array itself may still hold the text.
    EXPECT_EQ(occurrencesInMemory(marker), 1);
}
