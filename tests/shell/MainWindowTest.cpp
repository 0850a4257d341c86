/*
 * Drives the program's main window through its own methods and events, and checks what a user
 * would see: status letters, the busy state and progress bar, tiling, tips, the exit sequence, the
 * settings file and the help menu's support commands. Each test makes the window with create,
 * after first writing a settings file into the temporary home when one is given. TearDown closes
 * the window through its exit sequence, answering its box with Ok, and then resets the shared
 * settings for the next test. Results are read from the window's accessors and from the captured
 * event log by kind, such as sound, box or exception. Modal loops are checked from inside with
 * zero-delay timers that are queued before exec.
 */
#include "platform/DesktopOpener.h"
#include "widgets/Dialogs.h"
#include "platform/IniFile.h"
#include "resources/Strings.h"
#include "shell/MainWindow.h"
#include "platform/Settings.h"
#include "shell/TipWindow.h"
#include "widgets/WindowPolicy.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QToolTip>
#include <QUrl>
#include <QWindow>
#include <QDialog>
#include <QTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kryzel;

class MainWindowTest : public ::testing::Test
{
protected:
    // Box answers queued by an earlier test must not answer this test's boxes.
    void SetUp() override { clearBoxAnswers(); }

    void TearDown() override
    {
        // A window whose exit sequence has not run is closed through it, with Ok queued for the
        // box it shows; a window a test has already closed is left alone.
        if (form && !form->exitSequenceDone()) {
            setNextBoxAnswer(QMessageBox::Ok);
            form->close();
        }
        form.reset();
        TTipForm::closeTip();
        test::settle();
        clearBoxAnswers();
        // settings() is shared by every window, so it goes back to its defaults only after the
        // window and the tip are gone.
        settings() = Settings();
    }

    // Writes the settings file first when asked, then makes the main window.
    void create(const QByteArray &ini = QByteArray())
    {
        // An empty ini writes nothing, and the window then starts from its defaults.
        if (!ini.isEmpty()) {
            QDir().mkpath(home.path() + QStringLiteral("home"));
            ASSERT_TRUE(test::writeAll(home.path() + QStringLiteral("home/Kryzel.ini"), ini));
        }
        form = std::make_unique<TMainForm>();
        // The constructor must register the new window as the global MainForm.
        ASSERT_EQ(MainForm, form.get());
    }

    QMdiSubWindow *addChild(const QString &archivePath = QString())
    {
        auto *child = form->mdiArea()->addSubWindow(new QWidget);
        // Each child stands for an archive, and the property holds its path; it is empty for a
        // child with no archive.
        child->setProperty("archivePath", archivePath);
        child->show();
        return child;
    }

    QStringList letters() const
    {
        QStringList l;
        // Panels 1 to 5 hold one status letter each, or an empty string.
        for (int i = 1; i <= 5; ++i)
            l << form->statusText(i);
        return l;
    }

    test::TestHome home;
    test::EventLogCapture log;
    std::unique_ptr<TMainForm> form;
};

TEST_F(MainWindowTest, StartsWithDefaultsAndPathsInTheUserFolder)
{
    create();
    EXPECT_EQ(form->KeyLength(), 0);
    EXPECT_TRUE(form->KeyRingPassword.isEmpty());
    EXPECT_EQ(form->IniPath, home.path() + QStringLiteral("home/Kryzel.ini"));
    EXPECT_EQ(form->KeyRingPath, home.path() + QStringLiteral("home/KeyRing/Kryzel.db"));
    EXPECT_TRUE(form->ShredderIdle);
    EXPECT_EQ(form->ShredderWorker, nullptr);
    EXPECT_FALSE(form->progressBar()->isVisible());
    for (QAction *a : {form->tileAction(), form->cascadeAction(), form->arrangeIconsAction()})
        EXPECT_FALSE(a->isEnabled());
    // The letters are refreshed by the idle handler, so it runs before they are read.
    form->AppIdle();
    EXPECT_EQ(letters(), QStringList({"I", "", "", "", ""}));
}

TEST_F(MainWindowTest, SettingsAreReadAtStartAndInternationalIsForcedOn)
{
    // International=0 in the file is overridden, while DeleteAfterUse=1 puts R in the fifth panel.
    create("[State]\nInternational=0\nShredder=0\nDeleteAfterUse=1\nPasses=25\n");
    EXPECT_TRUE(settings().International);
    EXPECT_TRUE(settings().DeleteAfterUse);
    EXPECT_EQ(settings().Passes.load(), 25);
    form->AppIdle();
    EXPECT_EQ(letters(), QStringList({"I", "", "", "", "R"}));
}

TEST_F(MainWindowTest, StatusLettersFollowTheState)
{
    create();
    const unsigned char key[] = {1, 2, 3, 4, 5};
    form->setKey(SecretBytes(key, 5));
    form->KeyRingPassword = QStringLiteral("secret");
    settings().Shredder = true;
    settings().DeleteAfterUse = true;
    form->AppIdle();
    EXPECT_EQ(letters(), QStringList({"I", "K", "P", "S", "R"}));
    // With International off, the first panel shows D instead of I.
    settings().International = false;
    form->AppIdle();
    EXPECT_EQ(form->statusText(1), QStringLiteral("D"));
    settings().Shredder = false;
}

