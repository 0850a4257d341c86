/*
 * Implements the key ring over the Cdb kit. Each operation turns the password into UTF-8 bytes,
 * opens its own session, then the database at m_path, then a cursor where rows are needed, and
 * reports progress percentages as it goes. Rows are read through a query that adds rowid as a
 * place column, so TakeKey, EditKey and RemoveKey bind a place and work on that one row. Keys move
 * between Windows-1252 bytes and stored UTF-8 text through keyBytesToStoredText and
 * storedTextToKeyBytes, and scratch copies of values are zeroed before they are freed. OpenKeyRing
 * creates a missing file with CreateKeyRing and then lists it; most failures are shown through
 * showMessage and logged by message id.
 */
#include "keys/KeyRingStore.h"

#include "keys/CdbKit.h"
#include "keys/KeyText.h"
#include "platform/Cp1252.h"
#include "platform/EventLog.h"
#include "platform/MessageHook.h"
#include "resources/Strings.h"

#include <QFile>

#include <cstdint>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace kryzel {
namespace {

// The queries of rows end with each row's place, by which a row is found again: a table
// made elsewhere without column types may hold one ObjId in several rows.
const QByteArray kRowsWithPlace = QByteArrayLiteral("Select *, rowid as ") + cdb::PlaceColumn + " from Keys";
// Every row of Keys, with its place after the table's own columns; ListKeyRing walks it from first
// to last.
const QByteArray kAllRows = kRowsWithPlace + ';';
// The same columns for a single row; ?1 is bound to the place as decimal text, so place 42 is
// passed as "42".
const QByteArray kOneRow = kRowsWithPlace + " where rowid = ?1;";

// Kit arguments such as the session and open-mode strings come from string resources, passed on as
// UTF-8.
QByteArray text(int id)
{
    return loadString(id).toUtf8();
}

// All outcomes are logged under the "keyring" source; callers pass only counts, message ids and
// fixed words.
void logOutcome(const QString &what)
{
    logEvent(QStringLiteral("keyring"), what);
}

// Shows the message, logs its id and returns Failed, so a caller can end with return failWith(id).
KeyRingStatus failWith(int messageId)
{
    showMessage(messageId);
    logOutcome(QStringLiteral("failed ") + QString::number(messageId));
    return KeyRingStatus::Failed;
}

// A null progress callback is allowed; every position report goes through this check.
void report(const KeyRingProgress &progress, int percent)
{
    if (progress)
        progress(percent);
}

// FileIsPresent's rule: a regular file, after following a link.
bool filePresent(const QString &path)
{
    struct stat st;
    // stat follows links, so a link to a regular file counts; a directory, a missing path or a
    // dangling link gives false, and OpenKeyRing then creates the file.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// A zeroing scratch buffer for one value.
class ValueBuffer
{
public:
    // The buffer is zeroed and freed when the reader goes out of scope, on every return path.
    ~ValueBuffer() { release(); }
    // Any earlier buffer is released first. The nothrow new turns a failed allocation into false
    // with size 0 instead of an exception, which readValue reports as NoMemory.
    bool allocate(std::size_t size)
    {
        release();
        m_data = new (std::nothrow) unsigned char[size];
        m_size = m_data ? size : 0;
        return m_data != nullptr;
    }
    // The whole buffer is zeroed before delete; a second call finds no data and only resets the
    // fields.
    void release()
    {
        if (m_data) {
            secureZero(m_data, m_size);
            delete[] m_data;
        }
        m_data = nullptr;
        m_size = 0;
    }
    unsigned char *data() const { return m_data; }

private:
    unsigned char *m_data = nullptr;
    std::size_t m_size = 0;
};

// Reads one value of the cursor's row: its length, then its text into a buffer of
// length + 1. The steps report their progress positions when given.
enum class ReadResult { Read, KitFailed, NoMemory };

// The length is read as a 4-byte integer, and a negative length counts as a kit failure. The
// buffer gets one byte more than the length, so a 5-byte value is read into 6 bytes, leaving room
// for the kit's terminator. The three positions, when given, are reported before the length read,
// the allocation and the text read.
ReadResult readValue(CdbCursorHandle cursor, int column, ValueBuffer *buffer, std::int32_t *length,
                     const KeyRingProgress &progress = {}, const int positions[3] = nullptr)
{
    if (positions)
        report(progress, positions[0]);
    if (cdbGetValue(cursor, column, cdb::TypeLength, 4, length) != CdbStatus::Ok || *length < 0)
        return ReadResult::KitFailed;
    if (positions)
        report(progress, positions[1]);
    if (!buffer->allocate(std::size_t(*length) + 1))
        return ReadResult::NoMemory;
    if (positions)
        report(progress, positions[2]);
    // The size passed is length + 1, the whole buffer, while callers use only the first length
    // bytes.
    if (cdbGetValue(cursor, column, cdb::TypeText, *length + 1, buffer->data()) != CdbStatus::Ok)
        return ReadResult::KitFailed;
    return ReadResult::Read;
}

// How the cursor's row stores its key: true for bytes (a BLOB), false for a text.
bool keyIsBinary(CdbCursorHandle cursor, bool *binary)
{
    // The kind of column 3 is asked for; when the kit call fails, false is returned and *binary is
    // left as it was.
    std::int32_t kind = 0;
    if (cdbGetValue(cursor, 3, cdb::TypeKind, 4, &kind) != CdbStatus::Ok)
        return false;
    *binary = kind == cdb::TypeBinary;
    return true;
}

// The key of a stored "Key" value: a BLOB's bytes as they are; a text as the text this
// program stores, or, when it is no such text, its bytes as they are.
void keyOfStoredValue(const unsigned char *value, std::size_t size, bool binary, SecretBytes *key)
{
    // storedTextToKeyBytes clears the key and fills it only on success, so on failure this assign
    // replaces the empty key with the raw stored bytes.
    if (binary || !storedTextToKeyBytes(value, size, key))
        key->assign(value, size);
}

// Decodes exactly length bytes as UTF-8. A failed read gives an empty string with *ok false, and
// the scratch buffer is zeroed on return either way.
QString readText(CdbCursorHandle cursor, int column, bool *ok)
{
    ValueBuffer buffer;
    std::int32_t length = 0;
    *ok = readValue(cursor, column, &buffer, &length) == ReadResult::Read;
    return *ok ? QString::fromUtf8(reinterpret_cast<const char *>(buffer.data()), length) : QString();
}

// Puts a text value; the bytes stay in the caller's zeroing buffer.
CdbStatus putText(CdbCursorHandle cursor, int column, const SecretBytes &value)
{
    // The size is the byte count alone; no terminator is stored.
    return cdbPutValue(cursor, column, cdb::TypeText, int(value.size()), value.data());
}

// The temporary UTF-8 copy is zeroed after the copy into SecretBytes; the empty case is skipped so
// that no data pointer is touched.
SecretBytes utf8Of(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    SecretBytes out(reinterpret_cast<const unsigned char *>(bytes.constData()), std::size_t(bytes.size()));
    if (!bytes.isEmpty())
        secureZero(bytes.data(), std::size_t(bytes.size()));
    return out;
}

// One operation's handles, closed cursor first and session last, each at its progress
// position when it was open.
struct Handles
{
    CdbSession session;
    CdbDb db;
    CdbCursor cursor;

    // Each handle is closed only when it is open. For example, when AddKey fails at the database
    // open, only the session is open, so only sessionAt (100) is reported.
    void close(const KeyRingProgress &progress, int cursorAt, int dbAt, int sessionAt)
    {
        if (cursor.handle()) {
            report(progress, cursorAt);
            cursor.close();
        }
        if (db.handle()) {
            report(progress, dbAt);
            db.close();
        }
        if (session.handle()) {
            report(progress, sessionAt);
            session.close();
        }
    }
};

// Kit calls in turn, each only when all before it succeeded, each after its progress.
class Steps
{
public:
    // The progress is held by reference, so the callback must outlive this Steps; in each
    // operation both live in the same scope.
    explicit Steps(const KeyRingProgress &progress) : m_progress(progress) {}
    // After one step fails, later calls neither report nor run, so the first failure decides
    // kitFailed. For example, when the database open at 18 fails, positions 27 to 63 never appear.
    void run(int percent, const std::function<CdbStatus()> &call)
    {
        if (m_ok) {
            report(m_progress, percent);
            m_ok = call() == CdbStatus::Ok;
            m_kitFailed = !m_ok;
        }
    }
    bool ok() const { return m_ok; }
    bool kitFailed() const { return m_kitFailed; }
    // A step that failed without a kit call failing (no memory, an unreadable value).
    void fail(bool kitFailed)
    {
        m_ok = false;
        m_kitFailed = kitFailed;
    }

private:
    const KeyRingProgress &m_progress;
    bool m_ok = true;
    bool m_kitFailed = false;
};

// Deletes the database file and the file at path + "-journal"; the result of each unlink is not
// checked.
void removeHalfMade(const QString &path)
{
    ::unlink(QFile::encodeName(path).constData());
    ::unlink(QFile::encodeName(path + QStringLiteral("-journal")).constData());
}

} // namespace

// Each byte is mapped to its Windows-1252 character, then written as 1 to 3 UTF-8 bytes, hence the
// reserve of three per byte. For example, byte 0xE9 becomes U+00E9, giving C3 A9, and byte 0x80
// becomes U+20AC, giving E2 82 AC. The working copy is zeroed once it has been moved into text.
bool keyBytesToStoredText(const SecretBytes &key, SecretBytes *text)
{
    std::vector<unsigned char> out;
    out.reserve(key.size() * 3);
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char16_t c = cp1252Char(key.data()[i]);
        if (c < 0x80) {
            out.push_back(static_cast<unsigned char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<unsigned char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<unsigned char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<unsigned char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<unsigned char>(0x80 | (c & 0x3F)));
        }
    }
    text->assign(out.data(), out.size());
    if (!out.empty())
        secureZero(out.data(), out.size());
    return true;
}

