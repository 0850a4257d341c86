// The about box, the start-up splash, the Wizard Master and the quick-help window, and
// the main window's commands that open them.
#include "widgets/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "shell/AboutWindow.h"
#include "widgets/HelpWindow.h"
#include "shell/MainWindow.h"
#include "shell/ShowMeWindow.h"
#include "shell/SignOnWindow.h"
#include "shell/TipWindow.h"
#include "shell/WizardMasterWindow.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kryzel;

namespace {

// Sets an environment variable for as long as it lives.
class ScopedEnv
{
public:
    // Reads the old value and whether the variable was set at all before changing anything, so the
    // destructor can put back exactly what was there. A null QByteArray, as in
    // ScopedEnv("KRYZEL_SPLASH_MS", QByteArray()), removes the variable; any other value, even an
    // empty one, is set.
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name)
        , m_old(qgetenv(name))
        , m_had(qEnvironmentVariableIsSet(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // m_had is needed because qgetenv gives an empty array both for an unset variable and for one
    // set to empty: a variable that was set is restored to its old value, and one that was unset
    // is removed again.
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char *m_name;
    QByteArray m_old;
    bool m_had;
};

// Runs body on the modal window once it is up, from the event loop.
void whenModal(std::function<void(QWidget *)> body)
{
    // The zero-delay timer runs the body only once control is back in the event loop, which is
    // inside the caller's exec() or triggered command. The caller must therefore open the modal
    // window right after this call. If no modal window appears within 20 seconds, the assertion
    // fails, leaves the lambda and skips the body.
    QTimer::singleShot(0, [body] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(QApplication::activeModalWidget() != nullptr); }, 20000));
        // The body gets whichever widget is the active modal one at this moment, so tests that
        // need a particular kind of window cast and check it themselves.
        body(QApplication::activeModalWidget());
    });
}

} // namespace

// Each test starts and ends with default settings and no queued box answers, so a Sound or
// ShowHelpWindow value from one test cannot leak into the next. home and log are built before
// SetUp runs and destroyed after TearDown.
class SmallWindowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings() = Settings();
        clearBoxAnswers();
    }
    void TearDown() override
    {
        settings() = Settings();
        // Quits help before settling, so the events from shutting it down are handled while the
        // fixture still exists.
        HelpWindow::quitHelp();
        test::settle();
    }

    // Returns the "sound" events in the order they were logged since the last log.clear(); tests
    // clear the log first to see only what one action plays.
    QStringList sounds() const { return log.events("sound"); }

    test::TestHome home;
    test::EventLogCapture log;
};

// ---- about box -------------------------------------------------------------------------

TEST_F(SmallWindowsTest, AboutBoxCaptionSizeAndKind)
{
    // Built with no parent and not shown, so its size, flags and children can be checked without
    // running it.
    TAboutForm about(nullptr);
    EXPECT_EQ(about.windowTitle(), "About Kryzel Ostrel - Dovrin release - International Version");
    // At least the box's own size, and wide enough for its caption in a bold title font
    // beside the caption buttons.
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    // The caption's width in the bold title font; the box must be at least this plus 100 pixels
    // wide, leaving room for the title bar's buttons.
    const int captionWidth = QFontMetrics(titleFont).horizontalAdvance(about.windowTitle());
    EXPECT_EQ(about.height(), 241);
    EXPECT_GE(about.width(), 359);
    EXPECT_GE(about.width(), captionWidth + 100);
    // The box has neither a close button nor minimise/maximise buttons in its frame, so Close and
    // Esc are the only ways out.
    EXPECT_FALSE(about.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint));
    EXPECT_TRUE(about.closeButton()->isDefault());
    // Close is anchored to the right edge: 60 wide with 10 pixels to spare, so a 359-wide box puts
    // it at x = 289.
    EXPECT_EQ(about.closeButton()->geometry(), QRect(about.width() - 70, 60, 60, 25));
    EXPECT_FALSE(about.secretPanel()->isActive());
    const QStringList lines = about.secretPanel()->lines();
    ASSERT_GT(lines.size(), 20);
    // The first 20 credit lines are empty, so the scroll starts from a blank panel; the first text
    // line is index 20.
    EXPECT_EQ(lines.mid(0, 20), QStringList(20, QString()));
    EXPECT_FALSE(lines[20].isEmpty());
    // The support mail link's subject names the product and its version title.
    auto *mail = about.findChild<QLabel *>("MailLink");
    ASSERT_NE(mail, nullptr);
    EXPECT_TRUE(mail->text().contains("mailto:support@kryzel.example?Subject=Kryzel%20Ostrel%20-%20Dovrin%20release"));
    // The same addresses as Help > eMail us and Web site give at first start.
    EXPECT_TRUE(mail->text().contains(">" + defaultHelpEmail() + "<"));
    auto *web = about.findChild<QLabel *>("WebLink");
    ASSERT_NE(web, nullptr);
    EXPECT_TRUE(web->text().contains("href=\"" + defaultHelpWeb() + "\""));
}

