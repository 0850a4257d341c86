#pragma once

#include "platform/SecretBytes.h"

#include <QString>

namespace kryzel {

// The single-file container: "Kryzel3", NameLength n, the source's file name (n
// bytes), PlainLength L (all lengths unsigned 32-bit little-endian), then the plain
// file enciphered in ceil(L / 8) blocks of 8 bytes, the last one zero-padded.
//
// Both operations key a fresh cipher state with the given key, report failures
// through showMessage (1130 open, 1133 write, 1136 close, 1145 create, 1148 read)
// and return 0 on success, 1 on failure. A target already written in part stays on
// disk after a failure; callers write to a temporary file and discard it.
// keyLength must be at least 1 (a call without a key fails at once, silently).

// Fails silently, creating no target, when the source is empty; a source of 4 GiB
// or more is refused with 1145 and no target is created.
int EncryptFileToContainer(const QString &sourcePath, const QString &targetPath,
                           const unsigned char *key, int keyLength);
int EncryptFileToContainer(const QString &sourcePath, const QString &targetPath,
                           const SecretBytes &key);

// Fails silently, creating no target, when the source does not begin with the magic,
// and silently when the container ends before its last block is complete. A wrong
// key is not detected: the result is 0 and L meaningless bytes are written.
int DecryptContainerToFile(const QString &sourcePath, const QString &targetPath,
                           const unsigned char *key, int keyLength);
int DecryptContainerToFile(const QString &sourcePath, const QString &targetPath,
                           const SecretBytes &key);

} // namespace kryzel
