#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace kryzel::keytest {

// Runs the stock sqlcipher shell on a file, the password given by PRAGMA key on its
// standard input (never on its command line). The shell's output, or a null array
// when it could not run.
inline QByteArray sqlcipherShell(const QString &path, const QByteArray &password, const QByteArray &sql)
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
    if (shell.isEmpty())
        return QByteArray();
    QProcess p;
    p.start(shell, {QStringLiteral("-batch"), path});
    if (!p.waitForStarted())
        return QByteArray();
    QByteArray input;
    if (!password.isNull())
        input += "PRAGMA key = '" + password + "';\n";
    input += sql + "\n";
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    QByteArray out = p.readAllStandardOutput();
    out += p.readAllStandardError();
    return out.isNull() ? QByteArray("") : out;
}

inline bool haveSqlcipherShell()
{
    return !QStandardPaths::findExecutable(QStringLiteral("sqlcipher")).isEmpty();
}

} // namespace kryzel::keytest
