/*
 * Runs the tabbed settings window (TSettingsWizard) and the setup wizard (TSetupWizard) through
 * one Window interface, so each parameterised test runs twice: false gives the tabbed window and
 * true the wizard. Each test builds the main form in SetUp, puts Settings or the bars into a known
 * state, and opens a window with make. It then finds radio groups by object name, clicks items,
 * confirms or cancels, and checks Settings, the form's bars, the test log and, once, the ini file
 * written when the form closes. The TEST_F cases at the end drive each window on its own: tabs,
 * Ctrl+Tab, the DeleteAfterUse message box and the wizard's pages.
 */
#include "widgets/DialogParts.h"
#include "widgets/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "resources/Strings.h"
#include "shell/MainWindow.h"
#include "shell/SettingsControls.h"
#include "shell/SettingsWindow.h"
#include "shell/SettingsWizardWindow.h"
#include "shell/TipWindow.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/LayoutCheck.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>

using namespace kryzel;
using test::settle;

namespace {

// Either settings window, driven the same way.
struct Window
{
    // Virtual so that the unique_ptr<Window> returned by make destroys the Dialog or Wizard it
    // holds.
    virtual ~Window() = default;
    virtual QDialog *dialog() = 0;
    virtual void ok() = 0;
    virtual void cancel() = 0;
    // Looks a radio group up by its object name; findChild gives null when no child has that name,
    // so tests that reach through the result rely on the name existing.
    RadioGroup *group(const QString &name) { return dialog()->findChild<RadioGroup *>(name); }
    QComboBox *passes() { return dialog()->findChild<QComboBox *>(QStringLiteral("Passes")); }
};

// Confirms and cancels the tabbed window by clicking its own OK and Cancel buttons.
struct Dialog : Window
{
    explicit Dialog(TMainForm *f) : w(f) {}
    QDialog *dialog() override { return &w; }
    void ok() override { QTest::mouseClick(w.okButton(), Qt::LeftButton); }
    void cancel() override { QTest::mouseClick(w.cancelButton(), Qt::LeftButton); }
    // Held by value, so the window is destroyed with the wrapper at the end of each test scope.
    TSettingsWizard w;
};

struct Wizard : Window
{
    explicit Wizard(TMainForm *f) : w(f) {}
    QDialog *dialog() override { return &w; }
    // Finish is enabled only on the last page, so OK first clicks Next until it is disabled and
    // only then clicks Finish.
    void ok() override
    {
        while (w.nextButton()->isEnabled())
            QTest::mouseClick(w.nextButton(), Qt::LeftButton);
        QTest::mouseClick(w.finishButton(), Qt::LeftButton);
    }
    void cancel() override { QTest::mouseClick(w.cancelButton(), Qt::LeftButton); }
    TSetupWizard w;
};

// Parameter true builds the wizard and false the tabbed window, both over the same main form.
std::unique_ptr<Window> make(bool wizard, TMainForm *form)
{
    if (wizard)
        return std::make_unique<Wizard>(form);
    return std::make_unique<Dialog>(form);
}

} // namespace

class SettingsWindowsTest : public test::MainFormTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        // Builds the main form after the base set-up; form, settings() and log used below come
        // from the base fixture.
        createForm();
    }

    bool wizard() const { return GetParam(); }
    // The wizard names two groups its own way.
    QString name(const char *dialogName) const
    {
        const QString n = QString::fromLatin1(dialogName);
        if (!wizard())
            return n;
        if (n == QStringLiteral("Beep"))
            return QStringLiteral("NotifyBeep");
        if (n == QStringLiteral("MessageWindow"))
            return QStringLiteral("NotifyWindow");
        if (n == QStringLiteral("International"))
            return QStringLiteral("Compatibility");
        return n;
    }

};

