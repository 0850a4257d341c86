/*
 * Wraps SQLCipher behind session, database and cursor handles, and every call returns a CdbStatus.
 * A session checks once that the linked library enciphers, and that first check also installs the
 * zeroing allocator. Databases are created or opened under a password through openKeyed, and an
 * opened file must pass size and page checks before its handle is given out. A cursor keeps a
 * prepared SELECT, notes whether its first three columns match the key table and where the place
 * column is, and holds Comment and Key values in put[] until cdbStoreRow turns them into an
 * INSERT, or an UPDATE by rowid. After a store or delete the cursor is finished and fetches return
 * NoRow.
 */
#include "keys/CdbKit.h"

#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace kryzel {

// Copies of the caller's user name and password, owned by the session and released with it in
// cdbCloseSession.
struct CdbSessionData
{
    QByteArray user;
    SecretBytes password;
};

struct CdbDbData
{
    sqlite3 *db = nullptr;
};

struct CdbCursorData
{
    // The connection of the database the cursor was opened on; cdbCloseCursor finalizes only the
    // statement, so the database must outlive its cursors.
    sqlite3 *db = nullptr;
    sqlite3_stmt *select = nullptr;
    bool layoutOk = false;     // the columns are ObjId, Comment, Key in this order
    int placeColumn = -1;      // the query's column of the row's place, if any
    // True from a successful fetch until the next reset; cdbGetValue, cdbGetPlace, cdbStoreRow and
    // cdbDeleteRow all require it.
    bool onRow = false;
    bool finished = false;     // a row was stored or deleted: no more fetching
    bool hasPlace = false;     // the row's place is known
    sqlite3_int64 place = 0;
    // Set by cdbNewRow, so that the next store inserts instead of updating.
    bool newRow = false;
    // Index 0 is Comment and index 1 is Key, matching kColumns[i + 1]; putSet tells a staged empty
    // value apart from no value.
    SecretBytes put[2];        // Comment, Key
    bool putSet[2] = {false, false};
};

namespace {

const char *const kTable = "Keys";
const char *const kColumns[3] = {"ObjId", "Comment", "Key"};

// Doubles each double quote and wraps the result in double quotes, so an identifier such as a"b
// becomes "a""b" and cannot end the SQL identifier early.
QByteArray quoted(const char *identifier)
{
    QByteArray q(identifier);
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

// Code elsewhere in the process can leave the upper halves of the vector registers in
// use; the library's SSE hashing then runs at half speed, and the key derivation from
// the password (the first read of a connection) with it. Clearing them costs nothing.
void cleanVectorState()
{
#if defined(__x86_64__) || defined(__i386__)
    // vzeroupper is an AVX instruction, so it is issued only when the CPU reports AVX.
    if (__builtin_cpu_supports("avx"))
        asm volatile("vzeroupper" ::: "memory");
#endif
}

// Runs a statement to its end; the first row's first column, when wanted.
CdbStatus exec(sqlite3 *db, const QByteArray &sql, QByteArray *firstValue = nullptr)
{
    cleanVectorState();
    sqlite3_stmt *stmt = nullptr;
    // A failed prepare may still leave a statement behind; finalizing a null statement does
    // nothing in SQLite.
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK || !stmt) {
        sqlite3_finalize(stmt);
        return CdbStatus::Failed;
    }
    int rc;
    bool first = true;
    // Every row is stepped so that statements with effects, such as COMMIT or VACUUM, run to
    // completion; only the first row's first column is copied.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (first && firstValue) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
            *firstValue = text ? QByteArray(text) : QByteArray();
        }
        first = false;
    }
    sqlite3_finalize(stmt);
    // rc holds the step result that ended the loop, and only SQLITE_DONE means the statement
    // finished; SQLITE_NOTADB, from a wrong key or a foreign file, is reported apart from other
    // failures.
    if (rc != SQLITE_DONE)
        return rc == SQLITE_NOTADB ? CdbStatus::NotADatabase : CdbStatus::Failed;
    // A statement that gave no rows leaves firstValue empty instead of keeping whatever it held
    // before.
    if (firstValue && first)
        firstValue->clear();
    return CdbStatus::Ok;
}