// However wide its caption makes the box, the text column starts at the box's left margin
// and reaches the logo: no empty strip at either side.
TEST_F(SmallWindowsTest, AboutBoxTextKeepsItsMarginsInAWideBox)
{
    // The application font is changed per pass and put back at the end; the 0 pass keeps the
    // default font.
    const QFont before = QApplication::font();
    for (int pixels : {0, 16, 22}) {
        SCOPED_TRACE(pixels);
        if (pixels) {
            QFont f = before;
            f.setPixelSize(pixels);
            QApplication::setFont(f);
        }
        TAboutForm about(nullptr);
        // At 22 pixels the caption forces the box beyond 419 pixels, so this pass really checks a
        // widened box.
        if (pixels == 22) {
            ASSERT_GT(about.width(), 359 + 60);
        }
        auto *notice = about.findChild<QLabel *>(QStringLiteral("Label1"));
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->x(), 43);
        // The column ends where the logo and Close begin.
        EXPECT_EQ(notice->geometry().right() + 1, about.closeButton()->x() - 6);
        EXPECT_EQ(about.width() - about.closeButton()->geometry().right() - 1, 10);
        int left = about.width();
        // Every direct child of the credits panel except EsTile1 must start at x = 43, the same
        // left margin as the notice.
        for (QWidget *child : about.secretPanel()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (child->objectName() != QLatin1String("EsTile1"))
                left = qMin(left, child->x());
        EXPECT_EQ(left, 43);
    }
    QApplication::setFont(before);
}

TEST_F(SmallWindowsTest, AboutBoxSoundsSpaceOnceAfterAQuarterSecondAndClickOnClose)
{
    // Runs once with Sound on and once with it off; the log is cleared each pass so only that
    // pass's sounds count.
    for (bool sound : {true, false}) {
        settings().Sound = sound;
        log.clear();
        TAboutForm about(nullptr);
        // The 250 ms timer is not running before exec(); it is started while the box is shown.
        EXPECT_EQ(about.timer()->interval(), 250);
        EXPECT_FALSE(about.timer()->isActive());
        int result = -1;
        whenModal([&](QWidget *) {
            // The quarter-second timer is single-shot: once it has gone, its sound is in.
            ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!about.timer()->isActive()); }, 20000));
            test::settle();
            QTest::mouseClick(about.closeButton(), Qt::LeftButton);
        });
        result = about.exec();
        // Close ends exec() with 2.
        EXPECT_EQ(result, 2);
        // With Sound off nothing at all is logged, not even the Click.
        EXPECT_EQ(sounds(), sound ? QStringList({"Space", "Click"}) : QStringList()) << sound;
    }
}