// Confirms a window without touching it and expects every setting, the bars and the log to stay as
// they were.
TEST_P(SettingsWindowsTest, OkWithoutChangesLeavesEveryValueAndTheBars)
{
    Settings &s = settings();
    s.Hints = false;
    s.Tray = false;
    s.Tempest = true;
    s.Details = false;
    s.Shredder = false;
    s.Passes = 7;
    s.DeleteAfterUse = true;
    s.Beep = false;
    s.MessageWindow = false;
    s.Sound = false;
    // Tool bar at the bottom loads as ToolBar item 1 and, after OK, is expected at edge 2 with the
    // short-cut bar still hidden.
    form->ToolBarBottom();
    const Settings before = s;
    auto w = make(wizard(), form.get());
    EXPECT_EQ(w->group(QStringLiteral("ToolBar"))->itemIndex(), 1);
    EXPECT_TRUE(w->group(QStringLiteral("ToolBar"))->isEnabled());
    EXPECT_EQ(w->group(QStringLiteral("OutLookBar"))->itemIndex(), SettingsControls::OutLookBarHide);
    EXPECT_FALSE(w->group(QStringLiteral("OutLookBar"))->isEnabled());
    w->ok();
    EXPECT_EQ(w->dialog()->result(), mrOk);
    EXPECT_EQ(s.Hints, before.Hints);
    EXPECT_EQ(s.Tray, before.Tray);
    EXPECT_EQ(s.Tempest, before.Tempest);
    EXPECT_EQ(s.Details, before.Details);
    EXPECT_EQ(s.International, before.International);
    EXPECT_EQ(s.Shredder, before.Shredder);
    // Passes is compared with the literal 7, so it must survive as the value set above.
    EXPECT_EQ(int(s.Passes), 7);
    EXPECT_EQ(s.DeleteAfterUse, before.DeleteAfterUse);
    EXPECT_EQ(s.Beep, before.Beep);
    EXPECT_EQ(s.MessageWindow, before.MessageWindow);
    EXPECT_EQ(s.Sound, before.Sound);
    EXPECT_EQ(form->toolBarEdge(), 2);
    EXPECT_TRUE(form->toolBarShown());
    EXPECT_FALSE(form->shortCutBarShown());
    // OK with nothing changed must still log exactly one settings event, an empty string, and no
    // key.
    EXPECT_EQ(log.events(QStringLiteral("settings")), QStringList{QString()});
}

// One radio group per row: its name as the tabbed window spells it, the ini key that is also the
// logged event, and the setting it drives.
struct ControlRow
{
    const char *group;
    const char *key;
    std::function<bool(const Settings &)> field;
};

// For each row, opens a fresh window, flips the group, confirms and checks the setting and log;
// the new values are collected and checked in the ini file once the form is destroyed.
TEST_P(SettingsWindowsTest, EachControlReachesItsSettingAndTheFileAtExit)
{
    const ControlRow rows[] = {
        {"Hints", "Hints", [](const Settings &s) { return s.Hints; }},
        {"Minimise", "Tray", [](const Settings &s) { return s.Tray; }},
        {"Tempest", "Tempest", [](const Settings &s) { return s.Tempest; }},
        {"StatusBar", "Details", [](const Settings &s) { return s.Details; }},
        {"Shredder", "Shredder", [](const Settings &s) { return s.Shredder; }},
        {"DeleteAfterUse", "DeleteAfterUse", [](const Settings &s) { return s.DeleteAfterUse; }},
        {"Beep", "Beep", [](const Settings &s) { return s.Beep; }},
        {"MessageWindow", "MessageWindow", [](const Settings &s) { return s.MessageWindow; }},
        {"Sound", "Sound", [](const Settings &s) { return s.Sound; }},
    };
    QMap<QString, int> expected;
    for (const ControlRow &r : rows) {
        SCOPED_TRACE(r.group);
        const bool before = r.field(settings());
        auto w = make(wizard(), form.get());
        RadioGroup *g = w->group(name(r.group));
        ASSERT_NE(g, nullptr);
        // Item 0 stands for off and item 1 for on, so a true setting loads as item 1.
        EXPECT_EQ(g->itemIndex(), before ? 1 : 0);
        // Clicks the opposite item; e.g. Hints true clicks item 0 and must leave Hints false.
        g->item(before ? 0 : 1)->click();
        w->ok();
        EXPECT_EQ(r.field(settings()), !before);
        EXPECT_EQ(log.events(QStringLiteral("settings")).value(0), QString::fromLatin1(r.key));
        // Records the new value as 0 or 1, e.g. before true stores 0, for the ini check at the
        // end.
        expected[QString::fromLatin1(r.key)] = before ? 0 : 1;
        // Cleared so the next row's first settings event is its own key.
        log.clear();
    }
    {
        auto w = make(wizard(), form.get());
        // Combo index 0 is expected to store Passes 0.
        w->passes()->setCurrentIndex(0);
        w->ok();
        EXPECT_EQ(int(settings().Passes), 0);
        expected[QStringLiteral("Passes")] = 0;
    }
    settings().Shredder = false;   // no shredder thread in this test
    // Overrides the value the Shredder row recorded, since the setting was just turned off again.
    expected[QStringLiteral("Shredder")] = 0;
    // Closing, settling and destroying the form is what lets the ini file be written before it is
    // read back.
    form->close();
    settle();
    form.reset();
    IniFile ini(iniPath());
    ASSERT_TRUE(ini.load());
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(ini.readInteger(QStringLiteral("State"), it.key(), -9), it.value()) << it.key().toStdString();
}