TEST_F(MainWindowTest, DetailsOffHidesTheLetterPanels)
{
    create("[State]\nDetails=0\n");
    form->show();
    for (int i = 1; i <= 5; ++i) {
        QWidget *panel = form->findChild<QWidget *>(QStringLiteral("StatusPanel%1").arg(i));
        ASSERT_NE(panel, nullptr);
        EXPECT_FALSE(panel->isVisible());
    }
    settings().Details = true;
    form->ApplySettings();
    EXPECT_TRUE(form->findChild<QWidget *>("StatusPanel3")->isVisible());
}

TEST_F(MainWindowTest, ClearKeyAndPassword)
{
    create();
    // The zero byte in the middle does not end the key: the length counts all three bytes.
    const unsigned char key[] = {0x80, 0xff, 0x00};
    form->setKey(SecretBytes(key, 3));
    EXPECT_EQ(form->KeyLength(), 3);
    form->FileClearKey();
    EXPECT_EQ(form->KeyLength(), 0);
    EXPECT_TRUE(form->KeyBytes().empty());
    // Clearing a key that is already empty is allowed and changes nothing.
    form->FileClearKey();
    EXPECT_EQ(form->KeyLength(), 0);
    form->KeyRingPassword = QStringLiteral("pw");
    form->FilePasswordClear();
    EXPECT_TRUE(form->KeyRingPassword.isEmpty());
}

