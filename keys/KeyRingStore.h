#pragma once

#include "keys/KeyRingSource.h"

#include <QString>

namespace kryzel {

// The key ring: named keys in one SQLCipher file (table "Keys": ObjId, "Comment",
// "Key"), enciphered under the key-ring password. Every operation opens its own
// session, database and cursor and closes them before it returns. Failures are
// reported through the message hook (1100 to 1124); outcomes go to the event log
// without any key, password or description.
//
// Keys are stored as text: the characters of their Windows-1252 bytes, so a tool that
// opens the file with the password sees the key as it was typed. A key another tool
// stored as a BLOB is its bytes.
//
// Rows are found by their place (SQLite's rowid), not by ObjId: a table made elsewhere
// need not keep ObjId unique.
class KeyRingStore : public KeyRingSource
{
public:
    explicit KeyRingStore(const QString &path) : m_path(path) {}

    const QString &path() const { return m_path; }

    KeyRingStatus OpenKeyRing(const SecretText &password, KeyRingRows *rows, const KeyRingProgress &progress) override;
    KeyRingStatus ListKeyRing(const SecretText &password, KeyRingRows *rows, const KeyRingProgress &progress) override;
    // Creates the file with its table; a file left half-made is removed.
    [[nodiscard]] KeyRingStatus CreateKeyRing(const SecretText &password, const KeyRingProgress &progress);
    KeyTaken TakeKey(const SecretText &password, std::int64_t place, SecretBytes *key) override;
    KeyRingStatus AddKey(const SecretText &password, const QString &description, const SecretBytes &key,
                         const KeyRingProgress &progress) override;
    KeyRingStatus EditKey(const SecretText &password, std::int64_t place, const KeyRingEditor &editor,
                          const KeyRingProgress &progress) override;
    KeyRingStatus RemoveKey(const SecretText &password, std::int64_t place) override;

private:
    QString m_path;
};

// A key's Windows-1252 bytes as the UTF-8 text stored for it, and back; false when the
// text holds a character the code page cannot hold, or is not UTF-8.
bool keyBytesToStoredText(const SecretBytes &key, SecretBytes *text);
bool storedTextToKeyBytes(const unsigned char *text, std::size_t size, SecretBytes *key);

} // namespace kryzel