// Flips every group, changes Passes and hides the tool bar, then cancels; nothing may reach
// Settings, the bars or the log.
TEST_P(SettingsWindowsTest, CancelAfterChangingEverythingChangesNothing)
{
    const Settings before = settings();
    auto w = make(wizard(), form.get());
    for (const char *g : {"Hints", "Minimise", "Tempest", "StatusBar", "Shredder", "DeleteAfterUse", "Beep",
                          "MessageWindow", "Sound"}) {
        RadioGroup *group = w->group(name(g));
        // 1 - itemIndex toggles between items 0 and 1, whichever is loaded.
        group->item(1 - group->itemIndex())->click();
    }
    w->passes()->setCurrentIndex(9);
    w->group(QStringLiteral("ToolBar"))->item(SettingsControls::ToolBarHide)->click();
    w->cancel();
    EXPECT_EQ(w->dialog()->result(), mrCancel);
    const Settings &s = settings();
    EXPECT_EQ(s.Hints, before.Hints);
    EXPECT_EQ(s.Tray, before.Tray);
    EXPECT_EQ(s.Sound, before.Sound);
    EXPECT_EQ(int(s.Passes), int(before.Passes));
    EXPECT_EQ(s.DeleteAfterUse, before.DeleteAfterUse);
    EXPECT_TRUE(form->toolBarShown());
    EXPECT_FALSE(form->shortCutBarShown());
    EXPECT_TRUE(log.events(QStringLiteral("settings")).isEmpty());
}

// The International group, named Compatibility in the wizard, loads disabled at item 1 and OK
// leaves the setting true.
TEST_P(SettingsWindowsTest, InternationalIsShownDisabledAndWrittenBackUnchanged)
{
    auto w = make(wizard(), form.get());
    RadioGroup *g = w->group(name("International"));
    EXPECT_FALSE(g->isEnabled());
    EXPECT_EQ(g->itemIndex(), 1);
    w->ok();
    EXPECT_TRUE(settings().International);
}

// A Passes value not in the combo's list shows as its own text and is kept on OK; picking index 3
// stores 3, and a negative -4 is also shown and kept.
TEST_P(SettingsWindowsTest, APassesCountOutsideTheListIsKeptUnlessAnotherIsPicked)
{
    settings().Passes = 15;
    {
        auto w = make(wizard(), form.get());
        EXPECT_EQ(w->passes()->currentText(), QStringLiteral("15"));
        w->ok();
        EXPECT_EQ(int(settings().Passes), 15);
    }
    {
        auto w = make(wizard(), form.get());
        w->passes()->setCurrentIndex(3);
        w->ok();
        EXPECT_EQ(int(settings().Passes), 3);
    }
    settings().Passes = -4;
    auto w = make(wizard(), form.get());
    EXPECT_EQ(w->passes()->currentText(), QStringLiteral("-4"));
    w->ok();
    EXPECT_EQ(int(settings().Passes), -4);
}