TEST_F(MainWindowTest, BusyStateHasNoNesting)
{
    create();
    form->show();
    // EndBusy without a BeginBusy leaves no text and no cursor.
    form->EndBusy();
    EXPECT_TRUE(form->messagePanelText().isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    form->BeginBusy();
    // A second BeginBusy does not nest, so the single EndBusy below clears both the text and the
    // wait cursor.
    form->BeginBusy();
    EXPECT_EQ(form->messagePanelText(), QStringLiteral("Working - please wait..."));
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    form->EndBusy();
    EXPECT_TRUE(form->messagePanelText().isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowTest, IdleEndsTheBusyStateAndHidesTheBar)
{
    create();
    form->show();
    form->BeginBusy();
    form->ShowProgress();
    form->SetProgress(40);
    EXPECT_TRUE(form->progressBar()->isVisible());
    // One idle call ends the busy state and hides the progress bar.
    form->AppIdle();
    EXPECT_FALSE(form->progressBar()->isVisible());
    EXPECT_TRUE(form->messagePanelText().isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowTest, ProgressBar)
{
    create();
    form->show();
    form->ShowProgress();
    // The bar has a fixed width of 76 pixels and starts at 0.
    EXPECT_EQ(form->progressBar()->width(), 76);
    EXPECT_EQ(form->progressBar()->value(), 0);
    // Values above 100 are clamped to 100.
    form->SetProgress(150);
    EXPECT_EQ(form->progressBar()->value(), 100);
    form->HideProgress();
    EXPECT_FALSE(form->progressBar()->isVisible());
    // Hiding the bar keeps its value, and showing it again resets the value to 0.
    EXPECT_EQ(form->progressBar()->value(), 100);
    form->ShowProgress();
    EXPECT_EQ(form->progressBar()->value(), 0);
}

TEST(ProgressPercent, DividesFirstAndTruncates)
{
    // Results are whole percentages rounded down: 2 of 3 gives 66, 6 of 7 gives 85, 199 of 200
    // gives 99 and never 100, and 3 of 200 gives 1. The case 0 of 0 gives 0 rather than dividing
    // by zero.
    const struct { int i, n, percent; } cases[] = {
        {0, 1, 0}, {0, 3, 0}, {1, 3, 33}, {2, 3, 66}, {1, 200, 0}, {2, 200, 1}, {3, 200, 1},
        {199, 200, 99}, {6, 7, 85}, {0, 0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TMainForm::progressPercent(c.i, c.n), c.percent) << c.i << "/" << c.n;
}

TEST_F(MainWindowTest, CompletionNoticeFollowsBeepMessageWindowAndSound)
{
    create();
    // The Complete sound needs both Beep and Sound on, as the row with Beep alone shows. The box
    // follows MessageWindow whatever Beep is.
    const struct { bool beep, messageWindow, sound; bool sounded, boxed; } cases[] = {
        {false, false, true, false, false}, {true, false, true, true, false}, {true, false, false, false, false},
        {false, true, true, false, true}, {true, true, true, true, true},
    };
    for (const auto &c : cases) {
        log.clear();
        settings().Beep = c.beep;
        settings().MessageWindow = c.messageWindow;
        settings().Sound = c.sound;
        // Each expected box needs its own queued answer.
        if (c.messageWindow)
            setNextBoxAnswer(QMessageBox::Ok);
        form->NotifyCompleted();
        EXPECT_EQ(log.events("sound").contains("Complete"), c.sounded);
        EXPECT_EQ(log.events("box").contains("Operation completed."), c.boxed);
    }
}

TEST_F(MainWindowTest, TileSetsTheChildrenSideBySide)
{
    create();
    form->resize(900, 600);
    form->show();
    QMdiSubWindow *a = addChild(), *b = addChild(), *c = addChild();
    form->WindowTile();
    // Positions are compared with the viewport's rectangle, which the tiled children fill.
    const QRect area = form->mdiArea()->viewport()->rect();
    EXPECT_EQ(a->geometry().top(), area.top());
    EXPECT_EQ(a->height(), area.height());
    // The three children sit side by side, each starting where the previous one ends, at full
    // height from the top, with the last reaching the right edge.
    EXPECT_EQ(b->x(), a->x() + a->width());
    EXPECT_EQ(c->x(), b->x() + b->width());
    EXPECT_EQ(c->geometry().right(), area.right());
}

TEST_F(MainWindowTest, IdleRetilesOnlyWhenTheNumberOfChildrenChanges)
{
    create();
    form->resize(800, 600);
    form->show();
    QMdiSubWindow *a = addChild();
    form->AppIdle();
    // After the first idle call the single child fills the viewport's width.
    EXPECT_EQ(a->width(), form->mdiArea()->viewport()->width());
    a->setGeometry(10, 10, 100, 100);
    form->AppIdle();
    // The number of children has not changed, so there is no retile and the hand-set geometry
    // survives.
    EXPECT_EQ(a->width(), 100);
    addChild();
    form->AppIdle();
    // A second child changes the count, so the next idle call tiles again and puts the first child
    // at the left edge.
    EXPECT_EQ(a->x(), 0);
}

TEST_F(MainWindowTest, ExitWritesTheSettingsAndClosesTheChildrenLastFirst)
{
    // The file has an unrelated section that must survive the write, and an MRU section that must
    // end up empty.
    create("[Other]\nkeep=me\n[TMainForm.MRU]\nItem_0=old\n");
    QStringList closed;
    for (const char *name : {"first", "second"}) {
        QMdiSubWindow *child = addChild();
        child->setAttribute(Qt::WA_DeleteOnClose);
        // WA_DeleteOnClose makes each child be destroyed on close, and the name is recorded at
        // that moment.
        QObject::connect(child, &QObject::destroyed, [&closed, n = QString::fromLatin1(name)] { closed << n; });
    }
    settings().Passes = 7;
    settings().SortColumn = 3;
    // The exit sequence shows one box, which is answered here.
    setNextBoxAnswer(QMessageBox::Ok);
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(form->exitSequenceDone());
    // The children close in reverse order of creation.
    EXPECT_EQ(closed, QStringList({"second", "first"}));
    IniFile ini(form->IniPath);
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.readInteger("State", "Passes", 0), 7);
    EXPECT_EQ(ini.readInteger("State", "SortColumn", 0), 3);
    // The first fifteen keys of the State section are written in exactly this order.
    EXPECT_EQ(ini.keys("State").mid(0, 15),
              QStringList({"Hints", "Tray", "Tempest", "Details", "DeleteAfterUse", "International", "Shredder",
                           "Passes", "Beep", "MessageWindow", "SmartCardName", "Sound", "ShowHelpWindow",
                           "SortColumn", "ReverseSort"}));
    EXPECT_EQ(ini.readString("Other", "keep", QString()), QStringLiteral("me"));
    EXPECT_TRUE(ini.keys("TMainForm.MRU").isEmpty());
    const QStringList boxes = log.events("box");
    ASSERT_EQ(boxes.size(), 1);
    // The single box at exit is the warning that begins with this sentence.
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Your system can allow unauthorised users to delete your archives.")));
}

TEST_F(MainWindowTest, ClosingDuringAnOperationWaitsForItsEnd)
{
    create();
    form->show();
    {
        // While the Operation object lives, close is refused and the exit sequence does not run.
        TMainForm::Operation op(form.get());
        EXPECT_FALSE(form->close());
        EXPECT_FALSE(form->exitSequenceDone());
        // The answer is queued before the operation ends, because that end lets the delayed exit
        // run and show its box.
        setNextBoxAnswer(QMessageBox::Ok);
    }
    // The exit sequence then runs by itself, without another close call.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->exitSequenceDone(); }));
}

TEST_F(MainWindowTest, CommandLineOpensArchivesOnceAndSkipsOthers)
{
    create("[State]\nShowHelpWindow=1\n");
    QTemporaryDir dir;
    // An upper-case extension still marks an archive.
    const QString kzd = dir.path() + QStringLiteral("/Secret.KZD");
    ASSERT_TRUE(test::writeAll(kzd, "x"));
    QStringList opened;
    form->setArchiveOpener([&](const QString &path) {
        opened << path;
        addChild(path);
    });
    // The arguments are the archive, a zip named through sub/.., a text file and the same archive
    // again. The expected result has the zip under its resolved path, no text file and the archive
    // only once.
    form->setArguments({kzd, dir.path() + QStringLiteral("/sub/../plain.zip"), dir.path() + QStringLiteral("/notes.txt"),
                        kzd});
    form->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.events("sound").count("Reminder") == 2; }));
    EXPECT_EQ(opened, QStringList({kzd, dir.path() + QStringLiteral("/plain.zip")}));
}

