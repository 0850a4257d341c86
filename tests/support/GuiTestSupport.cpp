/*
 * Helpers for GUI tests of the main window. settle drains queued events and deferred deletions,
 * and reachSteadyState waits for start-up and the tip timer to finish. The key-dialog helpers arm
 * a whenModal answer for the next TKeyForm before it opens. MainFormTest resets box answers and
 * settings around each test and builds the window through createForm.
 */
#include "tests/support/GuiTestSupport.h"

#include "keys/KeyFormWindow.h"
#include "widgets/Dialogs.h"
#include "platform/Settings.h"
#include "shell/MainWindow.h"
#include "shell/TipWindow.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace kryzel::test {

void settle()
{
    QCoreApplication::processEvents();
    // Deferred deletions are sent explicitly; the second pass handles whatever those deletions
    // posted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

bool reachSteadyState(TMainForm *form, int timeoutMs)
{
    if (!form)
        return false;
    if (!form->isVisible())
        form->show();
    // Start-up must be done before the tip timer is checked, since the timer starts with it.
    if (!QTest::qWaitFor([form] { return form->startUpDone(); }, timeoutMs))
        return false;
    // The tip timer starts with the start-up and stops after its first tick outside
    // any modal window (showing a tip and playing its sound when tips are on).
    auto *tipTimer = form->findChild<QTimer *>(QStringLiteral("TipTimer"));
    if (tipTimer && !QTest::qWaitFor([tipTimer] { return !tipTimer->isActive(); }, timeoutMs))
        return false;
    settle();
    return true;
}

void answerKeyDialog(const QString &key)
{
    whenModal<TKeyForm>([key](TKeyForm *f) {
        QTest::keyClicks(f->findChild<QLineEdit *>(QStringLiteral("Keyboard1")), key);
        QTest::keyClicks(f->findChild<QLineEdit *>(QStringLiteral("Keyboard2")), key);
        QTest::mouseClick(f->okButton(), Qt::LeftButton);
    });
}

void cancelKeyDialog()
{
    whenModal<TKeyForm>([](TKeyForm *f) {
        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("CancelButton")), Qt::LeftButton);
    });
}

void MainFormTest::SetUp()
{
    clearBoxAnswers();
    qputenv("KRYZEL_BOX_ANSWER", "default");
    settings() = Settings();
}

void MainFormTest::TearDown()
{
    // Closes only when the exit sequence has not already run, so it never runs twice.
    if (form && !form->exitSequenceDone())
        form->close();
    form.reset();
    TTipForm::closeTip();
    settle();
    clearBoxAnswers();
    qunsetenv("KRYZEL_BOX_ANSWER");
    settings() = Settings();
}

QString MainFormTest::iniPath() const
{
    return home.path() + QStringLiteral("home/Kryzel.ini");
}

void MainFormTest::createForm(const QByteArray &state)
{
    QDir().mkpath(home.path() + QStringLiteral("home"));
    // Text in `state` follows ShowHelpWindow=0, so it lands in [State].
    ASSERT_TRUE(writeAll(iniPath(), "[TipOfTheDay]\nShowTips=0\n[State]\nShowHelpWindow=0\n" + state));
    form = std::make_unique<TMainForm>();
    form->setArguments({});
    form->resize(1000, 700);
    form->show();
    ASSERT_TRUE(reachSteadyState(form.get()));
    // Drops events logged during start-up so a test sees only its own.
    log.clear();
}

} // namespace kryzel::test
