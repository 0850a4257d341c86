#include "platform/DesktopOpener.h"

#include "platform/EventLog.h"

#include <QEventLoop>
#include <QProcess>

namespace kryzel {
namespace {

QString &openerProgram()
{
    static QString program;
    return program;
}

} // namespace

void setDesktopOpenerProgram(const QString &program)
{
    openerProgram() = program;
}

bool runDesktopOpener(const QString &argument)
{
    QProcess process;
    process.setProgram(openerProgram().isEmpty() ? QStringLiteral("xdg-open") : openerProgram());
    process.setArguments({argument});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart || error == QProcess::Crashed)
            loop.quit();
    });
    process.start();
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    // Only an opener that ended, and ended well, opened it (the wait can be cut short).
    const bool opened = process.state() == QProcess::NotRunning && process.error() == QProcess::UnknownError
        && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!opened)
        logEvent(QStringLiteral("opener-failed"), QString::number(process.exitCode()));
    return opened;
}

} // namespace kryzel