TEST_F(MainWindowTest, TipComesAfterStartAndAdvancesEachRun)
{
    // From tip 10017 the next run comes round to 10000, which is shown and later saved.
    create("[TipOfTheDay]\nCurrentTip=10017\n");
    form->show();
    ASSERT_TRUE(QTest::qWaitFor([] { return TTipForm::current() != nullptr; }));
    EXPECT_EQ(TTipForm::current()->tipId(), 10000);
    EXPECT_EQ(TTipForm::current()->tipText(), loadString(10000));
    // The tip window keeps above other windows.
    EXPECT_TRUE(TTipForm::current()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.events("sound").contains("Reminder"); }));
    // Switched off in the window: the next start shows none, but still sounds.
    TTipForm::current()->showTipsBox()->setChecked(false);
    TTipForm::closeTip();
    setNextBoxAnswer(QMessageBox::Ok);
    form->close();
    form.reset();
    log.clear();
    create();
    form->show();
    // The tip would come before the sound, in the same handler.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events("sound").contains("Reminder"); }));
    EXPECT_EQ(TTipForm::current(), nullptr);
    IniFile ini(home.path() + QStringLiteral("home/Kryzel.ini"));
    ini.load();
    // The saved tip is the one just shown, and the tips switch stays off.
    EXPECT_EQ(ini.readInteger("TipOfTheDay", "CurrentTip", 0), 10000);
    EXPECT_EQ(ini.readInteger("TipOfTheDay", "ShowTips", 1), 0);
}

TEST_F(MainWindowTest, WritesTheFileAssociationAtEveryStart)
{
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // The test home must set XDG_DATA_HOME, because the association files are looked for under it.
    ASSERT_FALSE(data.isEmpty());
    // The desktop file is removed first, so finding it again shows it was written by this start.
    QFile::remove(data + QStringLiteral("/applications/kryzel.desktop"));
    create();
    const QByteArray mime = test::readAll(data + QStringLiteral("/mime/packages/kryzel.xml"));
    EXPECT_TRUE(mime.contains("<glob pattern=\"*.kzd\""));
    EXPECT_TRUE(mime.contains("<comment>Kryzel Archive</comment>"));
    const QByteArray desktop = test::readAll(data + QStringLiteral("/applications/kryzel.desktop"));
    // The launcher runs this very binary, with the file as its argument.
    EXPECT_TRUE(desktop.contains("Exec=\"" + QFile::encodeName(QCoreApplication::applicationFilePath()) + "\" %f"));
    EXPECT_TRUE(desktop.contains("MimeType=application/x-kryzel-archive;"));
    // The icon must begin with the PNG signature.
    EXPECT_TRUE(test::readAll(data + QStringLiteral("/icons/hicolor/64x64/apps/kryzel.png")).startsWith("\x89PNG"));
}

TEST_F(MainWindowTest, ASecondStartBringsTheWindowAndItsModalDialogForward)
{
    // Tray is turned off both in the live settings and in the file the window reads.
    settings().Tray = false;
    create("[State]\nTray=0\n");
    form->show();
    form->showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->isMinimized(); }));
    // bringForward restores a minimised window and logs exactly one activation.
    form->bringForward();
    EXPECT_FALSE(form->isMinimized());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(log.events("activated").size(), 1);
    // The start-up splash has come and gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.events("shown").isEmpty() && !QApplication::activeModalWidget(); }));

    QDialog modal(form.get());
    bool modalActive = false;
    // This runs inside the modal dialog's loop, where bringing the window forward must leave that
    // dialog visible and still the active modal widget.
    QTimer::singleShot(0, &modal, [&] {
        form->bringForward();
        modalActive = QApplication::activeModalWidget() == &modal && modal.isVisible();
        modal.accept();
    });
    modal.exec();
    EXPECT_TRUE(modalActive);
}

TEST_F(MainWindowTest, HandyTipsSwitchesTipsBackOnAndRefusesASecondWindow)
{
    // Tips are off and the current tip is 10003, so Handy Tips shows 10004 and switches tips back
    // on in the file.
    create("[TipOfTheDay]\nShowTips=0\nCurrentTip=10003\n");
    form->HelpTips();
    ASSERT_NE(TTipForm::current(), nullptr);
    EXPECT_EQ(TTipForm::current()->tipId(), 10004);
    EXPECT_TRUE(TTipForm::current()->showTipsBox()->isChecked());
    IniFile ini(form->IniPath);
    ini.load();
    EXPECT_EQ(ini.readInteger("TipOfTheDay", "ShowTips", 0), 1);
    // Asked again while it shows: the refusal goes to the exception reporter.
    qputenv("KRYZEL_BOX_ANSWER", "default");
    form->HelpTips();
    qunsetenv("KRYZEL_BOX_ANSWER");
    EXPECT_EQ(log.events("exception"), QStringList{QStringLiteral("MainWindow 960")});
    // The tip window from the first call is still the one shown.
    EXPECT_EQ(TTipForm::current()->tipId(), 10004);
}