// Accepts only 1- to 3-byte UTF-8 sequences. It rejects 4-byte leads, stray continuation bytes,
// sequences cut short, bad continuations, overlong forms and characters cp1252Byte cannot map. On
// any rejection key stays cleared. For example, C3 A9 gives c = (0x03 << 6) | 0x29 = 0xE9, which
// becomes byte 0xE9.
bool storedTextToKeyBytes(const unsigned char *text, std::size_t size, SecretBytes *key)
{
    key->clear();
    std::vector<unsigned char> out;
    out.reserve(size);
    bool ok = true;
    for (std::size_t i = 0; i < size && ok;) {
        const unsigned char b = text[i];
        char32_t c = 0;
        std::size_t n = 0;
        if (b < 0x80) {
            c = b;
            n = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            n = 3;
        } else {
            ok = false;
            break;
        }
        // A lead byte near the end whose sequence would run past size, such as a lone C3 as the
        // last byte, fails here.
        if (i + n > size) {
            ok = false;
            break;
        }
        for (std::size_t k = 1; k < n && ok; ++k) {
            ok = (text[i + k] & 0xC0) == 0x80;
            c = (c << 6) | (text[i + k] & 0x3F);
        }
        // Overlong forms are not the text we wrote.
        if (ok && ((n == 2 && c < 0x80) || (n == 3 && c < 0x800)))
            ok = false;
        const int byte = ok && c < 0x10000 ? cp1252Byte(char16_t(c)) : -1;
        // A negative result from cp1252Byte marks a character outside the code page and ends the
        // decoding.
        ok = ok && byte >= 0;
        if (ok)
            out.push_back(static_cast<unsigned char>(byte));
        i += n;
    }
    if (ok)
        key->assign(out.data(), out.size());
    if (!out.empty())
        secureZero(out.data(), out.size());
    return ok;
}