TEST_F(SmallWindowsTest, AboutBoxEscClosesLikeClose)
{
    TAboutForm about(nullptr);
    // Esc ends the box with the same result as Close and also plays Click.
    whenModal([](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
    EXPECT_EQ(about.exec(), 2);
    EXPECT_TRUE(sounds().contains("Click"));
}

// name becomes the generated test's name suffix; runs is whether the credits should start.
struct CreditsCase
{
    const char *name;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
    bool doubleClick;
    bool runs;
};

class CreditsTrigger : public SmallWindowsTest, public ::testing::WithParamInterface<CreditsCase> {};

TEST_P(CreditsTrigger, OnlyARightDoubleClickWithCtrlAndAltRunsTheCredits)
{
    const CreditsCase &c = GetParam();
    for (bool sound : {true, false}) {
        settings().Sound = sound;
        log.clear();
        TAboutForm about(nullptr);
        // The box is shown so the notice label can take mouse events, and the log is cleared again
        // after settling so sounds from showing it are not counted.
        about.show();
        test::settle();
        log.clear();
        if (c.doubleClick)
            QTest::mouseDClick(about.noticeLabel(), c.button, c.modifiers);
        else
            QTest::mouseClick(about.noticeLabel(), c.button, c.modifiers);
        // When the credits run, the credits panel is active and Close is hidden; otherwise neither
        // changes.
        EXPECT_EQ(about.secretPanel()->isActive(), c.runs);
        EXPECT_EQ(about.closeButton()->isVisible(), !c.runs);
        // "Boom" through the effects and once more straight, audible with Sound off.
        const int booms = c.runs ? (sound ? 2 : 1) : 0;
        EXPECT_EQ(sounds().count("Boom"), booms) << "sound " << sound;
    }
}

// Only a right double click with both Ctrl and Alt runs the credits; an extra Shift does not stop
// it, while a single click or a missing modifier does.
INSTANTIATE_TEST_SUITE_P(
    Presses, CreditsTrigger,
    ::testing::Values(CreditsCase{"PlainDoubleClick", Qt::LeftButton, {}, true, false},
                      CreditsCase{"LeftDoubleClickCtrlAlt", Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier,
                                  true, false},
                      CreditsCase{"RightDoubleClickNoModifiers", Qt::RightButton, {}, true, false},
                      CreditsCase{"RightDoubleClickCtrlOnly", Qt::RightButton, Qt::ControlModifier, true, false},
                      CreditsCase{"RightDoubleClickAltOnly", Qt::RightButton, Qt::AltModifier, true, false},
                      CreditsCase{"RightSingleClickCtrlAlt", Qt::RightButton, Qt::ControlModifier | Qt::AltModifier,
                                  false, false},
                      CreditsCase{"RightDoubleClickCtrlAlt", Qt::RightButton, Qt::ControlModifier | Qt::AltModifier,
                                  true, true},
                      CreditsCase{"RightDoubleClickCtrlAltShift", Qt::RightButton,
                                  Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SmallWindowsTest, CreditsScrollOnceThenTheControlsComeBack)
{
    TAboutForm about(nullptr);
    about.show();
    test::settle();
    // A zero step interval lets the credits scroll as fast as the event loop allows, so one full
    // pass finishes quickly.
    about.secretPanel()->setStepInterval(0);
    // The spy is made before the trigger so that no finished signal is missed.
    QSignalSpy finished(about.secretPanel(), &TSecretPanel::finished);
    QTest::mouseDClick(about.noticeLabel(), Qt::RightButton, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(about.secretPanel()->isActive());
    EXPECT_FALSE(about.noticeLabel()->isVisible());
    EXPECT_FALSE(about.closeButton()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 20000));
    EXPECT_FALSE(about.secretPanel()->isActive());
    EXPECT_TRUE(about.noticeLabel()->isVisible());
    EXPECT_TRUE(about.closeButton()->isVisible());
    // Settling once more shows that the credits do not restart on their own after one pass.
    test::settle();
    EXPECT_FALSE(about.secretPanel()->isActive());
    EXPECT_EQ(finished.count(), 1); // not cycled
}

// ---- splash ----------------------------------------------------------------------------

TEST_F(SmallWindowsTest, SplashIsExactlyThePictureBorderlessAndCentred)
{
    // Removes the duration variable so the splash uses its built-in time.
    ScopedEnv noHook("KRYZEL_SPLASH_MS", QByteArray());
    TSignOnForm splash(nullptr);
    const QPixmap picture = splash.picture()->pixmap();
    // The window is exactly the size of its 400x174 picture, and the picture fills it from the
    // top-left corner.
    EXPECT_EQ(picture.size(), QSize(400, 174));
    EXPECT_EQ(splash.size(), picture.size());
    EXPECT_EQ(splash.picture()->geometry(), QRect(QPoint(0, 0), picture.size()));
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    // The close timer is already running from construction, before exec() is called.
    EXPECT_TRUE(splash.timer()->isActive()); // running from creation
    const QRect area = splash.screen()->availableGeometry();
    // Centred on the screen's available area to within one pixel, allowing for rounding when
    // halving odd sizes.
    EXPECT_LE(qAbs(splash.frameGeometry().center().x() - area.center().x()), 1);
    EXPECT_LE(qAbs(splash.frameGeometry().center().y() - area.center().y()), 1);
}

// Left alone, the splash stays its five seconds and then closes by itself.
TEST_F(SmallWindowsTest, SplashClosesByItselfAfterFiveSeconds)
{
    ScopedEnv noHook("KRYZEL_SPLASH_MS", QByteArray());
    QElapsedTimer clock;
    clock.start();
    TSignOnForm splash(nullptr);
    // A splash that never closes fails here instead of holding the test up.
    bool stuck = false;
    // Watchdog: if the splash is still up after 15 seconds, done(0) ends it, so exec() returns 0
    // and both checks below fail.
    QTimer::singleShot(15000, &splash, [&] {
        stuck = true;
        splash.done(0);
    });
    EXPECT_EQ(splash.exec(), 2);
    EXPECT_FALSE(stuck);
    // Qt's coarse timers may fire up to 5% early.
    EXPECT_GE(clock.elapsed(), 4750);
}

TEST_F(SmallWindowsTest, SplashClosesByItselfOrOnAClick)
{
    {
        // A 30 ms duration makes the splash close itself almost at once; the inner scope restores
        // the variable before the second part.
        ScopedEnv shortTime("KRYZEL_SPLASH_MS", "30");
        TSignOnForm splash(nullptr);
        EXPECT_EQ(splash.exec(), 2);
    }
    // Ten minutes, so within the test only the click can close the splash.
    ScopedEnv longTime("KRYZEL_SPLASH_MS", "600000");
    TSignOnForm splash(nullptr);
    whenModal([&](QWidget *) { QTest::mouseClick(splash.picture(), Qt::LeftButton); });
    EXPECT_EQ(splash.exec(), 2);
    // Closing by click also stops the close timer.
    EXPECT_FALSE(splash.timer()->isActive());
}

// ---- Wizard Master ---------------------------------------------------------------------

TEST_F(SmallWindowsTest, WizardMasterButtonsGiveTheirResults)
{
    // Each row pairs a getter for one button with its caption and the value exec() must return
    // when it is clicked.
    const struct
    {
        QPushButton *(TWizardMaster::*button)() const;
        const char *caption;
        int result;
    } rows[] = {
        {&TWizardMaster::archiveButton, "&Archive...", 1},
        {&TWizardMaster::transferButton, "&Transfer...", 3},
        {&TWizardMaster::wipeButton, "&Wipe...", 4},
        {&TWizardMaster::settingsButton, "&Settings...", 8},
        {&TWizardMaster::closeButton, "Close", 2},
    };
    for (const auto &row : rows) {
        log.clear();
        // A new chooser for each row, since exec() closes it.
        TWizardMaster master(nullptr);
        EXPECT_EQ(master.windowTitle(), "Wizard Master");
        EXPECT_EQ(master.size(), QSize(427, 238));
        QPushButton *button = (master.*row.button)();
        EXPECT_EQ(button->text(), row.caption);
        EXPECT_EQ(button->size(), QSize(75, 25));
        whenModal([button](QWidget *) { QTest::mouseClick(button, Qt::LeftButton); });
        EXPECT_EQ(master.exec(), row.result) << row.caption;
        // Every button gives Whoosh when the chooser opens, then Click.
        EXPECT_EQ(sounds(), QStringList({"Whoosh", "Click"})) << row.caption;
    }
}

TEST_F(SmallWindowsTest, WizardMasterEnterStartsTheArchiveWizardAndEscCloses)
{
    const struct
    {
        Qt::Key key;
        int result;
    } keys[] = {{Qt::Key_Return, 1}, {Qt::Key_Escape, 2}};
    for (const auto &k : keys) {
        TWizardMaster master(nullptr);
        EXPECT_TRUE(master.archiveButton()->isDefault());
        whenModal([&](QWidget *w) { QTest::keyClick(w, k.key); });
        EXPECT_EQ(master.exec(), k.result);
    }
}

// ---- main window commands and the quick-help window ----------------------------------

class QuickHelpTest : public SmallWindowsTest
{
protected:
    // Writes the ini under the test home before the main form exists; the default contents turn
    // off both tips and the quick-help window, so neither opens at start-up unless a subclass says
    // otherwise.
    void SetUp() override
    {
        SmallWindowsTest::SetUp();
        QDir().mkpath(home.path() + QStringLiteral("home"));
        ASSERT_TRUE(test::writeAll(home.path() + QStringLiteral("home/Kryzel.ini"), ini()));
        form = std::make_unique<TMainForm>();
        // Arguments are set before the form is shown, since QuickHelpAtStart checks their effect
        // at start-up.
        form->setArguments(arguments());
        form->resize(1000, 700);
    }
    void TearDown() override
    {
        // Clears any process starter a test installed, including one that captures that test's
        // local list by reference.
        TShowMeForm::setProcessStarter({});
        // Closing may ask for confirmation through a box, so an Ok answer is queued first; this
        // happens only if the form's exit sequence has not already run.
        if (form && !form->exitSequenceDone()) {
            setNextBoxAnswer(QMessageBox::Ok);
            form->close();
        }
        form.reset();
        TTipForm::closeTip();
        SmallWindowsTest::TearDown();
    }
    // Subclasses override ini() and arguments() to change what the main form starts with.
    virtual QByteArray ini() const { return "[TipOfTheDay]\nShowTips=0\n[State]\nShowHelpWindow=0\n"; }
    virtual QStringList arguments() const { return {}; }

    // The quick-help window is the MDI child whose widget is a TShowMeForm; null means it is not
    // open.
    QMdiSubWindow *quickHelp() const
    {
        for (QMdiSubWindow *w : form->mdiArea()->subWindowList()) {
            if (qobject_cast<TShowMeForm *>(w->widget()))
                return w;
        }
        return nullptr;
    }
    TShowMeForm *showMe() const { return quickHelp() ? qobject_cast<TShowMeForm *>(quickHelp()->widget()) : nullptr; }

    void showForm()
    {
        form->show();
        ASSERT_TRUE(test::reachSteadyState(form.get()));
    }

    std::unique_ptr<TMainForm> form;
};

// HelpShowMe opens at most one quick-help window and otherwise brings the existing one back.
TEST_F(QuickHelpTest, QuickHelpOpensOnceListsItselfAndComesForwardAgain)
{
    showForm();
    ASSERT_EQ(quickHelp(), nullptr);
    EXPECT_FALSE(form->QuickHelpOpen);
    form->HelpShowMe();
    ASSERT_NE(quickHelp(), nullptr);
    EXPECT_TRUE(form->QuickHelpOpen);
    EXPECT_EQ(quickHelp()->windowTitle(), "Quick help...");
    EXPECT_TRUE(quickHelp()->isVisible());
    // The Window list holds the window's title while it is open.
    EXPECT_EQ(form->MRU(), QStringList({"Quick help..."}));
    EXPECT_FALSE(showMe()->showOnStartUp()->isChecked()); // mirrors ShowHelpWindow=0
    EXPECT_EQ(showMe()->link("QuickStart")->text(), "1. Creating a secure archive and encrypting a file...");
    EXPECT_EQ(showMe()->link("Keys")->text(), "2. Adding files to your secure archive...");
    EXPECT_EQ(showMe()->link("Archives")->text(), "3. Decrypting files...");
    EXPECT_EQ(showMe()->link("Wiping")->text(), "4. Permanently wiping files...");
    EXPECT_EQ(showMe()->link("Help")->text(), "5. Getting help...");

    // Minimised, it is restored and activated; no second window.
    quickHelp()->showMinimized();
    form->HelpShowMe();
    EXPECT_EQ(form->mdiArea()->subWindowList().size(), 1);
    EXPECT_FALSE(quickHelp()->isMinimized());
    EXPECT_EQ(form->mdiArea()->activeSubWindow(), quickHelp());

    // Its Window-list entry brings it forward too.
    auto *other = form->mdiArea()->addSubWindow(new QWidget);
    other->show();
    form->mdiArea()->setActiveSubWindow(other);
    // Index 0 is the Quick help entry, the only one the list held, so choosing it activates that
    // window over the other child.
    form->WindowMRU(0);
    EXPECT_EQ(form->mdiArea()->activeSubWindow(), quickHelp());
}

TEST_F(QuickHelpTest, ActivatingEnablesTheWindowItemsAndClosingUndoesEverything)
{
    showForm();
    form->HelpShowMe();
    QMdiSubWindow *sub = quickHelp();
    ASSERT_NE(sub, nullptr);
    // Clearing the active child first forces an activation change, so the form reacts even if the
    // quick-help window was already active.
    form->mdiArea()->setActiveSubWindow(nullptr);
    form->mdiArea()->setActiveSubWindow(sub);
    for (QAction *a : {form->tileAction(), form->cascadeAction(), form->arrangeIconsAction()})
        EXPECT_TRUE(a->isEnabled());
    log.clear();
    sub->close();
    // Closing the child may finish later in the event loop, so the test waits for it to leave the
    // list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return quickHelp() == nullptr; }, 20000));
    EXPECT_FALSE(form->QuickHelpOpen);
    EXPECT_TRUE(form->MRU().isEmpty());
    for (QAction *a : {form->tileAction(), form->cascadeAction(), form->arrangeIconsAction()})
        EXPECT_FALSE(a->isEnabled());
    // Closing plays exactly one sound, Close.
    EXPECT_EQ(sounds(), QStringList({"Close"}));
    // It can be opened again.
    form->HelpShowMe();
    EXPECT_NE(quickHelp(), nullptr);
}

TEST_F(QuickHelpTest, ShowOnStartUpSetsTheSettingAtOnce)
{
    showForm();
    form->HelpShowMe();
    QCheckBox *box = showMe()->showOnStartUp();
    EXPECT_EQ(box->text(), "&Show this window whenever Kryzel starts.");
    // Each click switches the setting at once, with no OK step or closing of the window.
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(settings().ShowHelpWindow);
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(settings().ShowHelpWindow);
}

TEST_F(QuickHelpTest, LinksStartTutorialsWithArgumentListsOrOpenHelpTopics)
{
    struct Started
    {
        QString program;
        QStringList arguments;
        QString folder;
    };
    QList<Started> started;
    // The recorder replaces the real starter and reports success, so no tutorial program actually
    // runs.
    TShowMeForm::setProcessStarter([&](const QString &program, const QStringList &arguments, const QString &folder) {
        started.append({program, arguments, folder});
        return true;
    });
    showForm();
    form->HelpShowMe();
    const QString tutorials = programFolder() + "Tutorial/";
    // The test stops here unless the tutorial executable is present in the program folder.
    ASSERT_TRUE(QFileInfo(tutorials + "Sealwalk").isExecutable()) << "the tutorial programs are built beside the tests";
    // Per link: the program it should start (empty means none) and the help number it should log
    // as text (0 means no help event).
    const struct
    {
        const char *link;
        QString program; // empty: nothing starts
        int help;        // 0: no help topic
    } cases[] = {
        {"QuickStart", tutorials + "Sealwalk", 0},
        {"Keys", QString(), 1000000160}, // Fillwalk is not delivered: the page on adding files
        {"Archives", tutorials + "Openwalk", 0},
        {"Wiping", QString(), 1000000832},
        {"Help", QString(), 1000000944},
    };
    for (const auto &c : cases) {
        started.clear();
        log.clear();
        QTest::mouseClick(showMe()->link(c.link), Qt::LeftButton);
        EXPECT_EQ(sounds(), QStringList({"Change"})) << c.link;
        if (c.program.isEmpty()) {
            EXPECT_TRUE(started.isEmpty()) << c.link;
        } else {
            ASSERT_EQ(started.size(), 1) << c.link;
            EXPECT_EQ(started[0].program, c.program);
            EXPECT_TRUE(started[0].arguments.isEmpty());
            // Tutorials start with no arguments and with "/" as their working folder.
            EXPECT_EQ(started[0].folder, "/");
        }
        EXPECT_EQ(log.events("help"), c.help ? QStringList({QString::number(c.help)}) : QStringList()) << c.link;
        EXPECT_TRUE(log.events("box").isEmpty());
        EXPECT_TRUE(log.events("message").isEmpty());
    }
    // A failed start is not reported either.
    TShowMeForm::setProcessStarter([](const QString &, const QStringList &, const QString &) { return false; });
    log.clear();
    showMe()->TopicSelected("QuickStart");
    EXPECT_TRUE(log.events("box").isEmpty());
    EXPECT_TRUE(log.events("program").isEmpty());
    // No link: only the sound.
    log.clear();
    showMe()->TopicSelected(QString());
    // With an empty topic only one log line appears, the Change sound.
    EXPECT_EQ(log.lines().size(), 1);
    // A tutorial link while the short-cut bar shows: the tool bar comes back first; a
    // help link leaves the bars alone.
    form->ToolBarHide();
    showMe()->TopicSelected("Wiping");
    EXPECT_FALSE(form->toolBarShown());
    showMe()->TopicSelected("Keys");
    EXPECT_FALSE(form->toolBarShown());
    showMe()->TopicSelected("Archives");
    EXPECT_TRUE(form->toolBarShown());
    EXPECT_FALSE(form->shortCutBarShown());
}

TEST_F(QuickHelpTest, LinksAreReachedWithTabAndChosenWithEnterOrSpace)
{
    TShowMeForm::setProcessStarter([](const QString &, const QStringList &, const QString &) { return true; });
    showForm();
    form->HelpShowMe();
    // The main form is made active so that key presses reach the focused widgets.
    QApplication::setActiveWindow(form.get());
    const char *order[] = {"QuickStart", "Keys", "Archives", "Wiping", "Help"};
    showMe()->link(order[0])->setFocus();
    for (const char *name : order) {
        QLabel *link = showMe()->link(name);
        ASSERT_TRUE(link->hasFocus()) << name;
        EXPECT_NE(link->focusPolicy() & Qt::TabFocus, 0) << name;
        // Tab moves focus from each link to the next in order; after the last link it lands on the
        // show-on-start-up box.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_TRUE(showMe()->showOnStartUp()->hasFocus());
    const struct
    {
        const char *link;
        Qt::Key key;
    } keys[] = {{"Wiping", Qt::Key_Return}, {"Help", Qt::Key_Enter}, {"Wiping", Qt::Key_Space}};
    for (const auto &k : keys) {
        log.clear();
        showMe()->link(k.link)->setFocus();
        QTest::keyClick(showMe()->link(k.link), k.key);
        EXPECT_EQ(log.events("help"), QStringList({k.link == QByteArray("Wiping") ? "1000000832" : "1000000944"}))
            << k.link;
    }
}

TEST_F(QuickHelpTest, MenusCarryTheCommandsWithTheirShortCuts)
{
    const struct
    {
        const char *name;
        const char *text;
        QKeySequence shortcut;
    } items[] = {
        {"FileMasterWizardItem", "&Master...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M)},
        {"HelpShowMeItem", "&Quick help...", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {"HelpAboutItem", "&About Kryzel...", QKeySequence(Qt::CTRL | Qt::Key_N)},
    };
    for (const auto &i : items) {
        auto *action = form->findChild<QAction *>(i.name);
        ASSERT_NE(action, nullptr) << i.name;
        EXPECT_EQ(action->text(), i.text);
        EXPECT_EQ(action->shortcut(), i.shortcut);
    }
    auto *wizards = form->findChild<QMenu *>("Wizards1");
    ASSERT_NE(wizards, nullptr);
    EXPECT_EQ(wizards->title(), "Wi&zards");
    // The Wizards submenu is the first entry of the File menu, and the pop-up menu starts with a
    // Wizards entry whose first item is Master.
    EXPECT_EQ(form->fileMenu()->actions().first(), wizards->menuAction());
    auto *popup = form->popupMenu()->actions().first();
    EXPECT_EQ(popup->text(), "Wizards");
    ASSERT_NE(popup->menu(), nullptr);
    EXPECT_EQ(popup->menu()->actions().first()->text(), "Master...");
    const QList<QAction *> help = form->findChild<QMenu *>("Help1")->actions();
    QStringList texts;
    for (QAction *a : help)
        texts << a->text();
    // Quick help must come somewhere after Handy tips; if Handy tips is missing, indexOf gives -1,
    // the bound becomes 0 and the check still passes. About must come immediately after Quick
    // help.
    EXPECT_GE(texts.indexOf("&Quick help..."), texts.indexOf("&Handy tips...") + 1);
    EXPECT_EQ(texts.indexOf("&About Kryzel..."), texts.indexOf("&Quick help...") + 1);
}

TEST_F(QuickHelpTest, HelpAboutShowsTheAboutBoxModally)
{
    showForm();
    bool seen = false;
    // The watcher is set up before trigger() because the command runs the box modally and returns
    // only once Esc has closed it.
    whenModal([&](QWidget *w) {
        seen = qobject_cast<TAboutForm *>(w) != nullptr;
        QTest::keyClick(w, Qt::Key_Escape);
    });
    form->findChild<QAction *>("HelpAboutItem")->trigger();
    EXPECT_TRUE(seen);
    // Nothing modal is left once the command returns.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(QuickHelpTest, MasterWizardStartsTheWizardItsResultNames)
{
    showForm();
    QList<int> ran;
    // Replaces the commands for results 1, 3, 4 and 8 with recorders, so choosing a button records
    // its result instead of running a real wizard.
    for (int result : {1, 3, 4, 8})
        form->setMasterWizardCommand(result, [this, &ran, result] {
            // The chooser still exists while the chosen wizard runs.
            EXPECT_NE(form->findChild<TWizardMaster *>(), nullptr);
            ran.append(result);
        });
    const struct
    {
        QPushButton *(TWizardMaster::*button)() const;
        QList<int> runs;
    } cases[] = {
        {&TWizardMaster::archiveButton, {1}}, {&TWizardMaster::transferButton, {3}},
        {&TWizardMaster::wipeButton, {4}},    {&TWizardMaster::settingsButton, {8}},
        {&TWizardMaster::closeButton, {}},
    };
    for (const auto &c : cases) {
        ran.clear();
        whenModal([&](QWidget *w) {
            auto *master = qobject_cast<TWizardMaster *>(w);
            ASSERT_NE(master, nullptr);
            QTest::mouseClick((master->*c.button)(), Qt::LeftButton);
        });
        form->findChild<QAction *>("FileMasterWizardItem")->trigger();
        // Each wizard button runs exactly its own command; Close runs none.
        EXPECT_EQ(ran, c.runs);
    }
}

class QuickHelpAtStart : public QuickHelpTest, public ::testing::WithParamInterface<int>
{
protected:
    QByteArray ini() const override
    {
        // Case 1 writes ShowHelpWindow=0; cases 0 and 2 leave it out, so its default applies.
        return GetParam() == 1 ? "[TipOfTheDay]\nShowTips=0\n[State]\nShowHelpWindow=0\n"
                               : "[TipOfTheDay]\nShowTips=0\n";
    }
    QStringList arguments() const override
    {
        // Case 2 passes one file path under the test home as a command-line argument.
        return GetParam() == 2 ? QStringList({home.path() + QStringLiteral("none.txt")}) : QStringList();
    }
};

// 0: ShowHelpWindow by its default; 1: ShowHelpWindow=0; 2: an argument on the command line.
TEST_P(QuickHelpAtStart, OpensWithoutArgumentsWhileTheSettingIsOn)
{
    showForm();
    const bool opens = GetParam() == 0;
    // Waits until no tip window is current before checking, so the start-up sequence has got past
    // the tips.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(TTipForm::current() == nullptr); }, 20000));
    // The quick-help window opens only in case 0: it needs the setting on and no arguments.
    EXPECT_EQ(quickHelp() != nullptr, opens);
    EXPECT_EQ(form->QuickHelpOpen, opens);
    if (opens) {
        EXPECT_TRUE(showMe()->showOnStartUp()->isChecked());
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, QuickHelpAtStart, ::testing::Values(0, 1, 2));

TEST_F(QuickHelpTest, TheSplashComesFirstAtStart)
{
    // A ten-minute splash, so it stays up until the poll closes it.
    ScopedEnv time("KRYZEL_SPLASH_MS", "600000");
    bool splash = false;
    bool tipTimerWaited = false;
    // The splash runs its own loop inside the start-up: watch for it from a timer.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *signOn = qobject_cast<TSignOnForm *>(QApplication::activeModalWidget());
        if (!signOn)
            return;
        poll.stop();
        splash = true;
        // While the splash is up, the tip timer has not been started yet, so the tips wait for the
        // splash.
        tipTimerWaited = !form->findChild<QTimer *>("TipTimer")->isActive();
        QTest::mouseClick(signOn->picture(), Qt::LeftButton);
    });
    poll.start();
    form->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(splash); }, 20000));
    EXPECT_TRUE(tipTimerWaited);
    // Once the splash has been clicked away, no modal window may be left open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == nullptr; }, 20000));
}