// One bar scenario: commands run before opening, the expected loaded state, an optional click and
// the expected bars after OK.
struct BarCase
{
    const char *what;
    std::vector<void (TMainForm::*)()> before;     // bring the bars into a state
    // Loaded item indices; in the cases below, tool-bar items 0 to 3 go with edges 1 to 4 and item
    // 4 hides the bar.
    int toolItem, outItem;                         // loaded items
    bool toolEnabled;                              // loaded: which group is enabled
    const char *pick;                              // group whose item is clicked, or none
    int item;
    bool toolShown;                                // after OK
    // Expected toolBarEdge after OK; hiding the tool bar keeps the edge it last had, e.g. right
    // stays 4.
    int edge;
    // Expected shortCutBarAtRight after OK.
    bool right;
};

// A separate fixture name so the bar cases form their own instantiated suite.
class SettingsBars : public SettingsWindowsTest
{
};

// Each case starts from the tool bar at the top and the short-cut bar left and hidden, applies its
// commands, and checks that exactly one group is enabled and exactly one bar is shown after OK.
TEST_P(SettingsBars, TheBarSelectionRuleKeepsOneGroupAndOkShowsItsBar)
{
    const BarCase cases[] = {
        {"bottom, unchanged", {&TMainForm::ToolBarBottom}, 1, 2, true, nullptr, 0, true, 2, false},
        {"short-cut right", {&TMainForm::ToolBarHide, &TMainForm::ShortCutBarRight}, 4, 1, false, nullptr, 0, false,
         1, true},
        {"hide the tool bar", {&TMainForm::ToolBarRight}, 3, 2, true, "ToolBar", 4, false, 4, false},
        {"hide the short-cut bar", {&TMainForm::ToolBarHide}, 4, 0, false, "OutLookBar", 2, true, 1, false},
        {"move the tool bar", {}, 0, 2, true, "ToolBar", 2, true, 3, false},
    };
    for (const BarCase &c : cases) {
        SCOPED_TRACE(c.what);
        form->ToolBarTop();
        form->ShortCutBarLeft();
        form->ShortCutBarHide();
        // Calls each listed TMainForm member on the form, in order.
        for (auto command : c.before)
            (form.get()->*command)();
        auto w = make(wizard(), form.get());
        RadioGroup *tool = w->group(QStringLiteral("ToolBar"));
        RadioGroup *out = w->group(QStringLiteral("OutLookBar"));
        EXPECT_EQ(tool->itemIndex(), c.toolItem);
        EXPECT_EQ(out->itemIndex(), c.outItem);
        EXPECT_EQ(tool->isEnabled(), c.toolEnabled);
        EXPECT_EQ(out->isEnabled(), !c.toolEnabled);
        if (c.pick) {
            RadioGroup *g = w->group(QString::fromLatin1(c.pick));
            g->item(c.item)->click();
            // A click must still leave exactly one of the two groups enabled.
            EXPECT_NE(tool->isEnabled(), out->isEnabled());
        }
        w->ok();
        EXPECT_EQ(form->toolBarShown(), c.toolShown);
        EXPECT_EQ(form->shortCutBarShown(), !c.toolShown);
        EXPECT_EQ(form->toolBarEdge(), c.edge);
        EXPECT_EQ(form->shortCutBarAtRight(), c.right);
    }
}

// Hiding the speed bar directly leaves both bars hidden; the window must then load with the
// tool-bar group enabled at its Hide item, and OK shows the tool bar again at the left.
TEST_P(SettingsWindowsTest, BothBarsHiddenLoadsWithTheToolBarGroupEnabled)
{
    form->ToolBarLeft();
    form->speedBar()->hide();
    auto w = make(wizard(), form.get());
    EXPECT_EQ(w->group(QStringLiteral("ToolBar"))->itemIndex(), SettingsControls::ToolBarHide);
    EXPECT_TRUE(w->group(QStringLiteral("ToolBar"))->isEnabled());
    EXPECT_EQ(w->group(QStringLiteral("OutLookBar"))->itemIndex(), SettingsControls::OutLookBarHide);
    EXPECT_FALSE(w->group(QStringLiteral("OutLookBar"))->isEnabled());
    w->ok();
    EXPECT_TRUE(form->toolBarShown());
    EXPECT_EQ(form->toolBarArea(form->speedBar()), Qt::LeftToolBarArea);
}

