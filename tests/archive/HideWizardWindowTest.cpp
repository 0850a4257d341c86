/*
 * Tests the window that lists, embeds, retrieves and deletes archives hidden inside a Word or
 * Excel compound file, driving it through its buttons, popup menu, keys and the main form's menu
 * items. Each test starts from a fixture that resets settings, installs FakeChooser as the file
 * chooser, builds a fresh TMainForm, and writes a carrier Report.doc with one WordDocument stream
 * beside a 20000-byte Secret.kzd. Message-box answers are queued with setNextBoxAnswer before the
 * click that asks. Results are checked twice: in the carrier itself through CompoundStorage, and
 * in the captured event log of boxes, sounds, messages, exceptions and hiding-* events.
 */
#include "archive/CompoundStorage.h"
#include "archive/HideWizardWindow.h"
#include "widgets/KeyAnimation.h"
#include "widgets/Dialogs.h"
#include "platform/Settings.h"
#include "resources/Strings.h"
#include "shell/MainWindow.h"
#include "tests/archive/CompoundTestFiles.h"
#include "tests/keys/KeyGuiTestSupport.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kryzel;
using kryzel::keytest::whenModal;

namespace {

// Hands out the queued answers and records what it was asked.
struct FakeChooser : FileChooser
{
    // Each openFiles call takes the first answer. An empty queue or an empty entry returns an
    // empty list, which the window handles as a cancelled choice.
    QStringList files;     // the next file answers; an empty text cancels
    // An empty queue makes folder() return a null QString.
    QStringList folders;   // the next folder answers
    // Filled by both openFiles and folder in call order, so tests read last() for the most recent
    // dialog.
    QStringList captions;
    QStringList filters;
    QStringList startFolders;

    QStringList openFiles(QWidget *, const QString &caption, const QString &folder, const QString &filter,
                          bool multiple) override
    {
        // The window must ask for a single file. A multi-select request fails the test but is
        // still answered.
        EXPECT_FALSE(multiple);
        captions.append(caption);
        filters.append(filter);
        startFolders.append(folder);
        // takeFirst consumes answers, so a queue such as {other, other} serves two clicks in turn.
        const QString answer = files.isEmpty() ? QString() : files.takeFirst();
        return answer.isEmpty() ? QStringList() : QStringList{answer};
    }
    QString folder(QWidget *, const QString &caption, const QString &start) override
    {
        captions.append(caption);
        startFolders.append(start);
        return folders.isEmpty() ? QString() : folders.takeFirst();
    }
};

// Row texts in list order. A hidden entry with an empty name yields an empty QString.
QStringList items(const QListWidget *list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names.append(list->item(i)->text());
    return names;
}

} // namespace

class HideWizardTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Every test runs with this variable set. TheQuestionCanBeAnsweredWhileTheStepWaitsForIt
        // unsets it to get a real box, then sets it back.
        qputenv("KRYZEL_BOX_ANSWER", "default");
        clearBoxAnswers();
        settings() = Settings();
        // The tests count "Click" sound events, which they expect with sound switched on.
        settings().Sound = true;
        // TearDown unhooks the chooser before the fixture, and with it this member, is destroyed.
        setFileChooser(&chooser);
        QDir().mkpath(home.path() + QStringLiteral("home"));
        // The ini is written before the main form is constructed, so it is in place when the form
        // starts.
        test::writeAll(home.path() + QStringLiteral("home/Kryzel.ini"), "[TipOfTheDay]\nShowTips=0\n");
        main = std::make_unique<TMainForm>();
        main->setArguments({});
        carrier = dir.path() + QStringLiteral("/Report.doc");
        // The carrier starts with nothing hidden, so a newly shown window lists no entries.
        ASSERT_TRUE(test::makeCompound(carrier, {{QStringLiteral("WordDocument"), QByteArray(5000, 'w')}}));
        archive = dir.path() + QStringLiteral("/Secret.kzd");
        test::writeAll(archive, QByteArray(20000, 'k'));
        // Events logged while building the form are dropped, so each test sees only its own.
        log.clear();
    }

    void TearDown() override
    {
        setFileChooser(nullptr);
        clearBoxAnswers();
        main.reset();
        settings() = Settings();
    }

    // Reads the carrier directly rather than the window's list. A failed read fails the test and
    // yields an empty list.
    QStringList hidden() const
    {
        QStringList names;
        EXPECT_TRUE(CompoundStorage::list(carrier, &names).ok);
        return names;
    }

    // Embed is always enabled; Retrieve and Delete follow haveEntries. The popup must hold exactly
    // three actions mirroring the buttons; the delete test triggers the third. The ASSERT only
    // returns from this helper.
    void expectButtons(THideWizard &w, bool haveEntries)
    {
        EXPECT_TRUE(w.embedButton()->isEnabled());
        EXPECT_EQ(w.retrieveButton()->isEnabled(), haveEntries);
        EXPECT_EQ(w.deleteButton()->isEnabled(), haveEntries);
        const QList<QAction *> popup = w.popupMenu()->actions();
        ASSERT_EQ(popup.size(), 3);
        EXPECT_TRUE(popup[0]->isEnabled());
        EXPECT_EQ(popup[1]->isEnabled(), haveEntries);
        EXPECT_EQ(popup[2]->isEnabled(), haveEntries);
    }

    test::TestHome home;
    QTemporaryDir dir;
    FakeChooser chooser;
    test::EventLogCapture log;
    std::unique_ptr<TMainForm> main;
    QString carrier;
    QString archive;
};

