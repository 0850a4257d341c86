/*
 * Turns termination signals and the end of the session into a normal close of the main window, and
 * keeps an exception thrown from an event handler from leaving the event loop. The signal handler
 * only writes one byte into one end of a socket pair. A socket notifier on the other end reads
 * that byte in the main thread, logs it and calls closeUnattended on the main window if the window
 * still exists. The session manager's commit-data request leads to the same close.
 */
#include "shell/KryzelApplication.h"

#include "widgets/Dialogs.h"
#include "platform/EventLog.h"
#include "shell/MainWindow.h"

#include <QPointer>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace kryzel {
namespace {

// Both ends of the socket pair. They stay -1 until watchTermination has made the pair, and that
// check also keeps a second call from making another one.
int gSignalFds[2] = {-1, -1};

// Runs in signal context, so it does no more than write one byte holding the signal number.
// Everything else happens later, when the notifier fires in the event loop.
void onSignal(int sig)
{
    const char c = char(sig);
    [[maybe_unused]] ssize_t n = ::write(gSignalFds[0], &c, 1);
}

} // namespace

KryzelApplication::KryzelApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

KryzelApplication::~KryzelApplication()
{
    // The handlers were installed only if the socket pair was made, so only then are they set back
    // to the default action.
    if (gSignalFds[0] >= 0) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
    }
}

bool KryzelApplication::notify(QObject *receiver, QEvent *event)
{
    // An exception that escapes the handler is shown in the box, the event counts as not handled,
    // and the loop goes on.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        showStandardException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        showStandardException(QString());
    }
    return false;
}

void KryzelApplication::showStandardException(const QString &message)
{
    // If showing the box itself fails, the result is a beep and nothing is thrown out of here.
    try {
        QString text = message;
        if (!text.endsWith(QLatin1Char('.')))
            text += QLatin1Char('.');
        logEvent(QStringLiteral("exception-box"), text);
        // When dialogs are answered automatically, the exception is only logged and no box waits
        // for a user.
        if (autoAnswerDialogs())
            return;
        QMessageBox box(QMessageBox::Critical, applicationName().isEmpty() ? QStringLiteral("Kryzel") : applicationName(),
                        text, QMessageBox::Ok);
        box.exec();
    } catch (...) {
        beep();
    }
}

void KryzelApplication::watchTermination(TMainForm *mainWindow)
{
    QPointer<TMainForm> window(mainWindow);
    // The pair is made only once. A later call adds just another session-end connection.
    // SOCK_CLOEXEC keeps the descriptors out of programs this process starts.
    if (gSignalFds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalFds) == 0) {
        m_signalNotifier = new QSocketNotifier(gSignalFds[1], QSocketNotifier::Read, this);
        connect(m_signalNotifier, &QSocketNotifier::activated, this, [window] {
            char c;
            [[maybe_unused]] ssize_t n = ::read(gSignalFds[1], &c, 1);
            logEvent(QStringLiteral("signal"), QString::number(int(c)));
            if (window)
                window->closeUnattended();
        });
        struct sigaction sa = {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        // SA_RESTART makes system calls that the signal interrupted resume instead of failing with
        // EINTR.
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGHUP, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
    }
    connect(this, &QGuiApplication::commitDataRequest, this, [window](QSessionManager &) {
        if (window)
            window->closeUnattended();
    });
}

} // namespace kryzel