// An empty password fails without showing any message. For a missing file, CreateKeyRing shows its
// own failure. The same progress callback then runs twice: 14 to 100 while creating, then 12 to
// 100 while listing.
KeyRingStatus KeyRingStore::OpenKeyRing(const SecretText &password, KeyRingRows *rows,
                                        const KeyRingProgress &progress)
{
    if (password.isEmpty())
        return KeyRingStatus::Failed;
    if (!filePresent(m_path) && CreateKeyRing(password, progress) != KeyRingStatus::Done)
        return KeyRingStatus::Failed;
    return ListKeyRing(password, rows, progress);
}

KeyRingStatus KeyRingStore::ListKeyRing(const SecretText &password, KeyRingRows *rows,
                                        const KeyRingProgress &progress)
{
    // Cleared first, so any failure leaves no rows from an earlier listing.
    rows->clear();
    report(progress, 12);
    report(progress, 25);
    const SecretBytes secret = password.toUtf8();
    CdbSession session;
    if (session.open(text(1200).constData(), secret) != CdbStatus::Ok)
        return failWith(msg::OpenSession);
    report(progress, 37);
    // Holds the first failing message id, with 0 for none. It is shown only after the session is
    // closed, and the inner scope ends the database and cursor objects before that.
    int failure = 0;
    {
        CdbDb db;
        if (db.open(&session, m_path, text(1201).constData(), secret) != CdbStatus::Ok) {
            failure = msg::OpenDatabase;
        } else {
            report(progress, 50);
            CdbCursor cursor;
            if (cursor.open(&db, kAllRows.constData(), text(1201).constData()) != CdbStatus::Ok) {
                failure = msg::ReadDatabase;
            } else {
                report(progress, 62);
                CdbStatus rc = cdbFetchRow(cursor.handle(), cdb::FetchFirst);
                // Counts the dropped rows. For example, 10 rows with 2 unreadable list 8, log
                // "left out 2", show ReadDatabase, and still return Done.
                int leftOut = 0;
                // FetchFirst and then FetchNext are called until the status is not Ok; NoRow is
                // the normal end of the rows.
                for (; rc == CdbStatus::Ok; rc = cdbFetchRow(cursor.handle(), cdb::FetchNext)) {
                    bool idOk = false, commentOk = false;
                    KeyRingRow row;
                    // Columns count from 1: the identifier, then the description. The description
                    // is read only when the identifier was read.
                    row.id = readText(cursor.handle(), 1, &idOk);
                    if (idOk)
                        row.description = readText(cursor.handle(), 2, &commentOk);
                    // A row without a readable key would give no key: it is left out too.
                    std::int32_t keyLength = 0;
                    // The key's length is asked for only to prove that the key can be read; its
                    // value is not kept. The row's place comes from cdbGetPlace.
                    if (idOk && commentOk
                        && cdbGetValue(cursor.handle(), 3, cdb::TypeLength, 4, &keyLength) == CdbStatus::Ok
                        && cdbGetPlace(cursor.handle(), &row.place) == CdbStatus::Ok) {
                        rows->push_back(std::move(row));
                    } else {
                        // The description of a dropped row may already hold text, so it is wiped
                        // before the row is discarded.
                        wipeText(row.description);
                        ++leftOut;
                    }
                }
                // The rows that can be read are listed; a ring listed short is said so.
                if (rc == CdbStatus::NoRow && leftOut > 0) {
                    logOutcome(QStringLiteral("left out ") + QString::number(leftOut));
                    showMessage(msg::ReadDatabase);
                }
                // Only the end of the rows ends the list: a step that failed (a damaged
                // page) never shows a shorter key ring.
                if (rc != CdbStatus::NoRow) {
                    // Rows already read are wiped and removed as well, so the caller gets either
                    // the whole ring or nothing.
                    failure = msg::ReadDatabase;
                    for (KeyRingRow &row : *rows)
                        wipeText(row.description);
                    rows->clear();
                }
                // Positions 75, 87 and 100 are reported only for handles that were open. For
                // example, a failed database open goes from 37 straight to 100.
                report(progress, 75);
                cursor.close();
            }
            report(progress, 87);
            db.close();
        }
    }
    report(progress, 100);
    session.close();
    if (failure)
        return failWith(failure);
    logOutcome(QStringLiteral("listed ") + QString::number(rows->size()));
    return KeyRingStatus::Done;
}

