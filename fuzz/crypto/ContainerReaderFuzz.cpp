// Feeds arbitrary bytes to the container reader as a file, and checks the outcome
// against what the layout allows: success exactly when the header and every block
// that PlainLength calls for are present (and none follows a PlainLength of 0), and
// then exactly PlainLength bytes out.
// Non-empty inputs also go through a full encrypt/decrypt round trip.

#include "crypto/EncryptedContainer.h"
#include "platform/Paths.h"

#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kryzel;

namespace {

QByteArray gSource, gTarget, gBack;

bool writeFile(const QByteArray &path, const std::uint8_t *data, std::size_t size)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) {
            ok = false;
            break;
        }
        data += n;
        size -= std::size_t(n);
    }
    return ::close(fd) == 0 && ok;
}

long long fileSize(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

std::uint32_t word(const std::uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

void removeFiles()
{
    ::unlink(gSource.constData());
    ::unlink(gTarget.constData());
    ::unlink(gBack.constData());
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    gSource = QFile::encodeName(makeTempFile());
    gTarget = QFile::encodeName(makeTempFile());
    gBack = QFile::encodeName(makeTempFile());
    if (gSource.isEmpty() || gTarget.isEmpty() || gBack.isEmpty())
        std::abort();
    std::atexit(removeFiles);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const unsigned char key[] = {'F', 'u', 'z', 0x80, 0xFF};
    if (!writeFile(gSource, data, size))
        std::abort();
    ::unlink(gTarget.constData());

    const QString source = QFile::decodeName(gSource);
    const QString target = QFile::decodeName(gTarget);
    const bool decrypted = DecryptContainerToFile(source, target, key, sizeof key);

    // What the layout allows.
    bool complete = false;
    std::uint64_t plainLength = 0;
    if (size >= 11 && std::memcmp(data, "Kryzel3", 7) == 0) {
        const std::uint64_t lengthAt = 11 + std::uint64_t(word(data + 7));
        if (lengthAt + 4 <= size) {
            plainLength = word(data + lengthAt);
            complete = lengthAt + 4 + (plainLength + 7) / 8 * 8 <= size;
            // A length of 0 with blocks after it is corrupt.
            if (plainLength == 0 && lengthAt + 4 < size)
                complete = false;
        }
    }
    // A last block with padding may decipher to non-zero padding (a wrong key or
    // damage): then the container fails too.
    const bool padded = plainLength % 8 != 0;
    check(decrypted == complete || (complete && padded && !decrypted));
    const long long written = fileSize(gTarget);
    if (decrypted)
        check(written == static_cast<long long>(plainLength));
    else
        check(written <= static_cast<long long>(size));

    if (size > 0) {
        const QString back = QFile::decodeName(gBack);
        check(EncryptFileToContainer(source, target, key, sizeof key));
        check(DecryptContainerToFile(target, back, key, sizeof key));
        QFile f(back);
        check(f.open(QIODevice::ReadOnly));
        const QByteArray got = f.readAll();
        check(got.size() == qsizetype(size) && std::memcmp(got.constData(), data, size) == 0);
    }
    return 0;
}