// ---- windows as a new user meets them ----------------------------------------------------


TEST_F(MainWindowTest, TipWaitsUntilNoModalWindowIsOpen)
{
    create("[TipOfTheDay]\nCurrentTip=10017\n");
    // With no arguments, start-up has nothing to open before the tip.
    form->setArguments({});
    auto *tipTimer = form->findChild<QTimer *>(QStringLiteral("TipTimer"));
    ASSERT_NE(tipTimer, nullptr);
    form->show();
    // A key dialog (any modal window) is up when the tip's time comes.
    QDialog modal(form.get());
    bool tipOverModal = true;
    // SingleShotConnection makes this run only on the first tick. The inner zero-delay timer
    // checks for the tip after that tick has been handled, while the modal dialog is still open.
    QObject::connect(tipTimer, &QTimer::timeout, &modal, [&] {
        QTimer::singleShot(0, &modal, [&] {
            tipOverModal = TTipForm::current() != nullptr;
            modal.accept();
        });
    }, Qt::SingleShotConnection);
    modal.exec();
    EXPECT_FALSE(tipOverModal);
    // The next tick after the modal window has gone brings the tip.
    QSignalSpy ticks(tipTimer, &QTimer::timeout);
    // Once the modal dialog is gone, the next tick shows the tip, and the Reminder has sounded
    // only once.
    ASSERT_TRUE(ticks.wait());
    ASSERT_NE(TTipForm::current(), nullptr);
    EXPECT_EQ(TTipForm::current()->tipId(), 10000);
    EXPECT_EQ(log.events("sound").count("Reminder"), 1);
}

TEST_F(MainWindowTest, TipStepsAsideWhileAModalWindowIsOpen)
{
    create("[TipOfTheDay]\nCurrentTip=10017\nShowTips=0\n");
    form->setArguments({});
    // Start-up over first: its splash is a modal window of its own.
    ASSERT_TRUE(test::reachSteadyState(form.get()));
    form->HelpTips();
    QPointer<TTipForm> tip = TTipForm::current();
    ASSERT_NE(tip, nullptr);
    ASSERT_TRUE(tip->isVisible());
    // A command's modal window (and one opened from it) is not covered by the tip,
    // which stays on top of everything else.
    QDialog modal(form.get());
    QDialog inner(&modal);
    bool hiddenUnderModal = false, hiddenUnderInner = false, hiddenAfterInner = false;
    // Polls until the tip is hidden; a tip that has been deleted does not count as hidden.
    const auto tipHidden = [&] { return QTest::qWaitFor([&] { return tip && !tip->isVisible(); }); };
    // This runs inside the outer dialog's loop. The inner dialog's exec nests a second loop that
    // is checked the same way, and the tip must stay hidden after the inner dialog closes while
    // the outer one is still open.
    QTimer::singleShot(0, &modal, [&] {
        hiddenUnderModal = tipHidden();
        QTimer::singleShot(0, &inner, [&] {
            hiddenUnderInner = tipHidden();
            inner.accept();
        });
        inner.exec();
        hiddenAfterInner = tipHidden();
        modal.accept();
    });
    modal.exec();
    EXPECT_TRUE(hiddenUnderModal);
    EXPECT_TRUE(hiddenUnderInner);
    EXPECT_TRUE(hiddenAfterInner);
    // Back when the last modal window has gone, with the same tip.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(tip && tip->isVisible()); }, 20000));
    EXPECT_EQ(tip->tipId(), 10000);
    // It is the same tip object, not a new one.
    EXPECT_EQ(TTipForm::current(), tip.data());
}

TEST_F(MainWindowTest, RightClickOnTheFrameOpensThePopupMenu)
{
    create();
    form->show();
    QWidget *viewport = form->mdiArea()->viewport();
    // A mouse context-menu event at a point of the frame's viewport, as a right click would send.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 20), viewport->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(viewport, &click);
    EXPECT_TRUE(form->popupMenu()->isVisible());
    form->popupMenu()->close();
}

TEST_F(MainWindowTest, CtrlF4ClosesTheActiveChildWindow)
{
    create();
    form->show();
    QPointer<QMdiSubWindow> a = addChild(), b = addChild();
    form->mdiArea()->setActiveSubWindow(a);
    auto *closeChild = form->findChild<QAction *>(QStringLiteral("CloseChildAction"));
    ASSERT_NE(closeChild, nullptr);
    EXPECT_EQ(closeChild->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F4));
    closeChild->trigger();
    // Closing deletes the child later, so deferred deletions are run before the QPointers are
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(a.isNull());
    EXPECT_FALSE(b.isNull());
}

