/*
 * Finds and creates the folders the program uses. The user folder comes from environment variables
 * and brings its private subfolders with it. The temporary folder is a per-user folder under
 * TMPDIR that must pass isPrivateFolder. Temporary files and subfolders get unique names there
 * through mkstemps and mkdtemp. The runtime folder prefers XDG_RUNTIME_DIR under the same check.
 * Helpers at the end make paths comparable and split command-line arguments into readable paths
 * and raw bytes.
 */
#include "platform/Paths.h"

#include "resources/Strings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace kryzel {
namespace {

// Adds the slash only once: "a" and "a/" both give "a/".
QString withSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

// A folder we may keep private data in: a real folder (not a link), ours, 0700.
bool isPrivateFolder(const QByteArray &path)
{
    // lstat, not stat, so a symbolic link standing at the path is refused instead of followed.
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // Group or other permission bits are taken away (0755 becomes 0700); when chmod fails the
    // folder is refused.
    if ((st.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

} // namespace

bool ensurePrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    // EEXIST counts as success here; the stat at the end decides whether what exists is a folder.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        // The parent may be missing too.
        const QString parent = QFileInfo(QDir::cleanPath(path)).path();
        // When the path has no distinct parent there is nothing more to make, so it gives up
        // instead of retrying.
        if (parent == path || !QDir().mkpath(parent))
            return false;
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    // stat follows links, so here an existing link to a folder is accepted, unlike in
    // isPrivateFolder.
    return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString programFolder()
{
    QString dir;
    // applicationDirPath needs an application object; without one the target of /proc/self/exe
    // gives the executable's folder.
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    else
        dir = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).path();
    return withSlash(dir);
}

QString userFolder()
{
    // KRYZEL_HOME wins; a relative XDG_DATA_HOME is ignored and the default under the home folder
    // is used.
    QString dir = qEnvironmentVariable("KRYZEL_HOME");
    if (dir.isEmpty()) {
        QString data = qEnvironmentVariable("XDG_DATA_HOME");
        if (data.isEmpty() || !QDir::isAbsolutePath(data))
            data = QDir::homePath() + QStringLiteral("/.local/share");
        dir = data + QStringLiteral("/Kryzel");
    }
    // A relative KRYZEL_HOME is resolved against the current working directory.
    dir = QDir::cleanPath(QDir(dir).absolutePath());
    // No installer makes the folders the program expects beside itself: the key ring's
    // and the shredder's come with the user folder.
    if (ensurePrivateFolder(dir)) {
        // Failures here are not reported; the path is returned even when the folders could not be
        // made.
        ensurePrivateFolder(dir + QStringLiteral("/KeyRing"));
        ensurePrivateFolder(dir + QLatin1Char('/') + loadString(1009));
    }
    return withSlash(dir);
}

QString shredderFolder()
{
    // Goes through userFolder(), so every call also makes sure the user folder and its subfolders
    // exist.
    return userFolder() + loadString(1009);
}

QString tempFolder()
{
    QString base = qEnvironmentVariable("TMPDIR");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QStringLiteral("/tmp");
    // One folder per user id keeps users sharing /tmp apart: uid 1000 gives /tmp/kryzel-1000.
    const QString dir = QDir::cleanPath(base) + QStringLiteral("/kryzel-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    // A folder of that name made by another user, or a link, fails the check and gives an empty
    // path.
    if (!isPrivateFolder(native))
        return QString();
    return withSlash(dir);
}

QString makeTempFile()
{
    const QString folder = tempFolder();
    if (folder.isEmpty())
        return QString();
    QByteArray templ = QFile::encodeName(folder + QStringLiteral("KryXXXXXX.tmp"));
    // The suffix length 4 keeps ".tmp" after the six characters mkstemps replaces.
    const int fd = ::mkstemps(templ.data(), 4);
    if (fd < 0)
        return QString();
    ::fchmod(fd, 0600);
    ::close(fd);
    return QFile::decodeName(templ);
}

QString makeTempSubfolder()
{
    const QString folder = tempFolder();
    if (folder.isEmpty())
        return QString();
    QByteArray templ = QFile::encodeName(folder + QStringLiteral("KryXXXXXX"));
    if (!::mkdtemp(templ.data()))
        return QString();
    return withSlash(QFile::decodeName(templ));
}

QString runtimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // XDG_RUNTIME_DIR must pass the same private-folder check, otherwise the temporary folder is
    // used.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)
        && isPrivateFolder(QFile::encodeName(QDir::cleanPath(runtime))))
        return withSlash(QDir::cleanPath(runtime));
    return tempFolder();
}

QString comparablePath(const QString &path)
{
    if (path.isEmpty())
        return path;
    const QFileInfo info(path);
    // canonicalFilePath is empty when the file does not exist.
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    // Missing file: canonical folder (when it exists) plus the name.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    // For example "/home/u/link/new.txt", with link pointing at /data, gives "/data/new.txt".
    if (!folder.isEmpty())
        return QDir::cleanPath(folder + QLatin1Char('/') + info.fileName());
    // Neither file nor folder exists: the path is made absolute and cleaned, with links left
    // unresolved.
    return QDir::cleanPath(info.absoluteFilePath());
}

QStringList argumentPaths(int argc, const char *const *argv, QList<QByteArray> *notText)
{
    QStringList paths;
    // argv[0], the program itself, is skipped.
    for (int i = 1; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        // A new stateless decoder for each argument, so an error in one argument cannot mark the
        // next.
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString text = utf8.decode(bytes);
        if (utf8.hasError()) {
            if (notText)
                notText->append(bytes);
        } else {
            paths.append(text);
        }
    }
    return paths;
}

QString describeNameBytes(const QByteArray &bytes)
{
    QString shown;
    qsizetype i = 0;
    while (i < bytes.size()) {
        // The longest valid UTF-8 sequence starting here, else one byte as \xNN.
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the length: 110xxxxx two bytes, 1110xxxx three, 11110xxx four;
        // continuation bytes and 0xF8 or higher give 0 and are escaped.
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length > 0 && i + length <= bytes.size()) {
            QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
            // The decoder rejects the piece when its continuation bytes do not form valid UTF-8.
            const QString piece = utf8.decode(bytes.mid(i, length));
            if (!utf8.hasError()) {
                shown += piece;
                i += length;
                continue;
            }
        }
        // For example "caf" then the single byte 0xE9 gives "caf\xE9": 0xE9 asks for three bytes
        // but only one is left.
        shown += QStringLiteral("\\x") + QString::number(lead, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        ++i;
    }
    return shown;
}

} // namespace kryzel
