/*
 * Tests the main window's tool bar and short-cut bar: where each stands, which one shows, what the
 * menus check, what survives a restart, and how the archive buttons follow the archive windows.
 * The fixture swaps in a chooser that only counts questions, so no dialog ever opens. It builds
 * the form from optional stored state and reads the settings file back after closing. Helpers find
 * short-cut buttons by object name, open an archive window on a one-file zip and collect a menu's
 * checked items. BarSequences runs command lists given as member pointers and compares visibility,
 * edge, dock side and menu checks.
 */
#include "archive/ArchiveWindow.h"
#include "archive/ZipAdapter.h"
#include "widgets/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/Settings.h"
#include "shell/MainWindow.h"
#include "shell/TipWindow.h"
#include "tests/support/GuiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolBar>
#include <QToolBox>
#include <QStyle>
#include <QStyleOptionToolBox>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kryzel;
using test::settle;

namespace {

// Records what the file chooser is asked; answers nothing.
struct RecordingChooser : FileChooser
{
    // Counts calls to either method; tests compare it with 0 or 1 to tell whether a command asked
    // for files.
    int asked = 0;
    QStringList openFiles(QWidget *, const QString &, const QString &, const QString &, bool) override
    {
        ++asked;
        // An empty answer stands for no choice, so nothing is ever picked.
        return {};
    }
    QString folder(QWidget *, const QString &, const QString &) override
    {
        ++asked;
        return {};
    }
};

} // namespace

class BarsTest : public test::MainFormTest
{
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        // The chooser is a member of the fixture, so TearDown clears the pointer after the base's
        // TearDown, before the chooser itself is destroyed.
        setFileChooser(&chooser);
    }

    void TearDown() override
    {
        MainFormTest::TearDown();
        setFileChooser(nullptr);
    }

    // state is the text of the stored [State] section, such as
    // "SpeedBar1.Visible=0\nOutLookBar1.Visible=0\n"; when it is empty, the form starts as on a
    // first start.
    void create(const QByteArray &state = QByteArray()) { createForm(state); }

    // Closes the window (the exit sequence writes the settings file) and reads [State].
    IniFile exitAndRead()
    {
        // settle lets the queued close work finish before reset destroys the form; the file is
        // read only after that.
        form->close();
        settle();
        form.reset();
        IniFile ini(iniPath());
        ini.load();
        return ini;
    }

    // An archive window on a new zip in the folder holding the one file `file`.
    QPointer<TArchiveForm> openOneFileZip(const QTemporaryDir &work, const QString &file)
    {
        const QString zip = work.path() + QStringLiteral("/a.zip");
        // Returns null when the file or the zip cannot be made, so the caller's ASSERT stops the
        // test there.
        if (!test::writeAll(file, "x") || !AddToZip(zip, file, false))
            return nullptr;
        QString text = zip;
        QPointer<TArchiveForm> w = form->OpenArchiveWindow(text, false);
        settle();
        return w;
    }

    QToolButton *shortCut(const char *name) const
    {
        return form->outLookBar()->findChild<QToolButton *>(QString::fromLatin1(name));
    }

    QStringList checkedItems(QMenu *menu)
    {
        // Makes the menu run its about-to-show handling, as opening it would, so the checks read
        // are those a user would see.
        Q_EMIT menu->aboutToShow();
        QStringList checked;
        for (QAction *a : menu->actions())
            if (a->isChecked())
                checked << a->text();
        return checked;
    }

    RecordingChooser chooser;
};