TEST_F(MainWindowTest, DialogsAndBoxesHaveADialogBorder)
{
    create();
    QDialog dialog(form.get());
    QMessageBox box(QMessageBox::Question, QStringLiteral("Kryzel"), QStringLiteral("?"), QMessageBox::Yes | QMessageBox::No);
    // This dialog picks its own caption buttons, including a maximise button.
    QDialog ownChoice(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint);
    for (QDialog *d : {&dialog, static_cast<QDialog *>(&box), &ownChoice}) {
        d->show();
        const Qt::WindowFlags flags = d->windowFlags();
        // Minimise and maximise are taken off every dialog, even one that asked for maximise.
        EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
        EXPECT_TRUE(flags & Qt::WindowTitleHint);
        ASSERT_NE(d->windowHandle(), nullptr);
        // The native window must carry the same flags as the widget.
        EXPECT_EQ(d->windowHandle()->flags(), flags);
        d->hide();
    }
    // The plain dialog keeps its close button.
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    // A window that chose its own buttons keeps them, the two caption buttons apart.
    EXPECT_FALSE(ownChoice.windowFlags() & Qt::WindowCloseButtonHint);
}

TEST_F(MainWindowTest, IdleLeavesTheBusyStateAloneInsideMessageBoxes)
{
    create();
    form->show();
    form->BeginBusy();
    form->ShowProgress();
    bool barInBox = false;
    QString textInBox;
    QTimer::singleShot(0, form.get(), [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // Emitting aboutToBlock runs the idle handler as if the box's loop were about to wait.
        Q_EMIT QAbstractEventDispatcher::instance()->aboutToBlock();
        barInBox = form->progressBar()->isVisible();
        textInBox = form->messagePanelText();
        // Answering No closes the box, and messageBox below then returns.
        box->done(QMessageBox::No);
    });
    // messageBox runs its own modal loop, in which the queued timer fires.
    messageBox(form.get(), QStringLiteral("Overwrite?"), QMessageBox::Question, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(barInBox);
    EXPECT_EQ(textInBox, QStringLiteral("Working - please wait..."));
    form->HideProgress();
    form->EndBusy();
}

TEST_F(MainWindowTest, BusyStateAndBarComeBackAfterOurOwnModalWindow)
{
    create();
    form->show();
    form->BeginBusy();
    form->ShowProgress();
    form->SetProgress(33);
    bool clearedInside = false;
    QDialog question(form.get());
    QTimer::singleShot(0, &question, [&] {
        // Our own modal windows run the idle handler: the busy state gives way.
        Q_EMIT QAbstractEventDispatcher::instance()->aboutToBlock();
        clearedInside = !form->progressBar()->isVisible() && !QApplication::overrideCursor()
            && form->messagePanelText().isEmpty();
        // The window's own work (a key dialog's OK) begins and ends a busy state of its own.
        form->BeginBusy();
        form->EndBusy();
        question.accept();
    });
    question.exec();
    EXPECT_TRUE(clearedInside);
    // After exec the busy state and bar come back as they were before the dialog, with value 33
    // and the wait cursor, even though the dialog's own EndBusy ran.
    EXPECT_TRUE(form->progressBar()->isVisible());
    EXPECT_EQ(form->progressBar()->value(), 33);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(form->messagePanelText(), QStringLiteral("Working - please wait..."));
    form->SetProgress(66);
    EXPECT_TRUE(form->progressBar()->isVisible());
    // Back in the main loop with the operation over, the idle handler clears it all.
    form->AppIdle();
    EXPECT_FALSE(form->progressBar()->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    form->SetProgress(10);
    // Once the state is cleared, SetProgress no longer shows the bar.
    EXPECT_FALSE(form->progressBar()->isVisible());
}

TEST_F(MainWindowTest, SupportCommandsOpenTheAddressesOfTheSettings)
{
    // The two addresses come from the Support section of the settings file.
    create("[Support]\nHelpEmail=help@kryzel.example\nHelpWeb=https://kryzel.example/news\n");
    QMenu *help = form->findChild<QMenu *>(QStringLiteral("Help1"));
    ASSERT_NE(help, nullptr);
    auto *email = form->findChild<QAction *>(QStringLiteral("HelpEmailItem"));
    auto *web = form->findChild<QAction *>(QStringLiteral("HelpWebItem"));
    ASSERT_TRUE(email && web);
    EXPECT_EQ(email->text(), QStringLiteral("e&Mail us..."));
    EXPECT_EQ(email->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
    EXPECT_EQ(email->statusTip(), QStringLiteral("Send our technical support section an email message..."));
    EXPECT_EQ(web->text(), QStringLiteral("&Web site..."));
    EXPECT_EQ(web->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_I));
    EXPECT_EQ(web->statusTip(), QStringLiteral("Visit our web site for late breaking news..."));

    // The desktop's opener is a script that records what it was given and exits as told.
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    const QString opener = tools.filePath(QStringLiteral("opener.sh"));
    const QString record = tools.filePath(QStringLiteral("opened.txt"));
    // Writes a script that appends its first argument to the record file and then runs the given
    // exit line. A null exit only removes the script, so no opener program exists.
    const auto useOpener = [&](const char *exit) {
        QFile::remove(opener);
        if (exit) {
            ASSERT_TRUE(test::writeAll(opener, QByteArray("#!/bin/sh\necho \"$1\" >> \"") + QFile::encodeName(record)
                                                   + "\"\n" + exit + "\n"));
            ASSERT_TRUE(QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        setDesktopOpenerProgram(opener);
    };
    // The openers run side by side and are not waited on: what they were given, once
    // all of them ended, in any order.
    const auto opened = [&] {
        EXPECT_TRUE(QTest::qWaitFor([] { return runningDesktopOpeners() == 0; }, 60000));
        const QByteArray lines = test::readAll(record);
        QFile::remove(record);
        QStringList list = QString::fromUtf8(lines).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        list.sort();
        return list;
    };
    useOpener("exit 0");
    // The variable stays set until the end of the test unsets it.
    qputenv("KRYZEL_BOX_ANSWER", "default");
    email->trigger();
    web->trigger();
    // An address with a question mark of its own cannot add header fields.
    settings().HelpEmail = QStringLiteral("a@kryzel.example?attach=/etc/passwd");
    email->trigger();
    // The address's own question mark becomes %3F before the subject is added, so the subject is
    // the only query. The sorted list has the web address first.
    EXPECT_EQ(opened(), (QStringList{QStringLiteral("https://kryzel.example/news"),
                                     QStringLiteral("mailto:a@kryzel.example%3Fattach=/etc/passwd?Subject=Kryzel"),
                                     QStringLiteral("mailto:help@kryzel.example?Subject=Kryzel")}));
    EXPECT_TRUE(log.events("box").isEmpty());

    // Without a desktop environment the opener ends with the browser: eMail us still
    // works while it is open, and a browser that ends badly later is no failure.
    settings().HelpEmail = QStringLiteral("help@kryzel.example");
    const QString go = tools.filePath(QStringLiteral("go"));
    const QString browser = tools.filePath(QStringLiteral("browser.sh"));
    // This browser script records its argument, then waits until the go file exists and exits with
    // 4.
    ASSERT_TRUE(test::writeAll(browser, "#!/bin/sh\necho \"$1\" >> \"" + QFile::encodeName(record) + "\"\nwhile [ ! -e \""
                                            + QFile::encodeName(go) + "\" ]; do sleep 0.1; done\nexit 4\n"));
    ASSERT_TRUE(QFile::setPermissions(browser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    setDesktopOpenerProgram(browser);
    setDesktopOpenerMoment(0);   // what the browser did before it ended was its own
    web->trigger();
    useOpener("exit 0");
    email->trigger();
    // While the browser still waits, the mail opener has already ended after recording its address
    // once.
    EXPECT_TRUE(QTest::qWaitFor([] { return runningDesktopOpeners() == 1; }, 60000));
    EXPECT_EQ(test::readAll(record).count("mailto:help@kryzel.example?Subject=Kryzel"), 1);
    // Creating go lets the browser end, and its exit code 4 gives no box.
    ASSERT_TRUE(test::writeAll(go, ""));
    EXPECT_EQ(opened(), (QStringList{QStringLiteral("https://kryzel.example/news"),
                                     QStringLiteral("mailto:help@kryzel.example?Subject=Kryzel")}));
    setDesktopOpenerMoment(-1);
    EXPECT_TRUE(log.events("box").isEmpty());

    // An address that is no web page is refused and named in a plain box, not reported
    // as a fault of the program, and opens nothing.
    settings().HelpWeb = QStringLiteral("file:///etc/passwd");
    web->trigger();
    settings().HelpEmail = QString();
    email->trigger();
    EXPECT_TRUE(opened().isEmpty());
    EXPECT_TRUE(log.events("exception").isEmpty());
    QStringList boxes = log.events("box");
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("\"file:///etc/passwd\" in the settings file is not a usable address")));
    EXPECT_TRUE(boxes[1].contains(QStringLiteral("\"\" in the settings file is not a usable address")));

    // An opener that started but opened nothing (no browser, no mail program: it exits
    // with another code), or none at all: the box names the address; no System Error.
    settings().HelpWeb = QStringLiteral("https://kryzel.example/news");
    settings().HelpEmail = QStringLiteral("help@kryzel.example");
    struct Case
    {
        const char *name;
        const char *exit;   // nullptr: no opener program
    };
    // Exit codes 3 and 4, a killed shell and a missing program each count as nothing opened.
    const Case cases[] = {{"no handler", "exit 3"}, {"no method", "exit 4"}, {"crashed", "kill -9 $$"},
                          {"no opener", nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useOpener(c.exit);
        log.clear();
        web->trigger();
        email->trigger();
        // A script that ran recorded its argument before failing; with no program at all nothing
        // is recorded.
        EXPECT_EQ(opened().size(), c.exit ? 2 : 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return log.events("box").size() >= 2; }, 60000));
        EXPECT_TRUE(log.events("exception").isEmpty());
        boxes = log.events("box");
        ASSERT_EQ(boxes.size(), 2);
        // The two boxes can come in either order, so they are sorted before the check.
        boxes.sort();
        EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("No program could open the address \"https://kryzel.example/news\".")));
        EXPECT_TRUE(boxes[1].startsWith(
            QStringLiteral("No program could open the address \"mailto:help@kryzel.example?Subject=Kryzel\".")));
    }
    qunsetenv("KRYZEL_BOX_ANSWER");
    // Clears the opener program so that later tests do not use it.
    setDesktopOpenerProgram(QString());
}

TEST_F(MainWindowTest, HintsShowBalloonsWhileOnAndPlainTooltipsWhileOff)
{
    create("[State]\nHints=1\n");
    QWidget control;
    control.setToolTip(QStringLiteral("Re-enter key to confirm entry"));
    control.resize(100, 30);
    control.show();
    // Sends a tool-tip event, as a hover would, at point (5, 5) of the control.
    const auto hover = [&] {
        QHelpEvent event(QEvent::ToolTip, QPoint(5, 5), control.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&control, &event);
    };
    hover();
    BalloonHint *balloon = WindowPolicy::instance().visibleBalloon();
    ASSERT_NE(balloon, nullptr);
    EXPECT_EQ(balloon->text(), control.toolTip());
    EXPECT_FALSE(QToolTip::isVisible());
    // The balloon's font is larger than that of the plain tool tip.
    EXPECT_GT(QFontInfo(balloon->font()).pointSizeF(), QFontInfo(QToolTip::font()).pointSizeF());
    // The pointer's tip stands at the spot below the mouse.
    EXPECT_TRUE(balloon->pointsUp());
    // The balloon's top is at most 20 pixels below the hovered point.
    EXPECT_LE(balloon->geometry().top(), control.mapToGlobal(QPoint(5, 5)).y() + 20);
    // A click hides the balloon.
    QTest::mouseClick(&control, Qt::LeftButton);
    EXPECT_EQ(WindowPolicy::instance().visibleBalloon(), nullptr);

    settings().Hints = false;
    // With Hints off and the settings applied, the same hover gives Qt's plain tool tip instead.
    form->ApplySettings();
    hover();
    EXPECT_EQ(WindowPolicy::instance().visibleBalloon(), nullptr);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), control.toolTip());
    QToolTip::hideText();
}


