#include "tests/support/GuiTestSupport.h"

#include "keys/KeyFormWindow.h"
#include "platform/Dialogs.h"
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
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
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
    ASSERT_TRUE(writeAll(iniPath(), "[TipOfTheDay]\nShowTips=0\n[State]\nShowHelpWindow=0\n" + state));
    form = std::make_unique<TMainForm>();
    form->setArguments({});
    form->resize(1000, 700);
    form->show();
    settle();
    log.clear();
}

} // namespace kryzel::test