// True when the connection enciphers (SQLCipher, not plain SQLite).
bool enciphers(sqlite3 *db)
{
    QByteArray version;
    return exec(db, "PRAGMA cipher_version;", &version) == CdbStatus::Ok && !version.isEmpty();
}

// Every page of the tables reads and holds a sound tree: a damaged page (it fails its
// authentication) or a broken tree is found before anything is listed or changed.
bool passesQuickCheck(sqlite3 *db)
{
    QByteArray verdict;
    // quick_check(1) stops at the first problem and returns the single row "ok" when it finds
    // none; any other text, or a failed run, counts as failure.
    return exec(db, "PRAGMA quick_check(1);", &verdict) == CdbStatus::Ok && verdict == "ok";
}

// SQLite's own memory: every block is zeroed when the library lets it go, so the
// deciphered pages of the key ring (descriptions and keys) and the rows copied out of
// them leave nothing readable in freed memory. Each block keeps its size in front.
void *zeroingMalloc(int size)
{
    if (size <= 0)
        return nullptr;
    // An 8-byte header in front of the block stores the requested size, which zeroingSize and
    // zeroingFree need, and keeps the returned pointer 8-byte aligned. Example: a 100-byte request
    // takes 108 bytes from malloc, stores 100 in block[0] and returns block + 1.
    auto *block = static_cast<sqlite3_int64 *>(std::malloc(std::size_t(size) + sizeof(sqlite3_int64)));
    if (!block)
        return nullptr;
    block[0] = size;
    return block + 1;
}

int zeroingSize(void *memory)
{
    // The size sits one int64 before the pointer; a null pointer has size 0.
    return memory ? int(static_cast<sqlite3_int64 *>(memory)[-1]) : 0;
}

// Clears the stored number of bytes with explicit_bzero, which the compiler may not drop as a dead
// store, then frees the block from its header address, the pointer malloc returned.
void zeroingFree(void *memory)
{
    if (!memory)
        return;
    ::explicit_bzero(memory, std::size_t(zeroingSize(memory)));
    std::free(static_cast<sqlite3_int64 *>(memory) - 1);
}

// Always moves the data: it takes a new block, copies the shorter of the old and new sizes, then
// wipes and frees the old block, so a resize leaves no stale copy. When the new block cannot be
// had, the old one is left untouched and null is returned.
void *zeroingRealloc(void *memory, int size)
{
    if (!memory)
        return zeroingMalloc(size);
    void *moved = zeroingMalloc(size);
    if (!moved)
        return nullptr;
    std::memcpy(moved, memory, std::size_t(std::min(size, zeroingSize(memory))));
    zeroingFree(memory);
    return moved;
}

// Rounds up to a multiple of 8, for example 13 to (13 + 7) & ~7 = 16.
int zeroingRoundup(int size)
{
    return (size + 7) & ~7;
}

int zeroingInit(void *)
{
    return SQLITE_OK;
}

void zeroingShutdown(void *) {}

// Set by useZeroingMemory and read by cdbMemoryIsZeroed.
bool gZeroingMemory = false;

// Before the library's first use; later (it is running already) the call is refused
// and changes nothing.
void useZeroingMemory()
{
    // The entries follow sqlite3_mem_methods in order: xMalloc, xFree, xRealloc, xSize, xRoundup,
    // xInit, xShutdown, pAppData.
    static const sqlite3_mem_methods methods = {zeroingMalloc, zeroingFree,  zeroingRealloc, zeroingSize,
                                                zeroingRoundup, zeroingInit, zeroingShutdown, nullptr};
    // The flag is true only when SQLite accepted the allocator.
    gZeroingMemory = sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
}

bool libraryEnciphers()
{
    // The static initializer runs once, so the allocator is set up and the probe connection made
    // only on the first call; the allocator must come before sqlite3_open_v2, because opening
    // starts the library.
    static const bool answer = [] {
        useZeroingMemory();
        sqlite3 *db = nullptr;
        bool ok = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK
                  && enciphers(db);
        // Closed even when the open failed, since sqlite3_open_v2 can still hand back a
        // connection.
        sqlite3_close_v2(db);
        return ok;
    }();
    return answer;
}