// Enter on a focused Cancel cancels and leaves Tempest as it was; Enter on a setting, or on Finish
// in the wizard, confirms the flipped Tempest.
TEST_P(SettingsWindowsTest, EnterOnAFocusedCancelCancelsAndEnterElsewhereIsOk)
{
    const bool tempest = settings().Tempest;
    {
        auto w = make(wizard(), form.get());
        w->group("Tempest")->item(tempest ? 0 : 1)->click();
        w->dialog()->show();
        QPushButton *cancel = w->dialog()->findChild<QPushButton *>(QStringLiteral("CancelButton"));
        ASSERT_TRUE(cancel);
        cancel->setFocus();
        QTest::keyClick(cancel, Qt::Key_Return);
        EXPECT_EQ(w->dialog()->result(), mrCancel);
        EXPECT_EQ(settings().Tempest, tempest);
    }
    auto w = make(wizard(), form.get());
    w->group("Tempest")->item(tempest ? 0 : 1)->click();
    w->dialog()->show();
    // In the tabbed window Enter is pressed on a Tempest radio item; the wizard replaces this with
    // Finish.
    QWidget *last = w->group("Tempest")->item(0);
    if (auto *wz = dynamic_cast<Wizard *>(w.get())) {
        // Enter on a focused Back turns back; Finish, focused on the last page, takes Enter.
        QTest::mouseClick(wz->w.nextButton(), Qt::LeftButton);
        QTest::mouseClick(wz->w.nextButton(), Qt::LeftButton);
        // After two Next clicks, Enter on the focused Back must go back to page 1 and not confirm.
        QTest::keyClick(wz->w.backButton(), Qt::Key_Return);
        EXPECT_EQ(wz->w.page(), 1);
        while (wz->w.nextButton()->isEnabled())
            QTest::mouseClick(wz->w.nextButton(), Qt::LeftButton);
        last = wz->w.finishButton();
    }
    QTest::keyClick(last, Qt::Key_Return);
    EXPECT_EQ(w->dialog()->result(), mrOk);
    EXPECT_EQ(settings().Tempest, !tempest);
}

// Once focus has moved on past Cancel, Cancel must no longer be the default button, so Enter on a
// setting or Finish confirms.
TEST_P(SettingsWindowsTest, EnterAfterTabbingPastCancelIsOkAgain)
{
    const bool tempest = settings().Tempest;
    auto w = make(wizard(), form.get());
    w->group("Tempest")->item(tempest ? 0 : 1)->click();
    QDialog *d = w->dialog();
    d->show();
    // Activating the window lets focus and key clicks reach its widgets.
    QApplication::setActiveWindow(d);
    QPushButton *cancel = d->findChild<QPushButton *>(QStringLiteral("CancelButton"));
    ASSERT_TRUE(cancel);
    cancel->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(cancel->hasFocus());
    // Tab on to the buttons and controls after Cancel, then back onto a setting.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget *item = w->group("Tempest")->item(tempest ? 0 : 1);
    if (auto *wz = dynamic_cast<Wizard *>(w.get())) {
        while (wz->w.nextButton()->isEnabled())
            QTest::mouseClick(wz->w.nextButton(), Qt::LeftButton);
        item = wz->w.finishButton();
    }
    item->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(cancel->isDefault());
    QTest::keyClick(item, Qt::Key_Return);
    EXPECT_EQ(d->result(), mrOk);
    EXPECT_EQ(settings().Tempest, !tempest);
}

