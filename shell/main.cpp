#include "keys/SmartCardReader.h"
#include "keys/KeyRingStore.h"
#include "platform/CoreDumps.h"
#include "platform/EventLog.h"
#include "platform/MessageHook.h"
#include "platform/Paths.h"
#include "platform/SingleInstance.h"
#include "platform/TimeZone.h"
#include "shell/KryzelApplication.h"
#include "shell/MainWindow.h"
#include "widgets/MessageWindow.h"
#include "widgets/SoundEffect.h"

#include <QIcon>

#include <stdexcept>

#include <sys/resource.h>

using namespace kryzel;

int main(int argc, char **argv)
{
    // Before anything holds a key or plain data: a crash writes no core file.
    disableCoreDumps();
    // Before any thread: local times (a zip directory's, per entry) without a zone-file
    // check each.
    settleTimeZone();
    // One add of many dropped files holds each file open until the archive is written.
    struct rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &files);
    }
    KryzelApplication app(argc, argv);
    try {
        SingleInstance instance(QStringLiteral("Kryzel"));
        if (!instance.claim()) {
            // Another instance runs: bring it forward; our own arguments are not opened.
            QApplication::setApplicationName(QStringLiteral("Testing"));
            logEvent(QStringLiteral("second-instance"));
            instance.activateRunning();
            return 0;
        }
        QApplication::setApplicationName(QStringLiteral("Kryzel"));
        // No display name: the platform would append it to every window's caption.
        QApplication::setQuitOnLastWindowClosed(false);
        ensureResources();
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kryzel.png")));
        logEvent(QStringLiteral("started"));

        setMessageHandler([](int firstId) { TMessageForm::showTriple(QApplication::activeWindow(), firstId); });
        // The key dialog's Smart card tab reads cards through PC/SC.
        static SmartCardReader cardReader;
        setSmartCardSource(&cardReader);

        // Test hook: a failure while the main window is being created.
        if (qEnvironmentVariable("KRYZEL_FAULT") == QLatin1String("main-window"))
            throw std::runtime_error("The main window could not be created");

        auto *form = new TMainForm;
        // Paths come from the argument bytes: a name that is not UTF-8 is named, not guessed.
        QList<QByteArray> unreadable;
        form->setArguments(argumentPaths(argc, argv, &unreadable));
        form->setUnreadableArguments(unreadable);
        KeyRingStore keyRing(form->KeyRingPath);
        setKeyRingSource(&keyRing);
        QObject::connect(&instance, &SingleInstance::activationRequested, form, &TMainForm::bringForward);
        QObject::connect(form, &TMainForm::exitFinished, &app, &QCoreApplication::quit);
        app.watchTermination(form);
        form->show();
        app.exec();
        delete form;
        setKeyRingSource(nullptr);
        logEvent(QStringLiteral("ended"));
    } catch (const std::exception &e) {
        KryzelApplication::showStandardException(QString::fromLocal8Bit(e.what()));
    }
    return 0;
}