// Opens the file without creating it and keys the connection.
CdbStatus openKeyed(const QString &path, const SecretBytes &password, sqlite3 **out)
{
    *out = nullptr;
    sqlite3 *db = nullptr;
    const QByteArray native = QFile::encodeName(path);
    // Without SQLITE_OPEN_CREATE, a missing path fails instead of creating a file; with NOMUTEX
    // the connection has no lock of its own, so one handle must not be used from two threads at
    // once.
    if (sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return CdbStatus::Failed;
    }
    // sqlite3_key does not check the password; a wrong one shows up at the first read, in
    // cdbOpenDb. secure_delete makes SQLite overwrite deleted content with zeros.
    if (sqlite3_key(db, password.data(), int(password.size())) != SQLITE_OK || !enciphers(db)
        || exec(db, "PRAGMA secure_delete = ON;") != CdbStatus::Ok) {
        sqlite3_close_v2(db);
        return CdbStatus::Failed;
    }
    *out = db;
    return CdbStatus::Ok;
}

// Clears the current row, its place and every staged value, so nothing carries over to the next
// fetch, insert or update; finished stays as it is.
void resetRow(CdbCursorData *c)
{
    c->onRow = false;
    c->hasPlace = false;
    c->place = 0;
    c->newRow = false;
    for (int i = 0; i < 2; ++i) {
        c->put[i].clear();
        c->putSet[i] = false;
    }
}

// Steps a write once and finalizes it. Success needs SQLITE_DONE and exactly one changed row, so
// an UPDATE or DELETE whose rowid matched no row reports Failed.
CdbStatus stepWrite(sqlite3 *db, sqlite3_stmt *stmt)
{
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE && sqlite3_changes(db) == 1 ? CdbStatus::Ok : CdbStatus::Failed;
}

} // namespace

bool cdbMemoryIsZeroed()
{
    return gZeroingMemory;
}

CdbStatus cdbOpenSession(const char *user, const SecretBytes &password, CdbSessionHandle *session)
{
    if (!session || !user)
        return CdbStatus::InvalidArguments;
    *session = nullptr;
    // The library check comes before the allocation, so a plain SQLite build gives Failed and no
    // handle.
    if (!libraryEnciphers())
        return CdbStatus::Failed;
    auto *s = new (std::nothrow) CdbSessionData;
    if (!s)
        return CdbStatus::NoMemory;
    s->user = user;
    s->password = password;
    *session = s;
    return CdbStatus::Ok;
}

CdbStatus cdbCreateDb(CdbSessionHandle session, const QString &path, const SecretBytes &password, CdbDbHandle *db)
{
    if (!session || !db || password.empty() || path.isEmpty())
        return CdbStatus::InvalidArguments;
    *db = nullptr;
    const QByteArray native = QFile::encodeName(path);
    // O_CREAT with O_EXCL fails when anything already exists at the path, O_NOFOLLOW refuses a
    // symbolic link there, and 0600 limits the file to its owner before any content is written.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return CdbStatus::Failed;
    ::close(fd);
    auto *d = new (std::nothrow) CdbDbData;
    // This file exists only because the open above created it, so removing it on failure never
    // removes a file that was there before.
    if (!d || openKeyed(path, password, &d->db) != CdbStatus::Ok) {
        delete d;
        ::unlink(native.constData());
        return CdbStatus::Failed;
    }
    *db = d;
    return CdbStatus::Ok;
}

CdbStatus cdbOpenDb(CdbSessionHandle session, const QString &path, const char *mode, const SecretBytes &password,
                    CdbDbHandle *db)
{
    if (!session || !db || !mode || password.empty() || path.isEmpty())
        return CdbStatus::InvalidArguments;
    *db = nullptr;
    struct stat st;
    // stat follows links, and only a regular file goes on.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return CdbStatus::Failed;
    // An empty file would open as a new database: it is no key ring.
    if (st.st_size == 0)
        return CdbStatus::NotADatabase;
    auto *d = new (std::nothrow) CdbDbData;
    if (!d)
        return CdbStatus::NoMemory;
    if (openKeyed(path, password, &d->db) != CdbStatus::Ok) {
        delete d;
        return CdbStatus::Failed;
    }
    // The first read tells a wrong password or a foreign file; a file cut short is no
    // longer the whole pages its header counts; a damaged page fails the quick check.
    // None of them writes.
    QByteArray pages, pageSize;
    if (exec(d->db, "SELECT count(*) FROM sqlite_master;") != CdbStatus::Ok
        || exec(d->db, "PRAGMA page_count;", &pages) != CdbStatus::Ok
        || exec(d->db, "PRAGMA page_size;", &pageSize) != CdbStatus::Ok
        || pages.toLongLong() * pageSize.toLongLong() != qint64(st.st_size) || !passesQuickCheck(d->db)) {
        sqlite3_close_v2(d->db);
        delete d;
        return CdbStatus::NotADatabase;
    }
    *db = d;
    return CdbStatus::Ok;
}