// Progress runs 14, 28, then 42 to 85 as the table is built, and 100 at the close. The table name,
// the two column names and their type come from string resources.
KeyRingStatus KeyRingStore::CreateKeyRing(const SecretText &password, const KeyRingProgress &progress)
{
    report(progress, 14);
    const SecretBytes secret = password.toUtf8();
    CdbSession session;
    if (session.open(text(1200).constData(), secret) != CdbStatus::Ok)
        return failWith(msg::OpenSession);
    report(progress, 28);
    int failure = 0;
    // Set only once db.create succeeded, so a failure before that point removes no file.
    bool made = false;
    {
        CdbDb db;
        if (db.create(&session, m_path, secret) != CdbStatus::Ok) {
            failure = msg::CreateKeyRing;
        } else {
            made = true;
            // One transaction: the file holds the whole table or nothing.
            const QByteArray table = text(1205);
            // When the transaction cannot begin, or any later step fails, the commit is never
            // called and the database is closed without it.
            if (cdbBeginWork(db.handle()) != CdbStatus::Ok) {
                failure = msg::CreateKeyRing;
            } else {
                report(progress, 42);
                if (cdbAddTable(db.handle(), table.constData()) != CdbStatus::Ok) {
                    failure = msg::AddTable;
                } else {
                    report(progress, 57);
                    if (cdbAddColumn(db.handle(), table.constData(), text(1207).constData(), text(1206).constData(), 0)
                        != CdbStatus::Ok) {
                        failure = msg::AddColumn;
                    } else {
                        report(progress, 71);
                        if (cdbAddColumn(db.handle(), table.constData(), text(1208).constData(),
                                         text(1206).constData(), 0)
                            != CdbStatus::Ok)
                            failure = msg::AddColumn;
                        else if (cdbCommitWork(db.handle()) != CdbStatus::Ok)
                            failure = msg::CreateKeyRing;
                    }
                }
            }
            report(progress, 85);
            db.close();
        }
    }
    report(progress, 100);
    session.close();
    // Removal runs after the database and session are closed; only the first failure's message is
    // shown.
    if (failure) {
        if (made)
            removeHalfMade(m_path);
        return failWith(failure);
    }
    logOutcome(QStringLiteral("created"));
    return KeyRingStatus::Done;
}

