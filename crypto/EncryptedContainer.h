#pragma once

#include "platform/SecretBytes.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kryzel {

// The single-file container: "Kryzel3", NameLength n, the source's file name (n
// bytes), PlainLength L (all lengths unsigned 32-bit little-endian), then the plain
// file enciphered in ceil(L / 8) blocks of 8 bytes, the last one zero-padded.
//
// Both operations key a fresh cipher state with the given key, report failures
// through showMessage (1130 open, 1133 write, 1136 close, 1145 create, 1148 read)
// and return true on success, false on failure. A target already written in part stays on
// disk after a failure; callers write to a temporary file and discard it.
// keyLength must be at least 1 (a call without a key fails at once, silently).

// Bytes read, enciphered and written per step; the steps are read and enciphered on all
// cores at once and written in order.
constexpr std::size_t ContainerChunkBytes = std::size_t(1) << 20;

// Bytes written that may still be on their way to the disk while the next are written
// (when the target is flushed); the writing waits for the disk beyond them.
constexpr std::size_t ContainerWritebackBytes = std::size_t(32) << 20;

// The largest plain file a container can describe.
constexpr qint64 MaxContainerPlainLength = 0xFFFFFFFFll;

// Fails silently, creating no target, when the source is empty; a source of 4 GiB
// or more is refused with 1145 and no target is created.
[[nodiscard]] bool EncryptFileToContainer(const QString &sourcePath, const QString &targetPath,
                                             const unsigned char *key, int keyLength);
[[nodiscard]] bool EncryptFileToContainer(const QString &sourcePath, const QString &targetPath,
                                             const SecretBytes &key);

// Fails silently, creating no target, when the source does not begin with the magic,
// and silently when the container ends before its last block is complete, says it is
// empty while blocks follow, or its last block's padding past L is not zero after
// deciphering (a wrong key or damage; without padding, L a multiple of 8, a wrong key
// is not detected: the result is true and L meaningless bytes are written).
[[nodiscard]] bool DecryptContainerToFile(const QString &sourcePath, const QString &targetPath,
                                             const unsigned char *key, int keyLength);
[[nodiscard]] bool DecryptContainerToFile(const QString &sourcePath, const QString &targetPath,
                                             const SecretBytes &key);

// What a decryption found; the failures it reports itself are Failed.
enum class [[nodiscard]] ContainerResult {
    Ok,
    Failed,         // reported through showMessage (open, read, create, write)
    NotContainer,   // the file does not begin with the magic; nothing reported
    CutShort,       // the container ends before its last block; nothing reported
    Corrupt,        // PlainLength 0 while blocks follow, or padding that is not zero
                    // (a wrong key or damage); nothing reported
};

// The same work as DecryptContainerToFile, telling why it failed. A container whose
// PlainLength is 0 while blocks follow it is corrupt (its target stays empty); so is one
// whose padding is not zero (its last chunk is not written).
ContainerResult DecryptContainer(const QString &sourcePath, const QString &targetPath,
                                 const unsigned char *key, int keyLength);
ContainerResult DecryptContainer(const QString &sourcePath, const QString &targetPath,
                                 const SecretBytes &key);

// The same, without flushing the target: for a private working copy that is wiped
// later and need not reach the disk before then.
ContainerResult DecryptContainerUnflushed(const QString &sourcePath, const QString &targetPath,
                                          const SecretBytes &key);

// The message that tells the user of a failure nothing reported yet (1160 for a file
// that is not a container or is corrupt, 1148 for one cut short); 0 for the others.
int ContainerResultMessage(ContainerResult result);

// Follows a container's bytes as they arrive, from its first, and tells the size its
// header declares: the magic, NameLength, the name, PlainLength and ceil(L / 8) blocks.
class ContainerExtent
{
public:
    void feed(const unsigned char *data, std::size_t size);
    // Bytes fed so far.
    std::uint64_t seen() const { return m_seen; }
    // The declared size once the header has arrived; -1 before, and for bytes that do
    // not begin with the magic.
    std::int64_t declared() const { return m_declared; }

private:
    std::uint64_t m_seen = 0;
    std::int64_t m_declared = -1;
    bool m_notContainer = false;
    std::uint64_t m_nameLength = 0;
    unsigned char m_field[4] = {};
};

// Called on the calling thread with the share of the work done (0 to 1) after each
// chunk of both operations; an empty function stops the reports.
void setContainerProgress(std::function<void(double)> sink);

} // namespace kryzel
