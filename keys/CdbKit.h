#pragma once

#include "platform/SecretBytes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace kryzel {

// The key ring's database kit: sessions, databases and cursors over SQLCipher, the
// whole file enciphered under the password with SQLCipher's default settings. Every
// call returns a status, Ok for success; handles are null when there is none.

// A call's status; the numbers are the kit's own.
enum class [[nodiscard]] CdbStatus : std::int32_t {
    Ok = 0,
    Failed = 1,
    NoRow = 2,              // the cursor moved past the last row
    NoMemory = 8,
    InvalidArguments = 15,
    NotADatabase = 18,      // a wrong password, a file that is not a key ring, a damaged file
};

namespace cdb {

// cdbFetchRow
constexpr int FetchFirst = 3;
constexpr int FetchNext = 5;
// cdbGetValue / cdbPutValue
constexpr int TypeText = 9;
constexpr int TypeBinary = 10;   // a value stored as bytes (TypeKind's other answer)
constexpr int TypeLength = 14;
constexpr int TypeKind = 15;     // size 4: how the value is stored, TypeText or TypeBinary

// The name a cursor's query gives the row's place as its last column ("rowid as Place"):
// where the row is stored, one per row also when rows share an ObjId.
constexpr char PlaceColumn[] = "Place";

} // namespace cdb

struct CdbSessionData;
struct CdbDbData;
struct CdbCursorData;
using CdbSessionHandle = CdbSessionData *;
using CdbDbHandle = CdbDbData *;
using CdbCursorHandle = CdbCursorData *;

// True once the kit's first session has given the library memory that is zeroed when
// freed (the deciphered pages of the key ring leave nothing behind); false when the
// library was in use before.
bool cdbMemoryIsZeroed();

// A session keeps the user and the password. It fails when the linked library does not
// encipher (plain SQLite).
CdbStatus cdbOpenSession(const char *user, const SecretBytes &password, CdbSessionHandle *session);
// Creates a new, empty key-ring file (mode 0600; never over an existing file) and opens
// it; a file this call made is removed again when the call fails.
CdbStatus cdbCreateDb(CdbSessionHandle session, const QString &path, const SecretBytes &password, CdbDbHandle *db);
// Opens an existing key ring. A wrong password, or a file that is not a whole, sound
// key ring under it (cut short, a damaged page), gives NotADatabase and writes nothing.
CdbStatus cdbOpenDb(CdbSessionHandle session, const QString &path, const char *mode, const SecretBytes &password,
                    CdbDbHandle *db);
// One transaction around several changes; closing a database with one open rolls it back.
CdbStatus cdbBeginWork(CdbDbHandle db);
CdbStatus cdbCommitWork(CdbDbHandle db);
CdbStatus cdbAddTable(CdbDbHandle db, const char *table);
CdbStatus cdbAddColumn(CdbDbHandle db, const char *table, const char *column, const char *type, int flags);
// A cursor over the key table, columns ObjId, "Comment", "Key" in this order and, when
// the query asks for it, the row's place last. The one parameter of the query, if any,
// is bound to rowId (never spliced into the text).
CdbStatus cdbOpenCursor(CdbDbHandle db, const char *query, const char *mode, CdbCursorHandle *cursor,
                        const QByteArray *rowId = nullptr);
// NoRow past the last row; any other failure (a damaged page) is not the end.
CdbStatus cdbFetchRow(CdbCursorHandle cursor, int how);
// TypeLength with size 4: the value's length in bytes as a 32-bit integer. TypeText with
// size length + 1: the value followed by a zero byte. A description or key stored as a
// BLOB reads as its bytes (TypeKind says TypeBinary), as a number as its text, as NULL as
// an empty text. A missing column, or a row identifier that is neither text nor integer,
// cannot be read.
CdbStatus cdbGetValue(CdbCursorHandle cursor, int column, int type, int size, void *buffer);
// The place of the cursor's row; fails when the query did not ask for it.
CdbStatus cdbGetPlace(CdbCursorHandle cursor, std::int64_t *place);
CdbStatus cdbNewRow(CdbCursorHandle cursor);
CdbStatus cdbPutValue(CdbCursorHandle cursor, int column, int type, int length, const void *data);
// Stores the new or changed row; a cursor that stored or deleted a row fetches no more
// (new rows it can still add). A row is changed or deleted by its place: only a cursor
// whose query asked for it can do so.
CdbStatus cdbStoreRow(CdbCursorHandle cursor);
CdbStatus cdbDeleteRow(CdbCursorHandle cursor);
CdbStatus cdbFlushDb(CdbDbHandle db);
CdbStatus cdbPackDb(CdbDbHandle db);
CdbStatus cdbCloseCursor(CdbCursorHandle cursor);
CdbStatus cdbCloseDb(CdbDbHandle db);
CdbStatus cdbCloseSession(CdbSessionHandle session);

// Handle guards: opening closes the handle held first; the destructor closes it.
class CdbSession
{
public:
    CdbSession() = default;
    CdbSession(const CdbSession &) = delete;
    CdbSession &operator=(const CdbSession &) = delete;
    ~CdbSession() { close(); }

    CdbStatus open(const char *user, const SecretBytes &password);
    void close();
    CdbSessionHandle handle() const { return m_handle; }

private:
    CdbSessionHandle m_handle = nullptr;
};

class CdbDb
{
public:
    CdbDb() = default;
    CdbDb(const CdbDb &) = delete;
    CdbDb &operator=(const CdbDb &) = delete;
    ~CdbDb() { close(); }

    // Without a session guard: InvalidArguments, and the kit is not called.
    CdbStatus open(const CdbSession *session, const QString &path, const char *mode, const SecretBytes &password);
    CdbStatus create(const CdbSession *session, const QString &path, const SecretBytes &password);
    void close();
    CdbDbHandle handle() const { return m_handle; }

private:
    CdbDbHandle m_handle = nullptr;
};

class CdbCursor
{
public:
    CdbCursor() = default;
    CdbCursor(const CdbCursor &) = delete;
    CdbCursor &operator=(const CdbCursor &) = delete;
    ~CdbCursor() { close(); }

    // Without a database guard: InvalidArguments, and the kit is not called.
    CdbStatus open(const CdbDb *db, const char *query, const char *mode, const QByteArray *rowId = nullptr);
    void close();
    CdbCursorHandle handle() const { return m_handle; }

private:
    CdbCursorHandle m_handle = nullptr;
};

} // namespace kryzel