CdbStatus cdbBeginWork(CdbDbHandle db)
{
    // IMMEDIATE takes the write lock at once, so a competing writer makes BEGIN fail instead of a
    // write later in the transaction.
    return db ? exec(db->db, "BEGIN IMMEDIATE;") : CdbStatus::InvalidArguments;
}

CdbStatus cdbCommitWork(CdbDbHandle db)
{
    return db ? exec(db->db, "COMMIT;") : CdbStatus::InvalidArguments;
}

CdbStatus cdbAddTable(CdbDbHandle db, const char *table)
{
    if (!db || !table)
        return CdbStatus::InvalidArguments;
    // The table gets only ObjId, declared INTEGER PRIMARY KEY, which SQLite uses as the rowid
    // itself; Comment and Key are added with cdbAddColumn.
    return exec(db->db, "CREATE TABLE " + quoted(table) + " (" + quoted(kColumns[0]) + " INTEGER PRIMARY KEY);");
}

CdbStatus cdbAddColumn(CdbDbHandle db, const char *table, const char *column, const char *type, int flags)
{
    if (!db || !table || !column || !type || flags != 0)
        return CdbStatus::InvalidArguments;
    // The type is put into the SQL unquoted, so only ASCII letters are accepted; an empty type
    // passes and adds a column without a declared type.
    for (const char *t = type; *t; ++t) {
        if (!((*t >= 'a' && *t <= 'z') || (*t >= 'A' && *t <= 'Z')))
            return CdbStatus::InvalidArguments;
    }
    return exec(db->db, "ALTER TABLE " + quoted(table) + " ADD COLUMN " + quoted(column) + ' ' + type + ';');
}

CdbStatus cdbOpenCursor(CdbDbHandle db, const char *query, const char *mode, CdbCursorHandle *cursor,
                        const QByteArray *rowId)
{
    if (!db || !query || !mode || !cursor)
        return CdbStatus::InvalidArguments;
    *cursor = nullptr;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db->db, query, -1, &stmt, nullptr) != SQLITE_OK || !stmt) {
        sqlite3_finalize(stmt);
        return CdbStatus::Failed;
    }
    const int parameters = sqlite3_bind_parameter_count(stmt);
    // The parameter count must match exactly: a query with a ? but no rowId, or a rowId for a
    // query without one, is refused. SQLITE_TRANSIENT makes SQLite copy the bytes, so rowId need
    // not outlive this call.
    if (parameters != (rowId ? 1 : 0)
        || (rowId
            && sqlite3_bind_text(stmt, 1, rowId->constData(), int(rowId->size()), SQLITE_TRANSIENT) != SQLITE_OK)) {
        sqlite3_finalize(stmt);
        return CdbStatus::InvalidArguments;
    }
    auto *c = new (std::nothrow) CdbCursorData;
    if (!c) {
        sqlite3_finalize(stmt);
        return CdbStatus::NoMemory;
    }
    c->db = db->db;
    c->select = stmt;
    // Names are compared without regard to case. A query with other names still opens, but each
    // cdbGetValue on it fails.
    c->layoutOk = sqlite3_column_count(stmt) >= 3;
    for (int i = 0; i < 3 && c->layoutOk; ++i) {
        const char *name = sqlite3_column_name(stmt, i);
        c->layoutOk = name && sqlite3_stricmp(name, kColumns[i]) == 0;
    }
    // The place column is looked for only as the last column, only past the third, and with exact
    // case: "SELECT ObjId, Comment, Key, rowid AS Place ..." gives placeColumn 3.
    const int last = sqlite3_column_count(stmt) - 1;
    const char *lastName = last >= 3 ? sqlite3_column_name(stmt, last) : nullptr;
    if (lastName && std::strcmp(lastName, cdb::PlaceColumn) == 0)
        c->placeColumn = last;
    *cursor = c;
    return CdbStatus::Ok;
}

