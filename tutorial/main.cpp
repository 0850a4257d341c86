/*
 * Starts one tutorial program using the text set chosen at build time. If another copy already
 * holds the set's single-instance name, it asks that copy to come forward and exits with 0.
 * Otherwise it shows the tutor window, lets later starts bring that window forward, and runs the
 * event loop until the dialog finishes. Any std::exception shows an error box, and the exit code
 * is 0 in every case.
 */
#include "platform/SingleInstance.h"
#include "tutorial/TutorTexts.h"
#include "tutorial/TutorWindow.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

using namespace kryzel;
using namespace kryzel::tutor;

// One source, two programs: the build chooses the text set.
#if defined(KRYZEL_TUTOR_OPENWALK)
static const TutorTexts &buildTexts() { return openwalkTexts(); }
#else
static const TutorTexts &buildTexts() { return sealwalkTexts(); }
#endif

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const TutorTexts &texts = buildTexts();
    try {
        SingleInstance instance(texts.instanceName);
        if (!instance.claim()) {
            // Another instance runs: bring it forward and end.
            QApplication::setApplicationName(QStringLiteral("Testing"));
            instance.activateRunning();
            return 0;
        }
        QApplication::setApplicationName(texts.applicationTitle);
        TTutorForm form(texts);
        // A second start sends its request here, and bringForward restores and raises the window.
        QObject::connect(&instance, &SingleInstance::activationRequested, &form, &TTutorForm::bringForward);
        // Close and Esc end the program.
        QObject::connect(&form, &QDialog::finished, &app, &QCoreApplication::quit);
        form.show();
        app.exec();
    } catch (const std::exception &e) {
        // The exception text is read as local 8-bit and ends with a full stop.
        QMessageBox::critical(nullptr, texts.applicationTitle, QString::fromLocal8Bit(e.what()) + QLatin1Char('.'));
    }
    return 0;
}