TEST_F(HideWizardTest, FileHidingMenuItemOpensTheWindowForTheChosenDocument)
{
    QAction *item = main->findChild<QAction *>(QStringLiteral("FileHidingItem"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("&Hiding..."));
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
    EXPECT_EQ(item->statusTip(), QStringLiteral("Hide and retrieve archives using Word and Excel files..."));
    const QList<QAction *> file = main->fileMenu()->actions();
    const qsizetype at = file.indexOf(item);
    // A positive index also keeps at - 1 valid for the "&Transfer" check below.
    ASSERT_GT(at, 0);
    // After "&Archive..." and the "&Transfer" sub-menu, as the menu's order goes.
    const qsizetype archiveAt = file.indexOf(main->findChild<QAction *>(QStringLiteral("FileArchiveItem")));
    ASSERT_GE(archiveAt, 0);
    EXPECT_LT(archiveAt, at);
    EXPECT_EQ(file[at - 1]->text(), QStringLiteral("&Transfer"));
    QAction *popup = main->findChild<QAction *>(QStringLiteral("PopupHidingItem"));
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->text(), QStringLiteral("Hiding"));
    EXPECT_TRUE(main->popupMenu()->actions().contains(popup));

    // Cancelled: no window.
    bool shown = false;
    // With no file chosen no window should appear. The watcher is deleted by hand; QPointer
    // becomes null if it already ended, and deleting null does nothing.
    QPointer<QTimer> watch = whenModal<THideWizard>([&](THideWizard *w) { shown = true; w->reject(); }, nullptr);
    item->trigger();
    EXPECT_FALSE(shown);
    delete watch.data();
    // The chooser ran once, with the Word/Excel filter, starting in the home folder.
    EXPECT_EQ(chooser.captions, QStringList{QStringLiteral("Select Word or Excel file...")});
    EXPECT_EQ(chooser.filters, QStringList{QStringLiteral("Word or Excel files (*.doc *.xls)")});
    EXPECT_EQ(chooser.startFolders, QStringList{QDir::homePath()});

    // Chosen: the window comes with the document as its caption and an empty list.
    chooser.files = {carrier};
    QString caption;
    // Both variables start with values the checks reject, so a callback that never ran fails the
    // test.
    QStringList listed{QStringLiteral("not yet")};
    bool retrieveEnabled = true;
    whenModal<THideWizard>([&](THideWizard *w) {
        caption = w->windowTitle();
        listed = items(w->listBox());
        retrieveEnabled = w->retrieveButton()->isEnabled();
        // Escape closes the window, which is why no modal widget is left afterwards.
        QTest::keyClick(w, Qt::Key_Escape);
    });
    popup->trigger();
    EXPECT_EQ(caption, carrier);
    EXPECT_TRUE(listed.isEmpty());
    EXPECT_FALSE(retrieveEnabled);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(HideWizardTest, LayoutAndButtonRuleOfAnEmptyDocument)
{
    THideWizard w(main.get(), carrier);
    w.show();
    EXPECT_EQ(w.windowTitle(), carrier);
    EXPECT_EQ(w.size(), QSize(348, 267));
    EXPECT_EQ(w.okButton()->text(), QStringLiteral("Close"));
    EXPECT_TRUE(w.okButton()->isDefault());
    EXPECT_EQ(w.embedButton()->text(), QStringLiteral("&Embed..."));
    EXPECT_EQ(w.retrieveButton()->text(), QStringLiteral("&Retrieve..."));
    EXPECT_EQ(w.deleteButton()->text(), QStringLiteral("&Delete..."));
    EXPECT_EQ(w.helpButton()->text(), QStringLiteral("&Help"));
    EXPECT_EQ(w.animation()->frameCount(), 6);
    EXPECT_TRUE(w.animation()->running());
    expectButtons(w, false);
    EXPECT_EQ(w.listBox()->count(), 0);
    EXPECT_EQ(test::clippedControls(&w), "");
}

TEST_F(HideWizardTest, EmbedRetrieveAndDeleteThroughTheButtons)
{
    settings().MessageWindow = true;
    THideWizard w(main.get(), carrier);
    w.show();

    // Embed: the archive chooser, then the list shows it, selected.
    chooser.files = {archive};
    // The list shows only the file name, not the path, and selects the new row.
    QTest::mouseClick(w.embedButton(), Qt::LeftButton);
    EXPECT_EQ(chooser.captions.last(), QStringLiteral("Select archive to embed..."));
    EXPECT_EQ(chooser.filters.last(), QStringLiteral("Kryzel archives (*.kzd)"));
    EXPECT_EQ(items(w.listBox()), QStringList{QStringLiteral("Secret.kzd")});
    EXPECT_EQ(w.listBox()->currentRow(), 0);
    expectButtons(w, true);
    EXPECT_EQ(hidden(), QStringList{QStringLiteral("Secret.kzd")});
    EXPECT_TRUE(main->messagePanelText().isEmpty());
    // Once the step ends, no override cursor is left and the window is enabled again.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(w.isEnabled());

    // Retrieve into a chosen folder.
    const QString target = dir.path() + QStringLiteral("/out");
    QDir().mkpath(target);
    chooser.folders = {target};
    QTest::mouseClick(w.retrieveButton(), Qt::LeftButton);
    EXPECT_EQ(chooser.captions.last(), QStringLiteral("Save archive to specific folder..."));
    EXPECT_EQ(test::readAll(target + QStringLiteral("/Secret.kzd")), test::readAll(archive));

    // Delete answered No keeps it; Yes removes it with the completion notice.
    const QString question = QStringLiteral(
        "Are you sure you wish to securely wipe and delete the archive Secret.kzd from within this file?");
    // The first delete is answered No through the button; the second, answered Yes, goes through
    // the popup's third action.
    setNextBoxAnswer(QMessageBox::No);
    QTest::mouseClick(w.deleteButton(), Qt::LeftButton);
    EXPECT_EQ(hidden(), QStringList{QStringLiteral("Secret.kzd")});
    setNextBoxAnswer(QMessageBox::Yes);
    w.popupMenu()->actions()[2]->trigger();
    EXPECT_TRUE(hidden().isEmpty());
    EXPECT_EQ(w.listBox()->count(), 0);
    expectButtons(w, false);

    const QStringList boxes = log.events(QStringLiteral("box"));
    // Both delete attempts ask; "Operation completed." follows only the Yes, and embed and
    // retrieve show no box here.
    EXPECT_EQ(boxes, (QStringList{question, question, QStringLiteral("Operation completed.")}));
    // One click sound per action taken: the three button clicks and the popup delete.
    EXPECT_EQ(log.events(QStringLiteral("sound")).count(QStringLiteral("Click")), 4);
    // Each hiding-* event is the carrier path, "|" and the entry name.
    const QString doc = carrier + QLatin1Char('|');
    EXPECT_EQ(log.events(QStringLiteral("hiding-embedded")), QStringList{doc + QStringLiteral("Secret.kzd")});
    EXPECT_EQ(log.events(QStringLiteral("hiding-retrieved")), QStringList{doc + QStringLiteral("Secret.kzd")});
    EXPECT_EQ(log.events(QStringLiteral("hiding-deleted")), QStringList{doc + QStringLiteral("Secret.kzd")});
}

TEST_F(HideWizardTest, RetrieveAndEmbedAskBeforeTheyReplace)
{
    THideWizard w(main.get(), carrier);
    w.show();
    chooser.files = {archive};
    QTest::mouseClick(w.embedButton(), Qt::LeftButton);
    ASSERT_EQ(hidden(), QStringList{QStringLiteral("Secret.kzd")});

    // A newer file of that name in the chosen folder: No keeps it, Yes replaces it.
    const QString folder = dir.path() + QStringLiteral("/out");
    QDir().mkpath(folder);
    const QString target = folder + QStringLiteral("/Secret.kzd");
    test::writeAll(target, "a newer archive with one more entry");
    const QString question = target + QStringLiteral(" already exists. Do you want to overwrite this file?");
    log.clear();
    // Two folder answers, one for each retrieve click.
    chooser.folders = {folder, folder};
    setNextBoxAnswer(QMessageBox::No);
    QTest::mouseClick(w.retrieveButton(), Qt::LeftButton);
    // After No, the newer file in the folder is untouched.
    EXPECT_EQ(test::readAll(target), QByteArray("a newer archive with one more entry"));
    setNextBoxAnswer(QMessageBox::Yes);
    QTest::mouseClick(w.retrieveButton(), Qt::LeftButton);
    EXPECT_EQ(test::readAll(target), test::readAll(archive));
    // Exactly two questions and no completion box, because retrieve shows none.
    EXPECT_EQ(log.events(QStringLiteral("box")), (QStringList{question, question}));

    // Another archive of the same name: No keeps the hidden one, Yes replaces it.
    const QString other = dir.path() + QStringLiteral("/other/Secret.kzd");
    QDir().mkpath(QFileInfo(other).absolutePath());
    test::writeAll(other, QByteArray(3000, 'o'));
    const QByteArray before = test::readAll(carrier);
    log.clear();
    // A different file with the same name as the hidden archive.
    chooser.files = {other, other};
    setNextBoxAnswer(QMessageBox::No);
    QTest::mouseClick(w.embedButton(), Qt::LeftButton);
    // After No, the carrier is byte-for-byte unchanged.
    EXPECT_EQ(test::readAll(carrier), before);
    setNextBoxAnswer(QMessageBox::Yes);
    QTest::mouseClick(w.embedButton(), Qt::LeftButton);
    // Retrieving directly into the folder reads back which bytes are now hidden: 3000 'o' means
    // the Yes replaced the entry.
    ASSERT_TRUE(CompoundStorage::retrieve(carrier, QStringLiteral("Secret.kzd"), folder).ok);
    EXPECT_EQ(test::readAll(target), QByteArray(3000, 'o'));
    // The embed question names only the entry; the retrieve question gives the full target path.
    EXPECT_EQ(log.events(QStringLiteral("box")),
              (QStringList{QStringLiteral("Secret.kzd already exists. Do you want to overwrite this file?"),
                           QStringLiteral("Secret.kzd already exists. Do you want to overwrite this file?")}));
    EXPECT_TRUE(log.events(QStringLiteral("exception")).isEmpty());
    EXPECT_EQ(items(w.listBox()), QStringList{QStringLiteral("Secret.kzd")});
}

TEST_F(HideWizardTest, TheQuestionCanBeAnsweredWhileTheStepWaitsForIt)
{
    // A real box, not a queued answer: it must take the click although the window
    // is locked while the step runs.
    ASSERT_TRUE(CompoundStorage::embed(carrier, archive).ok);
    const QString folder = dir.path() + QStringLiteral("/out");
    QDir().mkpath(folder);
    const QString target = folder + QStringLiteral("/Secret.kzd");
    test::writeAll(target, "keep me");
    qunsetenv("KRYZEL_BOX_ANSWER");
    THideWizard w(main.get(), carrier);
    w.show();
    bool clickable = false;
    // The box must be enabled and clickable although the window is locked. done(No) closes it if
    // the click did not, so the test cannot hang in exec.
    whenModal<QMessageBox>([&](QMessageBox *box) {
        QAbstractButton *no = box->button(QMessageBox::No);
        clickable = box->isEnabled() && no && no->isEnabled();
        if (no)
            QTest::mouseClick(no, Qt::LeftButton);
        if (box->isVisible())
            box->done(QMessageBox::No);
    });
    chooser.folders = {folder};
    QTest::mouseClick(w.retrieveButton(), Qt::LeftButton);
    // Restored before the checks, so later tests run with the variable set again.
    qputenv("KRYZEL_BOX_ANSWER", "default");
    EXPECT_TRUE(clickable);
    EXPECT_EQ(test::readAll(target), QByteArray("keep me"));
    // The window is re-enabled after the step ends with No.
    EXPECT_TRUE(w.isEnabled());
}

TEST_F(HideWizardTest, AHiddenArchiveWithAnEmptyNameCanBeDeleted)
{
    // By the Layout rule, the stream "Kryzel/" lies under the storage "Kryzel" with an empty name.
    ASSERT_TRUE(test::makeCompound(carrier, {{QStringLiteral("WordDocument"), QByteArray(5000, 'w')},
                                             {QStringLiteral("Kryzel"), std::nullopt},
                                             {QStringLiteral("Kryzel/"), QByteArray(2000, 's')}}));
    THideWizard w(main.get(), carrier);
    w.show();
    // The empty name shows as one empty row, and it still counts as an entry for the buttons.
    ASSERT_EQ(items(w.listBox()), QStringList{QString()});
    expectButtons(w, true);
    setNextBoxAnswer(QMessageBox::Yes);
    QTest::mouseClick(w.deleteButton(), Qt::LeftButton);
    EXPECT_TRUE(hidden().isEmpty());
    EXPECT_EQ(w.listBox()->count(), 0);
    EXPECT_TRUE(log.events(QStringLiteral("exception")).isEmpty());
    // The event ends right after "|" because the entry's name is empty.
    EXPECT_EQ(log.events(QStringLiteral("hiding-deleted")), QStringList{carrier + QLatin1Char('|')});
}

TEST_F(HideWizardTest, CancelledChoosersChangeNothing)
{
    // The archive is hidden before the window opens, so the window lists it when shown.
    ASSERT_TRUE(CompoundStorage::embed(carrier, archive).ok);
    log.clear();
    const QByteArray before = test::readAll(carrier);
    THideWizard w(main.get(), carrier);
    w.show();
    // Both chooser queues are empty, so both clicks cancel.
    QTest::mouseClick(w.embedButton(), Qt::LeftButton);
    QTest::mouseClick(w.retrieveButton(), Qt::LeftButton);
    EXPECT_EQ(test::readAll(carrier), before);
    EXPECT_EQ(items(w.listBox()), QStringList{QStringLiteral("Secret.kzd")});
    EXPECT_TRUE(log.events(QStringLiteral("hiding-embedded")).isEmpty());
    EXPECT_TRUE(log.events(QStringLiteral("hiding-retrieved")).isEmpty());
}

TEST_F(HideWizardTest, FailuresGoToTheExceptionReporter)
{
    // A file that is no compound file: reported when shown; the buttons stay as they were.
    const QString plain = dir.path() + QStringLiteral("/plain.doc");
    test::writeAll(plain, "only text");
    {
        // Opening a plain file reports an exception. The buttons keep their initial state, so
        // Retrieve stays enabled over an empty list.
        THideWizard w(main.get(), plain);
        w.show();
        EXPECT_EQ(log.events(QStringLiteral("exception")), QStringList{QStringLiteral("HideWizardWindow 322")});
        EXPECT_TRUE(w.retrieveButton()->isEnabled());
        EXPECT_EQ(w.listBox()->count(), 0);
    }
}

// A name longer than a document storage holds is told plainly before anything is
// written (no System Error); 31 characters still go in.
TEST_F(HideWizardTest, ANameTooLongForTheDocumentIsToldPlainlyAndChangesNothing)
{
    struct Case
    {
        const char *name;
        bool fits;
    };
    const Case cases[] = {
        {"abcdefghijklmnopqrstuvwxyz1.kzd", true},     // 31
        {"abcdefghijklmnopqrstuvwxyz12.kzd", false},   // 32
        {"An archive with a very long name indeed, far past the limit.kzd", false},
        {"\u00e4\u00f6\u00fc\u00e4\u00f6\u00fc\u00e4\u00f6\u00fc\u00e4\u00f6\u00fc\u00e4\u00f6\u00fc\u00e4\u00f6\u00fc\u00e4\u00f6\u00fc\u00e4\u00f6\u00fc\u00e4\u00f6\u00fc.kzd", true},   // 31, 58 bytes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The carrier is rebuilt for every case, so an earlier fitting name leaves no entry
        // behind.
        ASSERT_TRUE(test::makeCompound(carrier, {{QStringLiteral("WordDocument"), QByteArray(5000, 'w')}}));
        const QString archivePath = dir.path() + QLatin1Char('/') + QString::fromUtf8(c.name);
        ASSERT_TRUE(test::writeAll(archivePath, "x"));
        const QByteArray before = test::readAll(carrier);
        THideWizard w(main.get(), carrier);
        w.show();
        // Cleared after show, so only the embed's events are checked.
        log.clear();
        chooser.files = {archivePath};
        QTest::mouseClick(w.embedButton(), Qt::LeftButton);
        EXPECT_TRUE(log.events(QStringLiteral("exception")).isEmpty());
        EXPECT_TRUE(main->messagePanelText().isEmpty());
        // The limit counts characters, not bytes: 27 umlauts plus ".kzd" make 31 characters in 58
        // UTF-8 bytes, and that name fits.
        if (c.fits) {
            EXPECT_TRUE(log.events(QStringLiteral("message")).isEmpty());
            EXPECT_EQ(hidden(), QStringList{QFileInfo(archivePath).fileName()});
            expectButtons(w, true);
        } else {
            // The message event carries the message id as a decimal number.
            EXPECT_EQ(log.events(QStringLiteral("message")), QStringList{QString::number(msg::NameTooLongToHide)});
            EXPECT_EQ(test::readAll(carrier), before);
            expectButtons(w, false);
        }
    }
    EXPECT_TRUE(loadString(msg::NameTooLongToHide + 1).contains(QStringLiteral("at most 31 characters")));
}

TEST_F(HideWizardTest, CloseHelpAndEscape)
{
    THideWizard w(main.get(), carrier);
    // Both zero-delay timers fire in order once exec's loop starts: Help first, then Close ends
    // the dialog.
    QTimer::singleShot(0, &w, [&] { QTest::mouseClick(w.helpButton(), Qt::LeftButton); });
    QTimer::singleShot(0, &w, [&] { QTest::mouseClick(w.okButton(), Qt::LeftButton); });
    EXPECT_EQ(w.exec(), QDialog::Accepted);
    EXPECT_EQ(log.events(QStringLiteral("help")), QStringList{QStringLiteral("1000001824")});
    // One click for Help and one for Close.
    EXPECT_EQ(log.events(QStringLiteral("sound")), (QStringList{QStringLiteral("Click"), QStringLiteral("Click")}));

    THideWizard again(main.get(), carrier);
    QTimer::singleShot(0, &again, [&] { QTest::keyClick(&again, Qt::Key_Escape); });
    // Escape also ends the dialog as Accepted, not Rejected.
    EXPECT_EQ(again.exec(), QDialog::Accepted);
}

TEST_F(HideWizardTest, ALongHiddenNameCanBeReadWhole)
{
    // 31 characters, the longest name that still fits.
    const QString name = QStringLiteral("Quarterly_accounts_2026_all.kzd");
    const QString longArchive = dir.path() + QLatin1Char('/') + name;
    test::writeAll(longArchive, QByteArray(2000, 'k'));
    THideWizard w(main.get(), carrier);
    w.show();
    chooser.files = {longArchive};
    QTest::mouseClick(w.embedButton(), Qt::LeftButton);
    ASSERT_EQ(items(w.listBox()), QStringList{name});
    // Lets the list finish its layout so the viewport width and scroll range are current before
    // measuring.
    QCoreApplication::processEvents();
    // Not cut off: the list scrolls sideways to the name's end, and the name is its hint.
    EXPECT_EQ(w.listBox()->textElideMode(), Qt::ElideNone);
    EXPECT_EQ(w.listBox()->item(0)->toolTip(), name);
    const int need = w.listBox()->fontMetrics().horizontalAdvance(name);
    // The visible width plus the largest horizontal scroll offset is the widest text the list can
    // show whole.
    const int room = w.listBox()->viewport()->width() + w.listBox()->horizontalScrollBar()->maximum();
    EXPECT_GE(room, need);
}