// Takes no progress. The key is cleared first, so the caller never sees an earlier key. A failure
// to open any handle returns Failed with the RetrieveKey id logged but no message shown.
KeyTaken KeyRingStore::TakeKey(const SecretText &password, std::int64_t place, SecretBytes *key)
{
    key->clear();
    const SecretBytes secret = password.toUtf8();
    const QByteArray id = QByteArray::number(qint64(place));
    const QByteArray mode = text(1201);
    CdbSession session;
    CdbDb db;
    CdbCursor cursor;
    // The chain stops at the first failure, so later handles are never opened.
    if (session.open(text(1200).constData(), secret) != CdbStatus::Ok
        || db.open(&session, m_path, mode.constData(), secret) != CdbStatus::Ok
        || cursor.open(&db, kOneRow.constData(), mode.constData(), &id) != CdbStatus::Ok) {
        logOutcome(QStringLiteral("failed ") + QString::number(msg::RetrieveKey));
        return KeyTaken::Failed;
    }
    // NoKey remains when no row has this place or any of its values cannot be read.
    KeyTaken taken = KeyTaken::NoKey;
    bool rowRead = false;
    if (cdbFetchRow(cursor.handle(), cdb::FetchFirst) == CdbStatus::Ok) {
        // All three values must be readable for the row to count as read, but only the key is
        // kept. The buffers are zeroed when they go out of scope.
        ValueBuffer id1, comment, value;
        std::int32_t idLength = 0, commentLength = 0, valueLength = 0;
        bool binary = false;
        if (readValue(cursor.handle(), 1, &id1, &idLength) == ReadResult::Read
            && readValue(cursor.handle(), 2, &comment, &commentLength) == ReadResult::Read
            && readValue(cursor.handle(), 3, &value, &valueLength) == ReadResult::Read
            && keyIsBinary(cursor.handle(), &binary)) {
            rowRead = true;
            // Only valueLength bytes are used, without the terminator byte read with them.
            keyOfStoredValue(value.data(), std::size_t(valueLength), binary, key);
            // A row without a key (NULL or empty) gives none, and the dialog says so.
            taken = key->empty() ? KeyTaken::Failed : KeyTaken::Key;
        }
    }
    if (taken != KeyTaken::Key)
        key->clear();
    // Closed in the order cursor, database, session, before the message is shown.
    cursor.close();
    db.close();
    session.close();
    // A listed row that cannot be found or read is told, not passed over in silence.
    if (!rowRead)
        showMessage(msg::ReadDatabase);
    // Both NoKey and Failed log "no key"; only an open failure logs its message id instead.
    logOutcome(taken == KeyTaken::Key ? QStringLiteral("taken") : QStringLiteral("no key"));
    return taken;
}

