#pragma once

#include <QApplication>

class QSocketNotifier;

namespace kryzel {

class TMainForm;

// The application object: no exception ends the program (one that leaves a handler is
// shown in the standard exception box and the event loop goes on), and SIGTERM, SIGHUP
// and the end of the session close the main window the normal way.
class KryzelApplication : public QApplication
{
    Q_OBJECT
public:
    KryzelApplication(int &argc, char **argv);
    ~KryzelApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;

    // The standard exception box: the message and a full stop, the application title as
    // caption, the stop icon.
    static void showStandardException(const QString &message);

    // Closes the main window when a termination signal or the session end arrives.
    void watchTermination(TMainForm *mainWindow);

private:
    QSocketNotifier *m_signalNotifier = nullptr;
};

} // namespace kryzel