CdbStatus cdbFetchRow(CdbCursorHandle cursor, int how)
{
    if (!cursor || (how != cdb::FetchFirst && how != cdb::FetchNext))
        return CdbStatus::InvalidArguments;
    // A store or delete has reset the select, and stepping it again would start over at the first
    // row, so the cursor reports the end instead.
    if (cursor->finished)
        return CdbStatus::NoRow;
    resetRow(cursor);
    // FetchNext continues where the statement stands, which after the cursor opens or after
    // cdbNewRow is the first row.
    if (how == cdb::FetchFirst)
        sqlite3_reset(cursor->select);
    const int rc = sqlite3_step(cursor->select);
    if (rc == SQLITE_DONE)
        return CdbStatus::NoRow;
    if (rc != SQLITE_ROW)
        return rc == SQLITE_NOTADB ? CdbStatus::NotADatabase : CdbStatus::Failed;
    cursor->onRow = true;
    // A NULL or non-integer place leaves hasPlace false, so that row can be read but neither
    // changed nor deleted.
    if (cursor->placeColumn >= 0 && sqlite3_column_type(cursor->select, cursor->placeColumn) == SQLITE_INTEGER) {
        cursor->hasPlace = true;
        cursor->place = sqlite3_column_int64(cursor->select, cursor->placeColumn);
    }
    return CdbStatus::Ok;
}

CdbStatus cdbGetValue(CdbCursorHandle cursor, int column, int type, int size, void *buffer)
{
    // column is 1-based: 1 is ObjId, 2 is Comment, 3 is Key.
    if (!cursor || column < 1 || column > 3 || !buffer)
        return CdbStatus::InvalidArguments;
    if (!cursor->onRow || !cursor->layoutOk)
        return CdbStatus::Failed;
    const int kind = sqlite3_column_type(cursor->select, column - 1);
    // A description or key that another tool stored in another kind is read too: a
    // BLOB as its bytes, a number as its text, NULL as an empty text.
    if (column == 1 && kind != SQLITE_TEXT && kind != SQLITE_INTEGER)
        return CdbStatus::Failed;
    // BLOB bytes are taken raw. Any other kind goes through sqlite3_column_text, which turns a
    // number into its text and NULL into a null pointer of length 0. column_bytes is called after
    // the pointer, so that the length matches the converted text.
    const unsigned char *text = kind == SQLITE_BLOB
        ? static_cast<const unsigned char *>(sqlite3_column_blob(cursor->select, column - 1))
        : sqlite3_column_text(cursor->select, column - 1);
    const int length = sqlite3_column_bytes(cursor->select, column - 1);
    // A null pointer with a positive length means the conversion ran out of memory.
    if (!text && length > 0)
        return CdbStatus::NoMemory;
    if (type == cdb::TypeKind) {
        if (size != 4)
            return CdbStatus::InvalidArguments;
        const std::int32_t stored = kind == SQLITE_BLOB ? cdb::TypeBinary : cdb::TypeText;
        std::memcpy(buffer, &stored, 4);
        return CdbStatus::Ok;
    }
    if (type == cdb::TypeLength) {
        if (size != 4)
            return CdbStatus::InvalidArguments;
        const std::int32_t n = length;
        std::memcpy(buffer, &n, 4);
        return CdbStatus::Ok;
    }
    if (type == cdb::TypeText) {
        // The buffer must hold the value plus a terminating zero, so a 5-byte key needs a size of
        // at least 6; zero bytes inside the value are copied as they are.
        if (size < length + 1)
            return CdbStatus::InvalidArguments;
        auto *out = static_cast<unsigned char *>(buffer);
        if (length > 0)
            std::memcpy(out, text, std::size_t(length));
        out[length] = 0;
        return CdbStatus::Ok;
    }
    return CdbStatus::InvalidArguments;
}