KeyRingStatus KeyRingStore::AddKey(const SecretText &password, const QString &description, const SecretBytes &key,
                                   const KeyRingProgress &progress)
{
    // Progress runs 9 to 63 over the open and write steps, 72 for the flush, then 81, 90 and 100
    // as the handles close.
    const SecretBytes secret = password.toUtf8();
    const QByteArray mode = text(1201);
    Steps steps(progress);
    {
        Handles h;
        SecretBytes comment = utf8Of(description);
        SecretBytes stored;
        // The description and the encoded key are prepared before any handle opens. Only columns 2
        // and 3 are put.
        keyBytesToStoredText(key, &stored);
        steps.run(9, [&] { return h.session.open(text(1200).constData(), secret); });
        steps.run(18, [&] { return h.db.open(&h.session, m_path, mode.constData(), secret); });
        steps.run(27, [&] { return h.cursor.open(&h.db, text(1217).constData(), mode.constData()); });
        steps.run(36, [&] { return cdbNewRow(h.cursor.handle()); });
        steps.run(45, [&] { return putText(h.cursor.handle(), 2, comment); });
        steps.run(54, [&] { return putText(h.cursor.handle(), 3, stored); });
        steps.run(63, [&] { return cdbStoreRow(h.cursor.handle()); });
        if (steps.ok()) {
            report(progress, 72);
            (void)cdbFlushDb(h.db.handle());
        }
        h.close(progress, 81, 90, 100);
    }
    // The first failed step gives the AddKey message; the handles are already closed by the end of
    // the block above.
    if (!steps.ok())
        return failWith(msg::AddKey);
    logOutcome(QStringLiteral("added"));
    return KeyRingStatus::Done;
}

