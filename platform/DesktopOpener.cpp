/*
 * Launches a desktop opener, xdg-open unless another program was set, on one argument with its
 * standard streams tied to the null device. Each process stays in running() until finish, reached
 * from finished or from a failed start, removes it. finish then judges from the error, exit code
 * and running time whether a program took the argument, logs failures, schedules deletion and
 * calls the callback.
 */
#include "platform/DesktopOpener.h"

#include "platform/EventLog.h"

#include <QElapsedTimer>
#include <QList>
#include <QProcess>

#include <memory>

namespace kryzel {
namespace {

// A failure this soon after the start came from the opener, not from a program it ran.
constexpr qint64 kMomentMs = 5000;

qint64 &momentMs()
{
    static qint64 moment = kMomentMs;
    return moment;
}

QString &openerProgram()
{
    static QString program;
    return program;
}

// The openers running. They are never destroyed before they end (destroying a
// QProcess kills its program), so those still running at the program's end go on.
QList<QProcess *> &running()
{
    static QList<QProcess *> processes;
    return processes;
}

// A failed start and the listed exit codes mean no program took the argument; exit 0 means one
// did. Anything else, crashes included, is judged by time: with the 5000 ms moment, exit 4 after
// 1200 ms counts as not taken and after 6000 ms as taken.
bool noProgramTook(const QProcess &process, qint64 ranMs)
{
    if (process.error() == QProcess::FailedToStart)
        return true;
    if (process.exitStatus() == QProcess::NormalExit) {
        switch (process.exitCode()) {
        case 0:
            return false;
        case 1:
        case 2:
        case 3:
        case 5:
        case 6:
            return true;
        default:
            break;
        }
    }
    return ranMs < momentMs();
}

} // namespace

void setDesktopOpenerProgram(const QString &program)
{
    openerProgram() = program;
}

void setDesktopOpenerMoment(int milliseconds)
{
    // A negative value restores the 5000 ms default; zero makes every outcome left to timing count
    // as taken.
    momentMs() = milliseconds < 0 ? kMomentMs : milliseconds;
}

int runningDesktopOpeners()
{
    return int(running().size());
}

void startDesktopOpener(const QString &argument, std::function<void(bool programTook)> ended)
{
    auto *process = new QProcess;
    process->setProgram(openerProgram().isEmpty() ? QStringLiteral("xdg-open") : openerProgram());
    process->setArguments({argument});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto clock = std::make_shared<QElapsedTimer>();
    auto done = std::make_shared<bool>(false);
    const auto finish = [process, clock, done, ended = std::move(ended)] {
        // The flag keeps finish to one run even if both signals call it.
        if (*done)
            return;
        *done = true;
        running().removeAll(process);
        const bool took = !noProgramTook(*process, clock->elapsed());
        if (!took) {
            const QString code = process->error() == QProcess::FailedToStart ? QStringLiteral("not started")
                : process->exitStatus() == QProcess::CrashExit             ? QStringLiteral("crashed")
                                                                            : QString::number(process->exitCode());
            logEvent(QStringLiteral("opener-failed"), code);
        }
        // deleteLater, since finish runs inside one of this process's own signals.
        process->deleteLater();
        if (ended)
            ended(took);
    };
    QObject::connect(process, &QProcess::finished, process, finish);
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish();
    });
    running().append(process);
    clock->start();
    process->start();
}

} // namespace kryzel
