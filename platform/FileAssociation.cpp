/*
 * Registers the ".kzd" file type for the current user under the XDG data folder. It writes a
 * shared-mime-info package, then a desktop entry whose Exec line runs the given program, then an
 * icon. The mime package and the desktop entry each stop the whole chain if they fail; the icon
 * does not. Finally the system's cache tools are started without waiting for them, and each is
 * skipped when it is not found on PATH.
 */
#include "platform/FileAssociation.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace kryzel {
namespace {

// QSaveFile writes to a temporary file and renames it over the target on commit, so a failed write
// leaves any earlier file as it was.
bool writeFile(const QString &path, const QByteArray &contents)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(contents);
    return file.commit();
}

// Desktop entry Exec values quote the program's path and escape what the format needs.
QString execQuoted(const QString &path)
{
    // Backslashes are escaped first, so that the backslashes added for the other characters are
    // not doubled again.
    QString escaped = path;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('"'), QLatin1String("\\\""))
        .replace(QLatin1Char('`'), QLatin1String("\\`"))
        .replace(QLatin1Char('$'), QLatin1String("\\$"));
    // A "%" is doubled because the desktop-entry format reads a single "%" as the start of a field
    // code such as "%f".
    escaped.replace(QLatin1Char('%'), QLatin1String("%%"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

void runQuietly(const QString &program, const QStringList &args)
{
    // A missing tool is skipped in silence. A tool that is found is started detached and never
    // waited on, so its result is not known.
    if (QStandardPaths::findExecutable(program).isEmpty())
        return;
    QProcess::startDetached(program, args);
}

} // namespace

void writeFileAssociation(const QString &programPath)
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG base-directory rules require.
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");

    const QString mimeFolder = data + QStringLiteral("/mime/packages");
    if (!QDir().mkpath(mimeFolder))
        return;
    const QByteArray mime =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"application/x-kryzel-archive\">\n"
        "    <comment>Kryzel Archive</comment>\n"
        "    <glob pattern=\"*.kzd\" case-sensitive=\"false\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n";
    if (!writeFile(mimeFolder + QStringLiteral("/kryzel.xml"), mime))
        return;

    const QString appFolder = data + QStringLiteral("/applications");
    if (!QDir().mkpath(appFolder))
        return;
    const QString desktop = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Kryzel\n"
        "Comment=Kryzel Archive\n"
        "Exec=%1 %f\n"
        "Icon=%2\n"
        "MimeType=application/x-kryzel-archive;\n"
        "Terminal=false\n"
        "Categories=Utility;Security;\n")
        .arg(execQuoted(programPath), QStringLiteral("kryzel"));
    if (!writeFile(appFolder + QStringLiteral("/kryzel.desktop"), desktop.toUtf8()))
        return;

    const QString iconFolder = data + QStringLiteral("/icons/hicolor/64x64/apps");
    QFile icon(QStringLiteral(":/icons/kryzel.png"));
    // A failure here skips only the icon; the cache updates below still run.
    if (QDir().mkpath(iconFolder) && icon.open(QIODevice::ReadOnly))
        writeFile(iconFolder + QStringLiteral("/kryzel.png"), icon.readAll());

    runQuietly(QStringLiteral("update-mime-database"), {data + QStringLiteral("/mime")});
    runQuietly(QStringLiteral("update-desktop-database"), {appFolder});
}

} // namespace kryzel