TEST_F(BarsTest, FirstStartShowsTheToolBarAtTheTopWithTheArchiveButtonsOff)
{
    create();
    EXPECT_TRUE(form->toolBarShown());
    EXPECT_FALSE(form->shortCutBarShown());
    // Edges are numbered as the sequences below show: 1 top, 2 bottom, 3 left, 4 right.
    EXPECT_EQ(form->toolBarEdge(), 1);
    EXPECT_EQ(form->toolBarArea(form->speedBar()), Qt::TopToolBarArea);
    EXPECT_FALSE(form->shortCutBarAtRight());

    QStringList hints;
    QStringList disabled;
    for (QAction *a : form->speedBar()->actions()) {
        if (a->isSeparator())
            continue;
        hints << a->toolTip();
        if (!a->isEnabled())
            disabled << a->toolTip();
        EXPECT_FALSE(a->icon().isNull());
    }
    EXPECT_EQ(hints, (QStringList{"Wizard Master", "Create or open archive", "Add file to archive",
                                  "Extract from archive", "Extract and open from archive",
                                  "Securely wipe and delete from archive", "Transfer to clipboard",
                                  "Transfer from clipboard", "File hiding", "Securely wipe files from disk",
                                  "Program settings", "On-line reference guide"}));
    // With no archive window, only the four archive buttons are off.
    EXPECT_EQ(disabled, (QStringList{"Add file to archive", "Extract from archive", "Extract and open from archive",
                                     "Securely wipe and delete from archive"}));

    QToolBox *groups = form->outLookGroups();
    ASSERT_EQ(groups->count(), 4);
    EXPECT_EQ(groups->itemText(0), QStringLiteral("Wizards"));
    EXPECT_EQ(groups->itemText(3), QStringLiteral("Misc."));
    EXPECT_EQ(groups->currentIndex(), 0);
    EXPECT_EQ(shortCut("BarArchiveExtractOpen")->text(), QStringLiteral("Extract Open"));
}

TEST_F(BarsTest, TheShortCutBarShowsItsGroupCaptionsWhole)
{
    create();
    form->ToolBarHide();
    settle();
    QToolBox *groups = form->outLookGroups();
    // The header buttons are found by the object name Qt gives the tool box's tab buttons; there
    // must be one per group.
    const QList<QAbstractButton *> headers =
        groups->findChildren<QAbstractButton *>(QStringLiteral("qt_toolbox_toolboxbutton"));
    ASSERT_EQ(headers.size(), groups->count());
    for (QAbstractButton *header : headers) {
        QStyleOptionToolBox option;
        option.initFrom(header);
        option.text = header->text();
        const QRect room = header->style()->subElementRect(QStyle::SE_ToolBoxTabContents, &option, header);
        // The platform keeps 4 pixels before the caption and 8 after it.
        EXPECT_GE(room.width() - 12, header->fontMetrics().horizontalAdvance(header->text()))
            << header->text().toStdString() << " in a header " << header->width() << " wide";
    }
}

// One sequence: what names the case, and commands run in order on a new form. The remaining fields
// are the expected tool bar visibility and edge, the short-cut bar's visibility and side, and the
// checked items of the tool bar popup and of the View menu.
struct BarStep
{
    const char *what;
    std::vector<void (TMainForm::*)()> commands;
    bool toolShown;
    int edge;
    bool shortShown;
    bool right;
    QStringList toolPopup;
    QStringList viewMenu;
};

class BarSequences : public BarsTest, public ::testing::WithParamInterface<BarStep>
{
};

TEST_P(BarSequences, ExactlyOneBarIsShownAndTheMenusTellWhere)
{
    const BarStep &s = GetParam();
    create();
    for (auto command : s.commands)
        (form.get()->*command)();
    settle();
    EXPECT_EQ(form->toolBarShown(), s.toolShown);
    EXPECT_EQ(form->toolBarEdge(), s.edge);
    EXPECT_EQ(form->shortCutBarShown(), s.shortShown);
    EXPECT_EQ(form->shortCutBarAtRight(), s.right);
    EXPECT_EQ(form->dockWidgetArea(form->outLookBar()), s.right ? Qt::RightDockWidgetArea : Qt::LeftDockWidgetArea);
    EXPECT_EQ(checkedItems(form->toolBarPopupMenu()), s.toolPopup);
    // The bar popup always has exactly one check, Left or Right, whether or not the short-cut bar
    // shows.
    EXPECT_EQ(checkedItems(form->barPopupMenu()), QStringList{s.right ? QStringLiteral("Right") : QStringLiteral("Left")});
    EXPECT_EQ(checkedItems(form->viewMenu()), s.viewMenu);
}