// Progress runs 25 to 43 while opening and fetching, and 50 to 100 while reading the three values.
// While writing it runs 11, 22 and 33, then 66, 55 and 44 as the buffers are released, then 77, 88
// and 100 while closing. The editor is called while the session, database and cursor are still
// open.
KeyRingStatus KeyRingStore::EditKey(const SecretText &password, std::int64_t place, const KeyRingEditor &editor,
                                    const KeyRingProgress &progress)
{
    const SecretBytes secret = password.toUtf8();
    const QByteArray id = QByteArray::number(qint64(place));
    const QByteArray mode = text(1201);
    Steps steps(progress);
    bool read = false;
    bool edited = false;
    {
        Handles h;
        ValueBuffer values[3];
        // Counts columns attempted, including a failed one, so only buffers that may hold data are
        // released and reported.
        int reached = 0;   // values read so far
        steps.run(25, [&] { return h.session.open(text(1200).constData(), secret); });
        steps.run(31, [&] { return h.db.open(&h.session, m_path, mode.constData(), secret); });
        steps.run(37, [&] { return h.cursor.open(&h.db, kOneRow.constData(), mode.constData(), &id); });
        steps.run(43, [&] { return cdbFetchRow(h.cursor.handle(), cdb::FetchFirst); });
        std::int32_t lengths[3] = {0, 0, 0};
        static const int positions[3][3] = {{50, 56, 62}, {68, 75, 81}, {87, 93, 100}};
        // Columns 1 to 3 go into values[0] to values[2]. The loop stops at the first failure, and
        // NoMemory is kept apart from a kit failure.
        for (int column = 0; column < 3 && steps.ok(); ++column) {
            const ReadResult r = readValue(h.cursor.handle(), column + 1, &values[column], &lengths[column], progress,
                                           positions[column]);
            reached = column + 1;
            if (r != ReadResult::Read)
                steps.fail(r == ReadResult::KitFailed);
        }
        SecretBytes key;
        bool binary = false;
        if (steps.ok() && !keyIsBinary(h.cursor.handle(), &binary))
            steps.fail(true);
        if (steps.ok())
            keyOfStoredValue(values[2].data(), std::size_t(lengths[2]), binary, &key);
        // From here the row counts as read, even when the editor declines.
        if (steps.ok()) {
            read = true;
            QString description = QString::fromUtf8(reinterpret_cast<const char *>(values[1].data()), lengths[1]);
            if (editor(&description, &key)) {
                edited = true;
                SecretBytes comment = utf8Of(description);
                SecretBytes stored;
                keyBytesToStoredText(key, &stored);
                // The writes go to the same fetched row through the same cursor. The key is
                // encoded again from the editor's bytes.
                steps.run(11, [&] { return putText(h.cursor.handle(), 2, comment); });
                steps.run(22, [&] { return putText(h.cursor.handle(), 3, stored); });
                steps.run(33, [&] { return cdbStoreRow(h.cursor.handle()); });
                if (steps.ok())
                    (void)cdbFlushDb(h.db.handle());
            }
            wipeText(description);
        }
        // Released from the last column to the first, at descending positions: column 3 at 66,
        // column 1 at 44.
        static const int releases[3] = {66, 55, 44};
        for (int column = 2; column >= 0; --column) {
            if (column < reached) {
                report(progress, releases[column]);
                values[column].release();
            }
        }
        h.close(progress, 77, 88, 100);
    }
    // A kit failure gives Failed with the EditKey message, whether it happened at the fetch, a
    // read or a write. A missing row fails the fetch and so also gives Failed. No memory or a
    // declined editor gives Cancelled with no message.
    if (steps.kitFailed())
        return failWith(msg::EditKey);
    if (!read || !edited)
        return KeyRingStatus::Cancelled;
    logOutcome(QStringLiteral("edited"));
    return KeyRingStatus::Done;
}

// Takes no progress. The delete and the compaction use separate sessions, and the first set of
// handles goes out of scope before the second session opens.
KeyRingStatus KeyRingStore::RemoveKey(const SecretText &password, std::int64_t place)
{
    const SecretBytes secret = password.toUtf8();
    const QByteArray id = QByteArray::number(qint64(place));
    const QByteArray mode = text(1201);
    bool ok = true;
    {
        CdbSession session;
        CdbDb db;
        CdbCursor cursor;
        // The fetch must find the place, so a row that is already gone fails here with the
        // RemoveKey message.
        ok = session.open(text(1200).constData(), secret) == CdbStatus::Ok
             && db.open(&session, m_path, mode.constData(), secret) == CdbStatus::Ok
             && cursor.open(&db, kOneRow.constData(), mode.constData(), &id) == CdbStatus::Ok
             && cdbFetchRow(cursor.handle(), cdb::FetchFirst) == CdbStatus::Ok
             && cdbDeleteRow(cursor.handle()) == CdbStatus::Ok;
        if (ok)
            (void)cdbFlushDb(db.handle());
    }
    if (ok) {
        // Compaction in a second session: the freed pages leave the file.
        CdbSession session;
        CdbDb db;
        // A pack failure also reports RemoveKey, although by then the row has already been
        // deleted.
        ok = session.open(text(1200).constData(), secret) == CdbStatus::Ok
             && db.open(&session, m_path, mode.constData(), secret) == CdbStatus::Ok
             && cdbPackDb(db.handle()) == CdbStatus::Ok;
    }
    if (!ok)
        return failWith(msg::RemoveKey);
    logOutcome(QStringLiteral("removed"));
    return KeyRingStatus::Done;
}

} // namespace kryzel