CdbStatus cdbGetPlace(CdbCursorHandle cursor, std::int64_t *place)
{
    if (!cursor || !place)
        return CdbStatus::InvalidArguments;
    if (!cursor->onRow || !cursor->hasPlace)
        return CdbStatus::Failed;
    *place = cursor->place;
    return CdbStatus::Ok;
}

CdbStatus cdbNewRow(CdbCursorHandle cursor)
{
    if (!cursor)
        return CdbStatus::InvalidArguments;
    resetRow(cursor);
    // Resetting ends the select's read before the insert, and resetRow has cleared onRow, so the
    // store inserts and does not update; finished stays set.
    sqlite3_reset(cursor->select);
    cursor->newRow = true;
    return CdbStatus::Ok;
}

CdbStatus cdbPutValue(CdbCursorHandle cursor, int column, int type, int length, const void *data)
{
    // Only Comment (2) and Key (3) can be staged, and only as text; ObjId is left to the table.
    if (!cursor || column < 2 || column > 3 || type != cdb::TypeText || length < 0 || (length > 0 && !data))
        return CdbStatus::InvalidArguments;
    if (!cursor->newRow && !cursor->onRow)
        return CdbStatus::Failed;
    // A later put to the same column replaces the value staged before.
    cursor->put[column - 2].assign(static_cast<const unsigned char *>(data), std::size_t(length));
    cursor->putSet[column - 2] = true;
    return CdbStatus::Ok;
}

CdbStatus cdbStoreRow(CdbCursorHandle cursor)
{
    if (!cursor)
        return CdbStatus::InvalidArguments;
    if ((!cursor->newRow && !cursor->onRow) || (cursor->onRow && !cursor->hasPlace))
        return CdbStatus::Failed;
    QByteArray sql;
    // Only staged columns are named, so with only Key staged this builds INSERT INTO "Keys"
    // ("Key") VALUES (?); with nothing staged, the row gets the table's defaults.
    if (cursor->newRow) {
        QByteArray names, values;
        for (int i = 0; i < 2; ++i) {
            if (!cursor->putSet[i])
                continue;
            names += (names.isEmpty() ? "" : ", ") + quoted(kColumns[i + 1]);
            values += values.isEmpty() ? "?" : ", ?";
        }
        sql = "INSERT INTO " + quoted(kTable)
              + (names.isEmpty() ? QByteArray(" DEFAULT VALUES;") : " (" + names + ") VALUES (" + values + ");");
    } else {
        QByteArray sets;
        for (int i = 0; i < 2; ++i) {
            if (cursor->putSet[i])
                sets += (sets.isEmpty() ? "" : ", ") + quoted(kColumns[i + 1]) + " = ?";
        }
        // An update with nothing staged changes nothing, returns Ok and leaves the cursor
        // unfinished.
        if (sets.isEmpty())
            return CdbStatus::Ok;
        sql = "UPDATE " + quoted(kTable) + " SET " + sets + " WHERE rowid = ?;";
    }
    // The read ends first, so that the change commits at once.
    sqlite3_reset(cursor->select);
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(cursor->db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK || !stmt) {
        sqlite3_finalize(stmt);
        return CdbStatus::Failed;
    }
    // Placeholders follow the order in which columns were named: Comment, then Key, then the rowid
    // of an update.
    int index = 1;
    bool bound = true;
    // SQLITE_STATIC is enough here, because put[] keeps its bytes until stepWrite has run and
    // resetRow comes only after.
    for (int i = 0; i < 2 && bound; ++i) {
        // An empty value is stored as an empty text, never as NULL.
        if (cursor->putSet[i])
            bound = sqlite3_bind_text(stmt, index++,
                                      cursor->put[i].empty() ? "" : reinterpret_cast<const char *>(cursor->put[i].data()),
                                      int(cursor->put[i].size()), SQLITE_STATIC) == SQLITE_OK;
    }
    if (bound && !cursor->newRow)
        bound = sqlite3_bind_int64(stmt, index, cursor->place) == SQLITE_OK;
    const CdbStatus status = bound ? stepWrite(cursor->db, stmt) : (sqlite3_finalize(stmt), CdbStatus::Failed);
    resetRow(cursor);
    // Set whether or not the write succeeded.
    cursor->finished = true;
    return status;
}

