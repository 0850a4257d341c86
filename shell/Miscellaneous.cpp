/*
 * Tests whether a path names an existing regular file or folder by running stat on its locally
 * encoded name, and turns a path or a local file URL into an absolute, cleaned path. Every test
 * fails on an empty path without calling stat.
 */
#include "shell/Miscellaneous.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sys/stat.h>

namespace kryzel {
namespace {

bool statPath(const QString &path, struct stat *st)
{
    if (path.isEmpty())
        return false;
    // stat follows symbolic links, so a link is judged by what it points to.
    return ::stat(QFile::encodeName(path).constData(), st) == 0;
}

bool isRoot(const QString &path)
{
    // cleanPath folds forms such as "//" or "/." to "/", so they count as the root too.
    return QDir::cleanPath(path) == QLatin1String("/");
}

} // namespace

bool FileIsPresent(const QString &path)
{
    struct stat st;
    return statPath(path, &st) && S_ISREG(st.st_mode);
}

bool FolderIsPresent(const QString &path)
{
    struct stat st;
    return !isRoot(path) && statPath(path, &st) && S_ISDIR(st.st_mode);
}

void ResolveLongPath(QString &path)
{
    if (path.isEmpty())
        return;
    QString local = path;
    if (local.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(local);
        if (!url.isValid() || !url.isLocalFile())
            return;
        local = url.toLocalFile();
        if (local.isEmpty())
            return;
    } else if (local.contains(QLatin1String("://"))) {
        return;
    }
    // A relative path is resolved against the current folder, then "." and ".." are removed; e.g.
    // "a/../b" run in /home gives "/home/b".
    path = QDir::cleanPath(QFileInfo(local).absoluteFilePath());
}

} // namespace kryzel