// Checks every page at its shown size: the named buttons exist, no control is clipped, and for the
// wizard the page stack stays above Panel2 and the window size never changes between pages.
TEST_P(SettingsWindowsTest, EveryPageShowsItsControlsWhole)
{
    auto w = make(wizard(), form.get());
    QDialog *d = w->dialog();
    d->show();
    settle();
    const QSize size = d->size();
    // An empty string means nothing was found; any text names the offending controls.
    EXPECT_EQ(test::missingNamedButtons(d), "");
    if (auto *wz = dynamic_cast<Wizard *>(w.get())) {
        auto *pages = d->findChild<QStackedWidget *>(QStringLiteral("Notebook1"));
        ASSERT_TRUE(pages);
        for (;;) {
            settle();
            EXPECT_EQ(test::clippedControls(pages->currentWidget()), "") << wz->w.page();
            EXPECT_EQ(test::clippedControls(d), "") << wz->w.page();
            EXPECT_LE(pages->geometry().bottom(), d->findChild<QWidget *>(QStringLiteral("Panel2"))->geometry().top());
            EXPECT_EQ(d->size(), size) << wz->w.page();
            if (!wz->w.nextButton()->isEnabled())
                break;
            QTest::mouseClick(wz->w.nextButton(), Qt::LeftButton);
        }
    } else {
        // The tabbed window: each tab is made current before its controls are checked, then the
        // button panel Panel1.
        auto *tabs = d->findChild<QTabWidget *>();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            settle();
            EXPECT_EQ(test::clippedControls(tabs->widget(i)), "") << i;
        }
        EXPECT_EQ(test::clippedControls(d->findChild<QWidget *>(QStringLiteral("Panel1"))), "");
    }
    EXPECT_EQ(test::clippedControls(d), "");
}

// Runs every shared test once for each window, named Dialog and Wizard in the output.
INSTANTIATE_TEST_SUITE_P(Windows, SettingsWindowsTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Wizard" : "Dialog"; });
INSTANTIATE_TEST_SUITE_P(Windows, SettingsBars, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Wizard" : "Dialog"; });

// ---- the windows of their own -------------------------------------------------------

using SettingsDialogTest = SettingsWindowsTest;

// The tabbed window has six tabs with the first current and OK default; turning a tab logs the
// Change sound and closing with Escape logs a Click.
TEST_F(SettingsDialogTest, TabsButtonsAndSounds)
{
    TSettingsWizard w(form.get());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Settings"));
    QStringList tabs;
    for (int i = 0; i < w.pages()->count(); ++i)
        tabs << w.pages()->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"Appearance", "Compatibility", "Shredder", "Wiping", "Notify", "Sounds"}));
    EXPECT_EQ(w.pages()->currentIndex(), 0);
    EXPECT_TRUE(w.okButton()->isDefault());
    log.clear();
    w.pages()->setCurrentIndex(3);
    EXPECT_EQ(log.events(QStringLiteral("sound")), QStringList{QStringLiteral("Change")});
    // exec blocks in its own event loop, so Escape is sent from a zero-delay timer that fires
    // inside it.
    QTimer::singleShot(0, [&w] { QTest::keyClick(&w, Qt::Key_Escape); });
    EXPECT_EQ(w.exec(), mrCancel);
    EXPECT_TRUE(log.events(QStringLiteral("sound")).contains(QStringLiteral("Click")));
}