TEST_F(MainWindowTest, ASavedPlaceOffEveryScreenComesOntoTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // NormPos holds four numbers, the last two being the size, as the larger-than-screen case
    // shows. The cases are a place far to the top left, a place 2000 pixels past the right edge, a
    // size of 9000 by 9000, and a top 20 pixels above the bottom so that most of the window would
    // hang below.
    const struct { const char *name; QByteArray normPos; } cases[] = {
        {"far off to the top left", "-5000,-5000,300,200"},
        {"a monitor that has gone", QByteArray::number(area.right() + 2000) + ",100,400,300"},
        {"larger than the screen", "0,0,9000,9000"},
        {"partly below the bottom", "10," + QByteArray::number(area.bottom() - 20) + ",400,300"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        create("[State]\nShowHelpWindow=0\nNormPos=" + c.normPos + "\n");
        form->show();
        // Waits until the window has been shown and the start-up splash has gone.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !log.events("shown").isEmpty() && !QApplication::activeModalWidget(); }));
        // The whole frame, title bar included, must lie inside the primary screen's available
        // area.
        EXPECT_TRUE(area.contains(form->frameGeometry())) << form->frameGeometry().x() << ","
                                                           << form->frameGeometry().y() << " "
                                                           << form->frameGeometry().width() << "x"
                                                           << form->frameGeometry().height();
        setNextBoxAnswer(QMessageBox::Ok);
        form->close();
        form.reset();
        TTipForm::closeTip();
    }
}

TEST_F(MainWindowTest, SettingsThatCannotBeSavedAreReportedOnceAtExit)
{
    // The settings file's name is taken by a folder: nothing can replace it.
    ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("home/Kryzel.ini")));
    create();
    settings().Passes = 5;
    setNextBoxAnswer(QMessageBox::Ok);
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(form->exitSequenceDone());
    // The failure is reported exactly once as message 1133, and is also logged as
    // settings-not-saved.
    EXPECT_EQ(log.events("message"), QStringList({"1133"}));
    EXPECT_FALSE(log.events("settings-not-saved").isEmpty());
}

TEST_F(MainWindowTest, AnArgumentThatIsNotUtf8IsNamedNotGuessed)
{
    create("[State]\nShowHelpWindow=0\n");
    QStringList opened;
    form->setArchiveOpener([&](const QString &path) { opened << path; });
    form->setArguments({});
    // An argument kept as raw bytes that are not valid UTF-8.
    form->setUnreadableArguments({QByteArray("/tmp/Caf\xe9.kzd")});
    setNextBoxAnswer(QMessageBox::Ok);
    form->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.events("box").isEmpty(); }));
    // The box shows the byte escaped as \xE9 instead of a guessed character, and nothing is
    // opened.
    EXPECT_TRUE(log.events("box").first().contains(QStringLiteral("/tmp/Caf\\xE9.kzd")))
        << log.events("box").first().toStdString();
    EXPECT_TRUE(opened.isEmpty());
}
