// Feeds arbitrary bytes to the zip engine as a ".zip" archive opened by an archive
// session: lists it, extracts its first entries into a private folder and deletes one.
// Whatever the bytes, nothing lands outside the target folder and after every change
// the archive still lists (a change that leaves an unreadable zip is undone).

#include "archive/ArchiveSession.h"
#include "platform/Paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace kryzel;

namespace {

QString gFolder, gZip, gOut;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool writeFile(const QString &path, const std::uint8_t *data, std::size_t size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size);
}

bool lists(const QString &zip)
{
    if (!QFile::exists(zip))
        return true;
    const QByteArray path = QFile::encodeName(zip);
    UNZIPCMDSTRUCT command;
    InitUnzipCommand(command, false);
    command.zipFile = path.constData();
    command.function = UnzipCountEntries;
    return dunzip(&command) == ZipResult::Ok;
}

void removeFolder()
{
    QDir(gFolder).removeRecursively();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    gFolder = makeTempSubfolder();
    if (gFolder.isEmpty())
        std::abort();
    gZip = gFolder + QStringLiteral("fuzz.zip");
    gOut = gFolder + QStringLiteral("out/");
    std::atexit(removeFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QDir(gOut).removeRecursively();
    check(QDir().mkpath(gOut));
    check(writeFile(gZip, data, size));
    const bool listedBefore = lists(gZip);
    {
        ArchiveSession session(gZip);
        std::vector<ArchiveItem> rows;
        if (session.open(SecretBytes(), rows)) {
            for (std::size_t i = 0; i < rows.size() && i < 4; ++i)
                (void)session.extract(rows[i].Name, gOut);
            if (!rows.empty())
                (void)session.remove(rows.front().Name);
        }
        // A plain zip is changed where it lies: closing it has nothing to save.
        (void)session.close(SecretBytes(), true);
    }
    // The change never leaves a zip that no longer lists.
    if (listedBefore)
        check(lists(gZip));
    // Nothing but the archive and the target folder's contents.
    const QStringList top = QDir(gFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    check(top == QStringList({QStringLiteral("fuzz.zip"), QStringLiteral("out")}) || top == QStringList{QStringLiteral("out")});
    return 0;
}