// Ctrl+Tab turns to the next tab and Ctrl+Shift+Tab to the one before, round from the
// last to the first, from wherever the focus is: a control of any tab, the tab bar, or
// one of the buttons beside the tabs.
TEST_F(SettingsDialogTest, CtrlTabTurnsTheTabsFromEveryControl)
{
    TSettingsWizard w(form.get());
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    const int count = w.pages()->count();
    // Ctrl+Tab steps forward; Ctrl+Shift+Tab steps back whether it arrives as Backtab or as Tab
    // with Shift.
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int step;
    } keys[] = {
        {Qt::Key_Tab, Qt::ControlModifier, 1},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, -1},
        {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, -1},
    };
    // Counts push buttons tried; 487 expects three on each tab, the buttons beside the tabs.
    int buttonsTried = 0;
    for (int tab = 0; tab < count; ++tab) {
        w.pages()->setCurrentIndex(tab);
        settle();
        QList<QWidget *> focusable;
        for (QWidget *c : w.findChildren<QWidget *>()) {
            // Only enabled, visible widgets that accept Tab focus are tried, across all tabs, so
            // hidden tabs' controls drop out.
            if ((c->focusPolicy() & Qt::TabFocus) && c->isEnabled() && c->isVisible())
                focusable << c;
        }
        ASSERT_GE(focusable.size(), 5) << tab;
        for (QWidget *c : focusable) {
            if (qobject_cast<QPushButton *>(c))
                ++buttonsTried;
            for (const auto &k : keys) {
                // Each key turns the tab, so the tab under test is made current again before every
                // key.
                w.pages()->setCurrentIndex(tab);
                c->setFocus(Qt::OtherFocusReason);
                ASSERT_TRUE(c->hasFocus()) << c->objectName().toStdString() << " on tab " << tab;
                QTest::keyClick(c, k.key, k.modifiers);
                // The step wraps round: with six tabs, Ctrl+Shift+Tab on tab 0 gives (0 - 1 + 6) %
                // 6 = 5.
                EXPECT_EQ(w.pages()->currentIndex(), (tab + k.step + count) % count)
                    << (k.step > 0 ? "Ctrl+Tab" : "Ctrl+Shift+Tab") << " from " << c->metaObject()->className()
                    << " " << c->objectName().toStdString() << " \"" << c->property("text").toString().toStdString()
                    << "\" on tab " << tab;
            }
        }
    }
    EXPECT_EQ(buttonsTried, 3 * count);
}

// FileSettings runs the window modally, so the clicks come from a timer and the active modal
// widget; it must log one message box, with the loaded string for on or off, while
// FileSettingsWizard logs none.
TEST_F(SettingsDialogTest, FileSettingsTellsOfADeleteAfterUseChangeAndTheWizardDoesNot)
{
    for (bool on : {true, false}) {
        log.clear();
        QTimer::singleShot(0, [on] {
            auto *w = qobject_cast<TSettingsWizard *>(QApplication::activeModalWidget());
            ASSERT_NE(w, nullptr);
            w->findChild<RadioGroup *>(QStringLiteral("DeleteAfterUse"))->item(on ? 1 : 0)->click();
            QTest::mouseClick(w->okButton(), Qt::LeftButton);
        });
        form->FileSettings();
        EXPECT_EQ(settings().DeleteAfterUse, on);
        EXPECT_EQ(log.events(QStringLiteral("box")), QStringList{loadString(on ? 1516 : 1517)});
    }
    log.clear();
    QTimer::singleShot(0, [] {
        auto *w = qobject_cast<TSetupWizard *>(QApplication::activeModalWidget());
        ASSERT_NE(w, nullptr);
        w->findChild<RadioGroup *>(QStringLiteral("DeleteAfterUse"))->item(1)->click();
        while (w->nextButton()->isEnabled())
            QTest::mouseClick(w->nextButton(), Qt::LeftButton);
        QTest::mouseClick(w->finishButton(), Qt::LeftButton);
    });
    form->FileSettingsWizard();
    EXPECT_TRUE(settings().DeleteAfterUse);
    EXPECT_TRUE(log.events(QStringLiteral("box")).isEmpty());
}

// The wizard has 14 pages, names the shredder folder under the user folder, keeps Finish disabled
// until the last page, then focuses it; cancelling logs the Close sound.
TEST_F(SettingsDialogTest, TheWizardFinishesOnlyOnItsLastPageAndNamesTheShredderFolder)
{
    TSetupWizard w(form.get());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Welcome to Kryzel"));
    EXPECT_EQ(w.pageCount(), 14);
    EXPECT_EQ(w.shredderFolderText(), userFolder() + QStringLiteral("Shredder/"));
    w.show();
    int pages = 1;
    while (w.nextButton()->isEnabled()) {
        EXPECT_FALSE(w.finishButton()->isEnabled()) << w.page();
        QTest::mouseClick(w.nextButton(), Qt::LeftButton);
        ++pages;
    }
    EXPECT_EQ(pages, 14);
    EXPECT_TRUE(w.finishButton()->isEnabled());
    EXPECT_EQ(w.focusWidget(), w.finishButton());
    log.clear();
    QTest::mouseClick(w.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(w.result(), mrCancel);
    EXPECT_EQ(log.events(QStringLiteral("sound")), QStringList{QStringLiteral("Close")});
}