CdbStatus cdbDeleteRow(CdbCursorHandle cursor)
{
    if (!cursor)
        return CdbStatus::InvalidArguments;
    if (!cursor->onRow || !cursor->hasPlace)
        return CdbStatus::Failed;
    // As in cdbStoreRow, the read ends before the write.
    sqlite3_reset(cursor->select);
    const QByteArray sql = "DELETE FROM " + quoted(kTable) + " WHERE rowid = ?;";
    sqlite3_stmt *stmt = nullptr;
    CdbStatus status = CdbStatus::Failed;
    if (sqlite3_prepare_v2(cursor->db, sql.constData(), int(sql.size()), &stmt, nullptr) == SQLITE_OK && stmt
        && sqlite3_bind_int64(stmt, 1, cursor->place) == SQLITE_OK)
        status = stepWrite(cursor->db, stmt);
    else
        sqlite3_finalize(stmt);
    resetRow(cursor);
    cursor->finished = true;
    return status;
}

CdbStatus cdbFlushDb(CdbDbHandle db)
{
    if (!db)
        return CdbStatus::InvalidArguments;
    // Writes the connection's dirty cached pages to the file in the middle of a transaction; it
    // does not commit.
    return sqlite3_db_cacheflush(db->db) == SQLITE_OK ? CdbStatus::Ok : CdbStatus::Failed;
}

CdbStatus cdbPackDb(CdbDbHandle db)
{
    // VACUUM rebuilds the file without its free pages, and SQLite refuses it inside an open
    // transaction.
    return db ? exec(db->db, "VACUUM;") : CdbStatus::InvalidArguments;
}

CdbStatus cdbCloseCursor(CdbCursorHandle cursor)
{
    if (!cursor)
        return CdbStatus::InvalidArguments;
    resetRow(cursor);
    sqlite3_finalize(cursor->select);
    delete cursor;
    return CdbStatus::Ok;
}

// sqlite3_close_v2 puts off the actual close while any cursor's statement is still unfinalized.
CdbStatus cdbCloseDb(CdbDbHandle db)
{
    if (!db)
        return CdbStatus::InvalidArguments;
    // An open transaction is rolled back.
    sqlite3_close_v2(db->db);
    delete db;
    return CdbStatus::Ok;
}

CdbStatus cdbCloseSession(CdbSessionHandle session)
{
    if (!session)
        return CdbStatus::InvalidArguments;
    delete session;
    return CdbStatus::Ok;
}

CdbStatus CdbSession::open(const char *user, const SecretBytes &password)
{
    // An earlier session is closed even when the new open then fails; because of that, and because
    // cdbOpenSession leaves the handle null on failure, a guard whose open failed holds no handle.
    close();
    return cdbOpenSession(user, password, &m_handle);
}

void CdbSession::close()
{
    if (m_handle) {
        // A handle that does not close is let go all the same.
        (void)cdbCloseSession(m_handle);
        m_handle = nullptr;
    }
}

CdbStatus CdbDb::open(const CdbSession *session, const QString &path, const char *mode, const SecretBytes &password)
{
    close();
    if (!session)
        return CdbStatus::InvalidArguments;
    // A guard without a handle gives a null handle, which cdbOpenDb refuses as InvalidArguments.
    return cdbOpenDb(session->handle(), path, mode, password, &m_handle);
}

CdbStatus CdbDb::create(const CdbSession *session, const QString &path, const SecretBytes &password)
{
    close();
    if (!session)
        return CdbStatus::InvalidArguments;
    return cdbCreateDb(session->handle(), path, password, &m_handle);
}

void CdbDb::close()
{
    if (m_handle) {
        // A handle that does not close is let go all the same.
        (void)cdbCloseDb(m_handle);
        m_handle = nullptr;
    }
}

CdbStatus CdbCursor::open(const CdbDb *db, const char *query, const char *mode, const QByteArray *rowId)
{
    close();
    if (!db)
        return CdbStatus::InvalidArguments;
    return cdbOpenCursor(db->handle(), query, mode, &m_handle, rowId);
}

void CdbCursor::close()
{
    if (m_handle) {
        // A handle that does not close is let go all the same.
        (void)cdbCloseCursor(m_handle);
        m_handle = nullptr;
    }
}

} // namespace kryzel