// "moving a hidden bar shows nothing": ShortCutBarRight moves the hidden short-cut bar to the
// right without showing it, and ToolBarTop leaves the tool bar shown at edge 1, so right stays
// true.
INSTANTIATE_TEST_SUITE_P(
    Commands, BarSequences,
    ::testing::Values(
        BarStep{"left", {&TMainForm::ToolBarLeft}, true, 3, false, false, {"Left"}, {"&Tool Bar"}},
        BarStep{"bottom then hide",
                {&TMainForm::ToolBarBottom, &TMainForm::ToolBarHide},
                false, 2, true, false, {"Bottom"}, {"&Short Cut Bar"}},
        BarStep{"short-cut bar right and back",
                {&TMainForm::ToolBarRight, &TMainForm::ToolBarHide, &TMainForm::ShortCutBarRight,
                 &TMainForm::ShortCutBarHide},
                true, 4, false, true, {"Right"}, {"&Tool Bar"}},
        BarStep{"moving a hidden bar shows nothing",
                {&TMainForm::ShortCutBarRight, &TMainForm::ToolBarTop},
                true, 1, false, true, {"Top"}, {"&Tool Bar"}}),
    [](const auto &info) {
        // Test names may hold only letters, digits and underscores, so "bottom then hide" becomes
        // "bottom_then_hide".
        std::string n = info.param.what;
        for (char &c : n)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

TEST_F(BarsTest, DraggingTheToolBarToAnotherEdgePlaysChangeAndMovesTheCheck)
{
    create();
    // The log is cleared so that only the drag's sounds are counted; addToolBar stands for the
    // user's drag.
    log.clear();
    form->addToolBar(Qt::LeftToolBarArea, form->speedBar());
    settle();
    EXPECT_EQ(form->toolBarEdge(), 3);
    EXPECT_TRUE(log.events(QStringLiteral("sound")).contains(QStringLiteral("Change")));
    EXPECT_EQ(checkedItems(form->toolBarPopupMenu()), QStringList{QStringLiteral("Left")});
    // A move by the program itself is no drag: no sound.
    log.clear();
    form->ToolBarTop();
    settle();
    EXPECT_FALSE(log.events(QStringLiteral("sound")).contains(QStringLiteral("Change")));
}

TEST_F(BarsTest, TheBarsStateSurvivesARestartButTheShortCutBarComesBackAtTheLeft)
{
    create();
    form->ToolBarBottom();
    form->ToolBarHide();
    form->ShortCutBarRight();
    form->outLookGroups()->setCurrentIndex(2);
    IniFile ini = exitAndRead();
    // Align 2 is the bottom edge; the Visible defaults of 9 keep a missing key from passing for 0
    // or 1.
    EXPECT_EQ(ini.readInteger(QStringLiteral("State"), QStringLiteral("SpeedBar1.Align"), 0), 2);
    EXPECT_EQ(ini.readInteger(QStringLiteral("State"), QStringLiteral("SpeedBar1.Visible"), 9), 0);
    EXPECT_EQ(ini.readInteger(QStringLiteral("State"), QStringLiteral("OutLookBar1.Visible"), 9), 1);
    EXPECT_EQ(ini.readInteger(QStringLiteral("State"), QStringLiteral("OutLookBar1.ActiveGroupIndex"), 9), 2);

    // The new form reads the file just written; reachSteadyState waits until its start-up is done.
    form = std::make_unique<TMainForm>();
    form->setArguments({});
    form->show();
    ASSERT_TRUE(test::reachSteadyState(form.get()));
    EXPECT_FALSE(form->toolBarShown());
    EXPECT_EQ(form->toolBarEdge(), 2);
    EXPECT_TRUE(form->shortCutBarShown());
    // The side is not restored: it was stored as right but comes back at the left.
    EXPECT_FALSE(form->shortCutBarAtRight());
    EXPECT_EQ(form->outLookGroups()->currentIndex(), 2);
    // Back to the tool bar: at its stored edge.
    form->ShortCutBarHide();
    EXPECT_EQ(form->toolBarArea(form->speedBar()), Qt::BottomToolBarArea);
}

TEST_F(BarsTest, AStoredStateWithBothBarsOrNoneIsTakenAsItIs)
{
    // Both bars hidden is kept as stored; ShortCutBarHide then brings the tool bar back.
    create("SpeedBar1.Visible=0\nOutLookBar1.Visible=0\n");
    EXPECT_FALSE(form->toolBarShown());
    EXPECT_FALSE(form->shortCutBarShown());
    form->ShortCutBarHide();
    EXPECT_TRUE(form->toolBarShown());
    EXPECT_FALSE(form->shortCutBarShown());
}

TEST_F(BarsTest, AGroupChangePlaysSort)
{
    create();
    log.clear();
    form->outLookGroups()->setCurrentIndex(1);
    // Exactly one sound, Sort, and nothing else.
    EXPECT_EQ(log.events(QStringLiteral("sound")), QStringList{QStringLiteral("Sort")});
}

TEST_F(BarsTest, StatusBarMenuSwitchesTheLetterPanels)
{
    create();
    EXPECT_EQ(checkedItems(form->statusBarPopupMenu()), QStringList{QStringLiteral("Full details")});
    form->StatusBarMessageOnly();
    EXPECT_FALSE(settings().Details);
    // The five letter panels StatusPanel1 to StatusPanel5 shrink to width 0 with message only, and
    // are 15 wide with full details.
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(form->statusBar()->findChild<QWidget *>(QStringLiteral("StatusPanel%1").arg(i))->width(), 0);
    EXPECT_EQ(checkedItems(form->statusBarPopupMenu()), QStringList{QStringLiteral("Message only")});
    form->StatusBarFullDetails();
    EXPECT_TRUE(settings().Details);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(form->statusBar()->findChild<QWidget *>(QStringLiteral("StatusPanel%1").arg(i))->width(), 15);
}

TEST_F(BarsTest, ShortCutArchiveItemsFollowTheToolBarButtons)
{
    create();
    // No archive window: the items do nothing and show nothing.
    for (const char *name : {"BarArchiveAdd", "BarArchiveExtract", "BarArchiveExtractOpen", "BarArchiveDelete"})
        QTest::mouseClick(shortCut(name), Qt::LeftButton);
    settle();
    EXPECT_EQ(chooser.asked, 0);
    EXPECT_TRUE(log.events(QStringLiteral("box")).isEmpty());

    // An archive window with entries but none selected: Add asks, Extract does not.
    QTemporaryDir work;
    const QString file = work.path() + QStringLiteral("/x.txt");
    QPointer<TArchiveForm> w = openOneFileZip(work, file);
    ASSERT_TRUE(w && w->isOpen());
    w->SelectNone();
    EXPECT_TRUE(form->archiveAddAction()->isEnabled());
    EXPECT_FALSE(form->archiveExtractAction()->isEnabled());
    // The file is removed so that only an extraction can bring it back; extracting with nothing
    // selected must leave it absent.
    ASSERT_TRUE(QFile::remove(file));
    QTest::mouseClick(shortCut("BarArchiveExtract"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(QFile::exists(file));
    QTest::mouseClick(shortCut("BarArchiveAdd"), Qt::LeftButton);
    settle();
    EXPECT_EQ(chooser.asked, 1);
    // Selected: the extract item extracts beside the archive.
    w->SelectAll();
    EXPECT_TRUE(form->archiveExtractAction()->isEnabled());
    QTest::mouseClick(shortCut("BarArchiveExtract"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(QFile::exists(file));
    // Closing the last archive window turns the four off.
    w->subWindow()->close();
    settle();
    // With the last archive window closed, all four actions are off again.
    for (QAction *a : {form->archiveAddAction(), form->archiveExtractAction(), form->archiveExtractOpenAction(),
                       form->archiveDeleteAction()})
        EXPECT_FALSE(a->isEnabled());
}

TEST_F(BarsTest, ShortCutArchiveItemsAreGreyedWhileTheirCommandsCannotRun)
{
    create();
    form->ToolBarHide();
    settle();
    const char *const items[] = {"BarArchiveAdd", "BarArchiveExtract", "BarArchiveExtractOpen", "BarArchiveDelete"};
    const auto enabled = [&] {
        QList<bool> states;
        for (const char *name : items)
            states << shortCut(name)->isEnabled();
        return states;
    };
    EXPECT_EQ(enabled(), (QList<bool>{false, false, false, false})) << "no archive window";
    // The group's own button stays enabled while its items are greyed.
    EXPECT_TRUE(shortCut("BarArchive")->isEnabled());

    QTemporaryDir work;
    const QString file = work.path() + QStringLiteral("/x.txt");
    QPointer<TArchiveForm> w = openOneFileZip(work, file);
    ASSERT_TRUE(w && w->isOpen());
    w->SelectNone();
    EXPECT_EQ(enabled(), (QList<bool>{true, false, false, false})) << "nothing selected";
    w->SelectAll();
    EXPECT_EQ(enabled(), (QList<bool>{true, true, true, true})) << "all selected";
    // While quick help is active, all four items are greyed even with every entry selected.
    form->HelpShowMe();
    settle();
    EXPECT_EQ(enabled(), (QList<bool>{false, false, false, false})) << "quick help active";
}

TEST_F(BarsTest, TheShortCutBarKeepsOneWidthWhicheverGroupIsOpen)
{
    create();
    form->ToolBarHide();
    settle();
    QToolBox *groups = form->outLookGroups();
    const int width = form->outLookBar()->width();
    const QRect area = form->mdiArea()->geometry();
    EXPECT_GE(width, 69);
    // Two rounds from the last group down to the first, so each group opens after a neighbour and
    // also after the wrap from first to last.
    for (int round = 0; round < 2; ++round) {
        for (int i = groups->count() - 1; i >= 0; --i) {
            groups->setCurrentIndex(i);
            settle();
            EXPECT_EQ(form->outLookBar()->width(), width) << qPrintable(groups->itemText(i));
            // The children's area does not move sideways either.
            EXPECT_EQ(form->mdiArea()->geometry(), area) << qPrintable(groups->itemText(i));
        }
    }
}

TEST_F(BarsTest, WithoutATrayMinimisingKeepsTheWindowReachable)
{
    // The test is about a desktop without a tray, so it skips where one exists.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "a tray is available here";
    create();
    // With Tray on, minimising would hide the window in the tray; with no tray, it must stay not
    // hidden.
    settings().Tray = true;
    form->showMinimized();
    settle();
    EXPECT_FALSE(form->inTray());
    EXPECT_FALSE(form->isHidden());
}

TEST_F(BarsTest, TheTrayMenuHoldsItsFourCommands)
{
    create();
    QStringList items;
    for (QAction *a : form->trayPopup()->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items, (QStringList{"Maximise", "Restore", "-", "Help", "-", "Exit"}));
    // Triggering Exit must run the whole exit sequence, as closing the window does.
    for (QAction *a : form->trayPopup()->actions())
        if (a->text() == QStringLiteral("Exit"))
            a->trigger();
    settle();
    EXPECT_TRUE(form->exitSequenceDone());
}
