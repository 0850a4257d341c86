/*
 * Drives the archive wizard, the archive opener behind it and the archive properties dialog
 * through their real widgets, with Google Test fixtures on a main form. A queued file chooser
 * answers every Open and Save dialog, and the tests read back what the program asked it. Each test
 * fills the wizard's pages, either directly on a shown wizard or through a modal handler armed
 * before the main form's wizard command runs. It then checks page order, button states, messages,
 * sounds and the archive files written to a temporary work folder. The properties tests open
 * archive windows and compare the padded texts of the dialog with the files on disk.
 */
#include "archive/ArchiveWindow.h"
#include "archive/ArchiveWizardWindow.h"
#include "archive/PropertiesWindow.h"
#include "archive/ZipAdapter.h"
#include "crypto/EncryptedContainer.h"
#include "widgets/DialogParts.h"
#include "keys/KeyFormWindow.h"
#include "widgets/Dialogs.h"
#include "platform/Settings.h"
#include "resources/Strings.h"
#include "widgets/DropFile.h"
#include "shell/MainWindow.h"
#include "shell/TipWindow.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/LayoutCheck.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QStackedWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <unistd.h>

using namespace kryzel;
using test::onModal;
using test::settle;

namespace {

using test::Entries;

// Five bytes, so every encrypted case has a key length of 5, which the properties dialog reports
// as 40 bits (5 × 8).
const QByteArray kKey = "abcde";

const unsigned char *bytes(const QByteArray &b)
{
    // SecretBytes and the container functions take unsigned bytes; the cast only reinterprets the
    // QByteArray's storage, which must outlive the call.
    return reinterpret_cast<const unsigned char *>(b.constData());
}

// Hands out queued answers and records the folders and captions it was asked with.
struct Chooser : FileChooser
{
    // Each Add takes the next queued list; when the queue is empty the answer is an empty list,
    // which the wizard sees as a cancelled dialog.
    QList<QStringList> files;
    // Queued answers for the Save dialog; an empty queue gives an empty string, which the wizard
    // treats as a cancelled Browse.
    QStringList names;
    // The start folder of every call and the filter of every Save call, in call order, so tests
    // can check where a dialog opened and which pattern it offered.
    QStringList fileFolders, nameFolders, nameFilters;
    QStringList openFiles(QWidget *, const QString &, const QString &folder, const QString &, bool) override
    {
        fileFolders.append(folder);
        return files.isEmpty() ? QStringList() : files.takeFirst();
    }
    QString saveFile(QWidget *, const QString &, const QString &folder, const QString &filter) override
    {
        nameFolders.append(folder);
        nameFilters.append(filter);
        return names.isEmpty() ? QString() : names.takeFirst();
    }
};

void click(QPushButton *b)
{
    // A disabled button fails the test with its object name and is not clicked; as a Google Test
    // fatal assertion inside a helper it only leaves this helper, and the caller goes on.
    ASSERT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
}

} // namespace

class ArchiveWizardTest : public test::MainFormTest
{
public:
    void SetUp() override
    {
        // Both folders must exist before anything else, since every path the tests build lies in
        // one of them.
        ASSERT_TRUE(tmp.isValid() && work.isValid());
        // TMPDIR is set before the base SetUp so that temporary files the program makes during the
        // test land in this test's own folder and go away with it.
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        MainFormTest::SetUp();
        // The chooser is installed before the form is created, so the form and every wizard it
        // makes use it instead of real file dialogs.
        setFileChooser(&chooser);
        createForm();
    }

    void TearDown() override
    {
        // The base is torn down first, then the chooser is unset, so the installed pointer does
        // not outlive this fixture member.
        MainFormTest::TearDown();
        setFileChooser(nullptr);
        qunsetenv("TMPDIR");
    }

    // Joins a relative name to the work folder, e.g. "a.txt" gives "<work>/a.txt"; with no name
    // the result ends in a slash.
    QString dir(const QString &name = QString()) const { return work.path() + QLatin1Char('/') + name; }

    QString makeFile(const QString &relative, const QByteArray &content)
    {
        // Parent folders are made first, so names such as "one/a.txt" or "src/b.bin" work without
        // setup.
        const QString path = dir(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(test::writeAll(path, content));
        return path;
    }

    // The flag says whether the zip entries carry a password.
    Entries readZip(const QString &zip, bool encrypted) { return test::readZipEntries(zip, encrypted); }

    // Walks a running wizard to its last page: type, name, (key), files; then Finish.
    void fillWizard(TArchiveWizard *w, int type, const QString &name, const QStringList &files)
    {
        // From Welcome to the type page; the type is then set in code, not through the page's
        // controls.
        click(w->nextButton());
        w->setType(type);
        click(w->nextButton());
        // The name is queued before Browse, since Browse reads it from the chooser; Next on the
        // name page stays off until a name is taken.
        chooser.names.append(name);
        click(w->browseButton());
        click(w->nextButton());
        // Only type 0 has a key page, and the click on its Next passes only when a key was set on
        // the form before the wizard ran.
        if (type == 0) {
            ASSERT_EQ(w->page(), TArchiveWizard::KeyPage);
            click(w->nextButton());
        }
        ASSERT_EQ(w->page(), TArchiveWizard::Files);
        // With no files the Add step is skipped, which only a zip archive allows, as Next on the
        // files page is off for type 0 until a file is added.
        if (!files.isEmpty()) {
            chooser.files.append(files);
            click(w->addButton());
        }
        click(w->nextButton());
        ASSERT_EQ(w->page(), TArchiveWizard::Finished);
        click(w->finishButton());
    }

    QPointer<TArchiveForm> windowFor(const QString &path) const
    {
        // A guarded pointer, so a caller can check afterwards whether the window was deleted.
        QMdiSubWindow *child = form->findChildForPath(path);
        return child ? qobject_cast<TArchiveForm *>(child->widget()) : nullptr;
    }

    void closeWindow(const QString &path)
    {
        QPointer<TArchiveForm> w = windowFor(path);
        ASSERT_TRUE(w);
        // Closing the sub-window saves and tears down the archive window; settle runs the pending
        // events, after which the guarded pointer must be null.
        w->subWindow()->close();
        settle();
        EXPECT_FALSE(w);
    }

    // tmp receives the program's temporary files through TMPDIR, work holds the test's sources and
    // archives.
    QTemporaryDir tmp, work;
    // Collects the ids of the program's numbered messages, separately from the box texts in the
    // base's log.
    test::MessageRecorder messages;
    Chooser chooser;
};

// ---- paging --------------------------------------------------------------------------

struct PagePath
{
    // Readable label of the case; test names are built from type and keyBefore instead.
    const char *what;
    int type;
    // When true, a key is set on the form before the wizard opens, so the key page's Next is on at
    // once.
    bool keyBefore;
    // For the zip path page 3 is missing, the page that only the encrypted type visits.
    QList<int> forward;   // pages reached by Next from Welcome
};

class ArchiveWizardPaging : public ArchiveWizardTest, public ::testing::WithParamInterface<PagePath>
{
};

TEST_P(ArchiveWizardPaging, NextAndBackVisitThePagesOfTheType)
{
    // Walks forward with Next, satisfying each page's condition, then walks back with Back and
    // expects the same pages in the same order.
    const PagePath p = GetParam();
    if (p.keyBefore)
        form->setKey(SecretBytes(bytes(kKey), std::size_t(kKey.size())));
    const QString file = makeFile(QStringLiteral("a.txt"), "a");
    TArchiveWizard w(form.get());
    w.show();
    EXPECT_FALSE(w.backButton()->isEnabled());
    EXPECT_TRUE(w.nextButton()->isEnabled());
    EXPECT_FALSE(w.finishButton()->isEnabled());
    w.setType(p.type);
    QList<int> visited{w.page()};
    // One name and one file list are queued up front; only the pages that need them take them.
    chooser.names.append(dir(QStringLiteral("archive")));
    chooser.files.append({file});
    while (w.page() != TArchiveWizard::Finished) {
        if (w.page() == TArchiveWizard::FileName) {
            EXPECT_FALSE(w.nextButton()->isEnabled());
            click(w.browseButton());
        }
        if (w.page() == TArchiveWizard::KeyPage) {
            // Next on the key page is on only when a key already existed; otherwise the key dialog
            // is answered with the same text typed twice and OK.
            EXPECT_EQ(w.nextButton()->isEnabled(), p.keyBefore);
            if (!p.keyBefore) {
                onModal<TKeyForm>([](TKeyForm *f) {
                    QTest::keyClicks(f->findChild<QLineEdit *>(QStringLiteral("Keyboard1")), QStringLiteral("abcde"));
                    QTest::keyClicks(f->findChild<QLineEdit *>(QStringLiteral("Keyboard2")), QStringLiteral("abcde"));
                    QTest::mouseClick(f->okButton(), Qt::LeftButton);
                });
                click(w.keyWizardButton());
            }
        }
        // For a zip archive the files page is left empty, which shows that Next is on there
        // without files.
        if (w.page() == TArchiveWizard::Files && p.type == 0) {
            EXPECT_FALSE(w.nextButton()->isEnabled());
            click(w.addButton());
        }
        click(w.nextButton());
        visited.append(w.page());
        // A wizard that never reaches Finished would loop forever; no path has more than six
        // pages, so seven stops the loop.
        ASSERT_LE(visited.size(), 7);
    }
    EXPECT_EQ(visited, p.forward);
    EXPECT_FALSE(w.nextButton()->isEnabled());
    EXPECT_TRUE(w.finishButton()->isEnabled());
    // The chosen name "archive" has no extension, so the wizard adds the one of the type.
    EXPECT_EQ(w.archiveName(), dir(p.type == 0 ? QStringLiteral("archive.kzd") : QStringLiteral("archive.zip")));

    QList<int> back{w.page()};
    while (w.backButton()->isEnabled()) {
        click(w.backButton());
        // Prepending while going back rebuilds the list in forward order, so it can be compared
        // with the forward path directly.
        back.prepend(w.page());
    }
    EXPECT_EQ(back, p.forward);
    EXPECT_EQ(w.page(), TArchiveWizard::Welcome);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ArchiveWizardPaging,
    ::testing::Values(PagePath{"encrypted", 0, false, {0, 1, 2, 3, 4, 5}},
                      PagePath{"encrypted, key set before", 0, true, {0, 1, 2, 3, 4, 5}},
                      PagePath{"zip", 1, false, {0, 1, 2, 4, 5}}),
    [](const auto &info) { return std::string(info.param.type == 0 ? "Encrypted" : "Zip") + (info.param.keyBefore ? "KeyBefore" : ""); });

TEST_F(ArchiveWizardTest, ChangingTheTypeAfterANameWasChosenDiscardsTheName)
{
    TArchiveWizard w(form.get());
    w.show();
    click(w.nextButton());
    click(w.nextButton());
    chooser.names.append(dir(QStringLiteral("x.kzd")));
    click(w.browseButton());
    EXPECT_TRUE(w.nextButton()->isEnabled());
    click(w.backButton());
    w.setType(1);
    click(w.nextButton());
    EXPECT_EQ(w.page(), TArchiveWizard::FileName);
    EXPECT_EQ(w.archiveName(), QString());
    EXPECT_FALSE(w.nextButton()->isEnabled());
}

TEST_F(ArchiveWizardTest, CancellingTheKeyDialogLeavesNextOffEvenWithAKeyBefore)
{
    form->setKey(SecretBytes(bytes(kKey), std::size_t(kKey.size())));
    TArchiveWizard w(form.get());
    w.show();
    click(w.nextButton());
    click(w.nextButton());
    chooser.names.append(dir(QStringLiteral("x")));
    click(w.browseButton());
    click(w.nextButton());
    ASSERT_EQ(w.page(), TArchiveWizard::KeyPage);
    EXPECT_TRUE(w.nextButton()->isEnabled());
    onModal<TKeyForm>([](TKeyForm *f) {
        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("CancelButton")), Qt::LeftButton);
    });
    click(w.keyWizardButton());
    EXPECT_EQ(form->KeyLength(), 0);
    EXPECT_FALSE(w.nextButton()->isEnabled());
}

TEST_F(ArchiveWizardTest, CancelAndEscapeEndWithCancelAndTheCloseSound)
{
    for (bool escape : {false, true}) {
        TArchiveWizard w(form.get());
        onModal<TArchiveWizard>([escape](TArchiveWizard *d) {
            if (escape)
                QTest::keyClick(d, Qt::Key_Escape);
            else
                QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
        });
        EXPECT_EQ(w.exec(), mrCancel);
    }
    const QStringList sounds = log.events(QStringLiteral("sound"));
    EXPECT_EQ(sounds.count(QStringLiteral("Whoosh")), 2);
    EXPECT_EQ(sounds.count(QStringLiteral("Close")), 2);
}

TEST_F(ArchiveWizardTest, EveryPageShowsWholeAndEnterPressesTheFocusedButton)
{
    // A long name: the label elides it, the whole name is kept and offered as tooltip.
    const QString name = dir(QString(120, QLatin1Char('n')) + QStringLiteral(".kzd"));
    const QString a = makeFile(QStringLiteral("a.txt"), "alpha");
    form->setKey(SecretBytes(bytes(kKey), std::size_t(kKey.size())));
    TArchiveWizard w(form.get());
    w.show();
    settle();
    const QSize size = w.size();
    auto *pages = w.findChild<QStackedWidget *>(QStringLiteral("Notebook1"));
    ASSERT_TRUE(pages);
    // The pages' texts name Next, Finish and the page's own buttons, all of them here.
    EXPECT_EQ(test::missingNamedButtons(&w), "");
    // Run after every page change: no control on the current page or in the wizard is clipped, and
    // the wizard keeps the size it had at first.
    const auto whole = [&] {
        settle();
        EXPECT_EQ(test::clippedControls(pages->currentWidget()), "") << w.page();
        EXPECT_EQ(test::clippedControls(&w), "") << w.page();
        EXPECT_EQ(w.size(), size) << w.page();
    };
    whole();
    // Tab goes from a page's controls to Back, Next and Finish before Cancel.
    EXPECT_EQ(test::tabOrder(w.findChild<QWidget *>(QStringLiteral("ListBox")),
                             {w.cancelButton(), w.backButton(), w.nextButton(), w.finishButton()}),
              (QStringList{"BackButton", "NextButton", "FinishButton", "CancelButton"}));
    // Enter on a focused Back turns back, not forward.
    click(w.nextButton());
    whole();
    // Return on a focused Back must go back to Welcome, not act as a default Next.
    QTest::keyClick(w.backButton(), Qt::Key_Return);
    EXPECT_EQ(w.page(), TArchiveWizard::Welcome);
    click(w.nextButton());
    click(w.nextButton());
    // The name goes in without extension changes, since it already ends in .kzd.
    chooser.names.append(name);
    click(w.browseButton());
    whole();
    auto *label = qobject_cast<PathLabel *>(w.findChild<QLabel *>(QStringLiteral("ArchiveName")));
    ASSERT_TRUE(label);
    EXPECT_EQ(w.archiveName(), name);
    EXPECT_LE(w.width(), 640);
    EXPECT_NE(label->shownText(), name);
    EXPECT_TRUE(label->shownText().endsWith(QStringLiteral("nnn.kzd")));
    // The key was set before, so the key page's Next is on without the key dialog.
    click(w.nextButton());
    whole();
    click(w.nextButton());
    chooser.files.append({a});
    click(w.addButton());
    whole();
    click(w.nextButton());
    whole();
    ASSERT_EQ(w.page(), TArchiveWizard::Finished);
    // On the last page the focus sits on Finish, so a plain Return finishes the wizard.
    EXPECT_EQ(w.focusWidget(), w.finishButton());
    // The log is cleared so only the sound of finishing is checked: exactly one Close.
    log.clear();
    QTest::keyClick(w.finishButton(), Qt::Key_Return);
    EXPECT_EQ(w.result(), mrOk);
    EXPECT_EQ(log.events(QStringLiteral("sound")), QStringList{QStringLiteral("Close")});
    EXPECT_EQ(w.archiveName(), name);
}

// ---- the archive name --------------------------------------------------------------

struct BrowseCase
{
    int type;
    // Written as a relative path; "d.x/a" checks that a dot in a folder name is not taken as an
    // extension.
    const char *chosen;     // relative to the work folder; empty = cancelled
    // The name the wizard must hold afterwards, relative to the work folder.
    const char *expected;   // the name taken; empty = the earlier name stays
    bool message;           // 1175 shown
};

// Each case picks a first name, then a second one, and checks which name the wizard keeps.
class ArchiveWizardBrowse : public ArchiveWizardTest, public ::testing::WithParamInterface<BrowseCase>
{
};

TEST_P(ArchiveWizardBrowse, TheNameGetsItsExtensionOrIsRefused)
{
    const BrowseCase c = GetParam();
    TArchiveWizard w(form.get());
    w.show();
    w.setType(c.type);
    click(w.nextButton());
    click(w.nextButton());
    // A valid first name, so that a refused or cancelled second choice can be seen to leave it in
    // place.
    const QString earlier = dir(c.type == 0 ? QStringLiteral("earlier.kzd") : QStringLiteral("earlier.zip"));
    chooser.names.append(earlier);
    click(w.browseButton());
    ASSERT_EQ(w.archiveName(), earlier);
    messages.clear();
    chooser.names.append(*c.chosen ? dir(QString::fromUtf8(c.chosen)) : QString());
    click(w.browseButton());
    // The extension check ignores case and keeps the name as typed ("a.KZD", "A.Kzd"); a wrong or
    // longer extension ("a.zip", "a.kzdx") is refused with message 1175 and the earlier name
    // stays.
    EXPECT_EQ(w.archiveName(), *c.expected ? dir(QString::fromUtf8(c.expected)) : earlier);
    EXPECT_EQ(messages.ids(), c.message ? std::vector<int>{1175} : std::vector<int>{});
    // The second dialog starts in the folder of the name chosen the first time.
    ASSERT_EQ(chooser.nameFolders.size(), 2);
    // The first Save dialog opens in the home folder, the second in the folder of the name taken
    // by the first.
    EXPECT_EQ(chooser.nameFolders[0], QDir::homePath());
    EXPECT_EQ(chooser.nameFolders[1], work.path());
    EXPECT_TRUE(chooser.nameFilters[1].contains(c.type == 0 ? QStringLiteral("*.kzd") : QStringLiteral("*.zip")));
}

// An empty chosen name is the cancelled dialog: no message and the earlier name stays.
INSTANTIATE_TEST_SUITE_P(Names, ArchiveWizardBrowse,
                         ::testing::Values(BrowseCase{0, "a", "a.kzd", false}, BrowseCase{0, "a.kzd", "a.kzd", false},
                                           BrowseCase{0, "a.KZD", "a.KZD", false},
                                           BrowseCase{0, "A.Kzd", "A.Kzd", false}, BrowseCase{0, "a.zip", "", true},
                                           BrowseCase{0, "a.kzdx", "", true}, BrowseCase{1, "B.ZIP", "B.ZIP", false},
                                           BrowseCase{1, "b.KZD", "", true},
                                           BrowseCase{0, "d.x/a", "d.x/a.kzd", false},
                                           BrowseCase{1, "b", "b.zip", false}, BrowseCase{1, "b.zip", "b.zip", false},
                                           BrowseCase{1, "b.kzd", "", true}, BrowseCase{0, "", "", false}));

// ---- the file list -------------------------------------------------------------------

TEST_F(ArchiveWizardTest, AddTakesExistingFilesOnceAndRefusesASecondFileOfTheSameName)
{
    const QString a = makeFile(QStringLiteral("one/a.txt"), "a");
    const QString b = makeFile(QStringLiteral("one/b.txt"), "b");
    const QString otherA = makeFile(QStringLiteral("two/a.txt"), "other a");
    const QString upperA = makeFile(QStringLiteral("one/A.txt"), "upper a");
    // A symbolic link to one/a.txt, so the same file can be offered under a second path.
    ASSERT_EQ(::symlink(QFile::encodeName(a).constData(), QFile::encodeName(dir(QStringLiteral("link.txt"))).constData()), 0);

    TArchiveWizard w(form.get());
    w.show();
    w.setType(1);
    EXPECT_FALSE(w.removeButton()->isEnabled());
    // One list mixes valid files with a folder, a missing file, a repeat of a, a path with "/../"
    // leading to a, the link to a, and a second file named a.txt in another folder.
    chooser.files.append({b, a, dir(QStringLiteral("one")), dir(QStringLiteral("missing.txt")), a,
                          dir(QStringLiteral("one/../one/a.txt")), dir(QStringLiteral("link.txt")), upperA, otherA});
    click(w.addButton());
    // Linux names are case-sensitive: "A.txt" is a file of its own.
    EXPECT_EQ(w.files(), (QStringList{upperA, a, b}));
    // After an Add the first row is selected, which turns on Remove.
    EXPECT_EQ(w.listBox()->currentRow(), 0);
    EXPECT_TRUE(w.removeButton()->isEnabled());
    // The second "a.txt" would replace the first inside the archive: refused aloud.
    const QStringList boxes = log.events(QStringLiteral("box"));
    ASSERT_EQ(boxes.size(), 1);
    // Of all the dropped paths only the same-named file from "two" is reported, and its path is in
    // the box.
    EXPECT_TRUE(boxes[0].contains(otherA));

    // The first Add started at home, the second in the folder of the first file chosen.
    chooser.files.append(QStringList());
    click(w.addButton());
    EXPECT_EQ(chooser.fileFolders, (QStringList{QDir::homePath(), dir(QStringLiteral("one"))}));
}

TEST_F(ArchiveWizardTest, RemoveAsksAndAnyAnswerSelectsTheFirstEntry)
{
    const QString a = makeFile(QStringLiteral("a.txt"), "a");
    const QString b = makeFile(QStringLiteral("b.txt"), "b");
    TArchiveWizard w(form.get());
    w.show();
    chooser.files.append({a, b});
    click(w.addButton());
    w.listBox()->setCurrentRow(1);
    setNextBoxAnswer(QMessageBox::No);
    click(w.removeButton());
    EXPECT_EQ(w.files(), (QStringList{a, b}));
    EXPECT_EQ(w.listBox()->currentRow(), 0);
    // The box names the entry that was selected, here b at row 1, not the row 0 selected
    // afterwards.
    EXPECT_EQ(log.events(QStringLiteral("box")).value(0),
              QStringLiteral("Are you sure you want to remove ") + b + QStringLiteral(" from the list?"));

    w.listBox()->setCurrentRow(1);
    setNextBoxAnswer(QMessageBox::Yes);
    click(w.removeButton());
    EXPECT_EQ(w.files(), QStringList{a});
    // After b is gone, row 0 is a; removing it empties the list, and both the button and the
    // pop-up item go off.
    setNextBoxAnswer(QMessageBox::Yes);
    click(w.removeButton());
    EXPECT_TRUE(w.files().isEmpty());
    EXPECT_FALSE(w.removeButton()->isEnabled());
    EXPECT_FALSE(w.removeItem()->isEnabled());
}

TEST_F(ArchiveWizardTest, DroppedFilesAreAddedFoldersAreNot)
{
    const QString a = makeFile(QStringLiteral("a.txt"), "a");
    TArchiveWizard w(form.get());
    w.show();
    click(w.nextButton());
    click(w.nextButton());
    chooser.names.append(dir(QStringLiteral("x.kzd")));
    click(w.browseButton());
    form->setKey(SecretBytes(bytes(kKey), std::size_t(kKey.size())));
    click(w.nextButton());
    click(w.nextButton());
    ASSERT_EQ(w.page(), TArchiveWizard::Files);
    EXPECT_FALSE(w.nextButton()->isEnabled());
    // A dropped folder is ignored, and the files page's Next stays off for the encrypted type.
    w.dropFile()->DropFiles({work.path()});
    settle();
    EXPECT_TRUE(w.files().isEmpty());
    EXPECT_FALSE(w.nextButton()->isEnabled());
    w.dropFile()->DropFiles({a});
    settle();
    EXPECT_EQ(w.files(), QStringList{a});
    EXPECT_TRUE(w.nextButton()->isEnabled());
    EXPECT_TRUE(w.removeButton()->isEnabled());
    // The pop-up menu item's state is set when the menu is shown, so it is checked only after this
    // call.
    w.PopUpDisplay();
    EXPECT_TRUE(w.removeItem()->isEnabled());
}

// ---- the opener ----------------------------------------------------------------------

TEST_F(ArchiveWizardTest, FinishCreatesAnEncryptedArchiveHoldingTheChosenFiles)
{
    const QString a = makeFile(QStringLiteral("src/a.txt"), "alpha");
    // 70000 bytes of 0x7f make a second, larger entry next to the short text.
    const QString b = makeFile(QStringLiteral("src/b.bin"), QByteArray(70000, '\x7f'));
    const QString kzd = dir(QStringLiteral("New.kzd"));
    form->setKey(SecretBytes(bytes(kKey), std::size_t(kKey.size())));
    // The name is given without extension; the wizard makes it New.kzd, which is the path of the
    // window looked up afterwards.
    onModal<TArchiveWizard>([&](TArchiveWizard *w) { fillWizard(w, 0, dir(QStringLiteral("New")), {a, b}); });
    int writes = 0;
    // The zip engine is wrapped so that every call is counted before it is passed on; the engine
    // is restored right after the command.
    setZipEngine({[&](ZIPCMDSTRUCT *c) {
                      ++writes;
                      return dzip(c);
                  },
                  {}});
    form->FileArchiveWizard();
    settle();
    setZipEngine({});
    EXPECT_EQ(writes, 1);   // the chosen files go in with one change
    QPointer<TArchiveForm> window = windowFor(kzd);
    ASSERT_TRUE(window && window->isOpen());
    EXPECT_EQ(window->ListView->topLevelItemCount(), 2);
    // A new archive announces success with a box.
    EXPECT_TRUE(log.events(QStringLiteral("box")).contains(QStringLiteral("Operation completed.")));
    closeWindow(kzd);

    const QString zip = tmp.path() + QStringLiteral("/read.zip");
    // The container is decrypted with the same five-byte key into a plain zip in the temporary
    // folder.
    ASSERT_TRUE(DecryptContainerToFile(kzd, zip, bytes(kKey), int(kKey.size())));
    const Entries e = readZip(zip, true);
    // Entries are stored under their bare file names, without the "src" folder.
    EXPECT_EQ(e, (Entries{{QStringLiteral("a.txt"), "alpha"}, {QStringLiteral("b.bin"), QByteArray(70000, '\x7f')}}));
    // The entries are protected with the archive password, readable by Info-ZIP.
    if (!QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty()) {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), QStringLiteral("-P"), settings().ZipPassword, zip,
                                              QStringLiteral("a.txt")});
        ASSERT_TRUE(unzip.waitForFinished());
        EXPECT_EQ(unzip.readAllStandardOutput(), QByteArray("alpha"));
    }
    QFile::remove(zip);
    // Adding to the archive leaves the source files in place.
    EXPECT_TRUE(QFile::exists(a) && QFile::exists(b));
}

TEST_F(ArchiveWizardTest, TheArchiveItselfIsNeverOnItsOwnListSoDeleteAfterUseCannotWipeIt)
{
    // An existing zip archive with one entry, to which the user adds more files, among
    // them, by mistake, the archive's own file; the originals are deleted after use.
    const QString a = makeFile(QStringLiteral("a.txt"), "alpha");
    const QString old = makeFile(QStringLiteral("old.txt"), "old entry");
    const QString zip = dir(QStringLiteral("own.zip"));
    // An existing zip holding old.txt, added without a password.
    ASSERT_TRUE(AddToZip(zip, old, false));
    // With delete after use on, an archive that listed itself would delete its own file after the
    // add.
    settings().DeleteAfterUse = true;
    for (bool nameFirst : {true, false}) {
        SCOPED_TRACE(nameFirst ? "archive chosen, then listed" : "listed, then chosen as the archive");
        TArchiveWizard w(form.get());
        w.show();
        w.setType(1);
        click(w.nextButton());
        click(w.nextButton());
        // Archive named first: the archive's own file in the Add list is dropped and only a is
        // listed.
        if (nameFirst) {
            chooser.names.append(zip);
            click(w.browseButton());
            click(w.nextButton());
            chooser.files.append({zip, a});
            click(w.addButton());
            EXPECT_EQ(w.files(), QStringList{a});
            EXPECT_EQ(w.archiveName(), zip);
        } else {
            chooser.names.append(dir(QStringLiteral("first.zip")));
            click(w.browseButton());
            click(w.nextButton());
            chooser.files.append({zip, a});
            click(w.addButton());
            ASSERT_EQ(w.files().size(), 2);
            click(w.backButton());
            chooser.names.append(zip);
            click(w.browseButton());
            EXPECT_EQ(w.archiveName(), dir(QStringLiteral("first.zip")));
        }
        // Either order shows exactly one box, and the log is cleared for the next round.
        EXPECT_EQ(log.events(QStringLiteral("box")).size(), 1);
        log.clear();
    }
    // Through the real command: the archive keeps its entry and gains the other file.
    onModal<TArchiveWizard>([&](TArchiveWizard *w) {
        w->setType(1);
        click(w->nextButton());
        click(w->nextButton());
        chooser.names.append(zip);
        click(w->browseButton());
        click(w->nextButton());
        chooser.files.append({zip, a});
        click(w->addButton());
        click(w->nextButton());
        click(w->finishButton());
    });
    form->FileArchiveWizard();
    settle();
    closeWindow(zip);
    ASSERT_TRUE(QFile::exists(zip));
    // The add keeps the old entry and gains a.txt, even though the archive's file was offered to
    // the list.
    EXPECT_EQ(readZip(zip, false), (Entries{{QStringLiteral("a.txt"), "alpha"}, {QStringLiteral("old.txt"), "old entry"}}));
}

TEST_F(ArchiveWizardTest, FinishWithAZipArchiveAndAFileGoneMeanwhileAddsTheOthers)
{
    const QString a = makeFile(QStringLiteral("src/a.txt"), "alpha");
    const QString gone = makeFile(QStringLiteral("src/gone.txt"), "gone");
    const QString zip = dir(QStringLiteral("plain.zip"));
    onModal<TArchiveWizard>([&](TArchiveWizard *w) {
        w->setType(1);
        // The files are queued before the wizard pages are walked; the Add on the files page takes
        // them.
        chooser.files.append({a, gone});
        click(w->nextButton());
        click(w->nextButton());
        chooser.names.append(zip);
        click(w->browseButton());
        click(w->nextButton());
        click(w->addButton());
        // The file disappears after it was listed but before Finish, so the add meets a missing
        // source.
        QFile::remove(gone);
        click(w->nextButton());
        click(w->finishButton());
    });
    form->FileArchiveWizard();
    settle();
    ASSERT_TRUE(windowFor(zip));
    closeWindow(zip);
    EXPECT_EQ(readZip(zip, false), (Entries{{QStringLiteral("a.txt"), "alpha"}}));
    // The missing file is skipped without a numbered message; only a ends up in the archive.
    EXPECT_TRUE(messages.ids().empty());
}

// A zip archive may be finished without files: its window opens on an empty list, and
// nothing is written before the first add.
TEST_F(ArchiveWizardTest, FinishWithANewZipArchiveAndNoFilesOpensItEmpty)
{
    const QString zip = dir(QStringLiteral("empty.zip"));
    onModal<TArchiveWizard>([&](TArchiveWizard *w) { fillWizard(w, 1, zip, {}); });
    form->FileArchiveWizard();
    settle();
    QPointer<TArchiveForm> window = windowFor(zip);
    ASSERT_TRUE(window && window->isOpen());
    EXPECT_EQ(window->ListView->topLevelItemCount(), 0);
    EXPECT_TRUE(messages.ids().empty());
    EXPECT_TRUE(log.events(QStringLiteral("box")).contains(QStringLiteral("Operation completed.")));
    closeWindow(zip);
    // No zip file was ever written, so after closing the empty window none exists.
    EXPECT_FALSE(QFile::exists(zip));
}

TEST_F(ArchiveWizardTest, FinishOnAnOpenArchiveBringsItsWindowAndAddsWithoutANotice)
{
    const QString zip = dir(QStringLiteral("open.zip"));
    // OpenArchiveWindow takes the path through a non-const reference, so a local copy is passed.
    QString text = zip;
    QPointer<TArchiveForm> window = form->OpenArchiveWindow(text, false);
    settle();
    ASSERT_TRUE(window && window->isOpen());
    const QString a = makeFile(QStringLiteral("a.txt"), "alpha");
    onModal<TArchiveWizard>([&](TArchiveWizard *w) { fillWizard(w, 1, zip, {a}); });
    log.clear();
    form->FileArchiveWizard();
    settle();
    // The existing window is reused: its list gains the entry and no second sub-window opens.
    EXPECT_EQ(window->ListView->topLevelItemCount(), 1);
    EXPECT_EQ(form->mdiArea()->subWindowList().size(), 1);
    // Adding into an archive that was already open shows no success box.
    EXPECT_FALSE(log.events(QStringLiteral("box")).contains(QStringLiteral("Operation completed.")));
}

TEST_F(ArchiveWizardTest, AWrongKeyClosesTheNewWindowAddsNothingAndStillNotifies)
{
    const QString kzd = dir(QStringLiteral("locked.kzd"));
    {
        // A password-protected zip is encrypted with kKey into the container, then the plain zip
        // is removed.
        const QString zip = tmp.path() + QStringLiteral("/make.zip");
        ASSERT_TRUE(AddToZip(zip, makeFile(QStringLiteral("inside.txt"), "inside"), true));
        ASSERT_TRUE(EncryptFileToContainer(zip, kzd, bytes(kKey), int(kKey.size())));
        QFile::remove(zip);
    }
    const QByteArray before = test::readAll(kzd);
    const QString a = makeFile(QStringLiteral("a.txt"), "alpha");
    // A key of the same length as kKey but different bytes, so only the bytes are wrong.
    const QByteArray wrong = "vwxyz";
    form->setKey(SecretBytes(bytes(wrong), std::size_t(wrong.size())));
    onModal<TArchiveWizard>([&](TArchiveWizard *w) { fillWizard(w, 0, kzd, {a}); });
    form->FileArchiveWizard();
    settle();
    // The new window is closed again, the container is byte for byte unchanged, message 1160 is
    // shown, and the success box still appears.
    EXPECT_FALSE(windowFor(kzd));
    EXPECT_EQ(test::readAll(kzd), before);
    EXPECT_EQ(messages.ids(), std::vector<int>{1160});
    EXPECT_TRUE(log.events(QStringLiteral("box")).contains(QStringLiteral("Operation completed.")));
    EXPECT_TRUE(QFile::exists(a));
}

TEST_F(ArchiveWizardTest, CancelOpensNothing)
{
    // Cancelling the wizard leaves the main form with no sub-window and no success box.
    onModal<TArchiveWizard>([](TArchiveWizard *w) { QTest::mouseClick(w->cancelButton(), Qt::LeftButton); });
    form->FileArchiveWizard();
    settle();
    EXPECT_TRUE(form->mdiArea()->subWindowList().isEmpty());
    EXPECT_FALSE(log.events(QStringLiteral("box")).contains(QStringLiteral("Operation completed.")));
}

// ---- properties ----------------------------------------------------------------------

class PropertiesTest : public ArchiveWizardTest
{
public:
    // Every value in the properties dialog starts with these eight spaces.
    const QString pad = QString(8, QLatin1Char(' '));

    QPointer<TArchiveForm> openArchive(const QString &path, bool encrypted)
    {
        QString text = path;
        // Encrypted archives need a key on the form before they can be opened.
        if (encrypted)
            form->setKey(SecretBytes(bytes(kKey), std::size_t(kKey.size())));
        QPointer<TArchiveForm> w = form->OpenArchiveWindow(text, encrypted);
        settle();
        return w;
    }
};

TEST_F(PropertiesTest, ShowsTheArchiveAsItIsNow)
{
    struct Row
    {
        const char *what;
        QString path;
        bool encrypted;
        int files;
    };
    const QString kzd = dir(QStringLiteral("p.kzd"));
    const QString zip = dir(QStringLiteral("p.zip"));
    for (const Row &r : {Row{"new kzd", kzd, true, 0}, Row{"kzd after adds", kzd, true, 2},
                         Row{"zip not yet written", zip, false, 0}, Row{"zip after an add", zip, false, 1}}) {
        SCOPED_TRACE(r.what);
        // The second kzd row reuses the window of the first row, so files are added to the same
        // archive.
        QPointer<TArchiveForm> w = r.encrypted && r.files ? windowFor(kzd) : nullptr;
        if (!w)
            w = openArchive(r.path, r.encrypted);
        ASSERT_TRUE(w && w->isOpen());
        // Adds files from the current count up to the row's count, sized 1000 × (i + 1): f0.txt
        // has 1000 bytes, f1.txt 2000.
        for (int i = w->ListView->topLevelItemCount(); i < r.files; ++i)
            ASSERT_TRUE(w->AddSingleFile(makeFile(QStringLiteral("f%1.txt").arg(i), QByteArray(1000 * (i + 1), 'x')),
                                         false));
        w->Relist();
        TPropertiesForm p(w, w->OriginalPath(), w->WorkingPath(), w->Encrypted(), w->KeyLength());
        EXPECT_EQ(p.nameText(), pad + r.path);
        const bool present = QFile::exists(w->WorkingPath());
        // The working file of an encrypted archive exists from the start, a zip's only after its
        // first add; a missing file shows "n/a" for size and count.
        EXPECT_EQ(present, r.encrypted || r.files > 0);
        if (present) {
            EXPECT_EQ(p.sizeText(), pad + QString::number(QFileInfo(w->WorkingPath()).size()) + QStringLiteral(" bytes"));
            EXPECT_EQ(p.fileCountText(), pad + QString::number(r.files));
        } else {
            EXPECT_EQ(p.sizeText(), pad + QStringLiteral("n/a"));
            EXPECT_EQ(p.fileCountText(), pad + QStringLiteral("n/a"));
        }
        // The five-byte key shows as 40 bits.
        EXPECT_EQ(p.keySizeText(),
                  pad + (r.encrypted ? QStringLiteral("40 bits (rounded up for display purposes only)")
                                     : QStringLiteral("n/a")));
    }
}

TEST_F(PropertiesTest, EveryValueShowsWholeALongNameElided)
{
    // 150 letters plus the extension force the name label to elide, with the end of the name kept
    // visible.
    const QString kzd = dir(QString(150, QLatin1Char('q')) + QStringLiteral(".kzd"));
    QPointer<TArchiveForm> w = openArchive(kzd, true);
    ASSERT_TRUE(w && w->isOpen());
    TPropertiesForm p(w, w->OriginalPath(), w->WorkingPath(), w->Encrypted(), w->KeyLength());
    p.show();
    settle();
    EXPECT_EQ(test::clippedControls(&p), "");
    EXPECT_EQ(test::clippedControls(p.findChild<QWidget *>(QStringLiteral("ButtonPanel"))), "");
    EXPECT_EQ(p.nameText(), pad + kzd);
    EXPECT_LE(p.width(), 640);
    auto *name = qobject_cast<PathLabel *>(p.findChild<QLabel *>(QStringLiteral("Name")));
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->shownText().endsWith(QStringLiteral("qqq.kzd")));
}

TEST_F(PropertiesTest, AWorkingZipOfMoreThanFourGibibytesShowsItsWholeSize)
{
    QPointer<TArchiveForm> w = openArchive(dir(QStringLiteral("big.kzd")), true);
    ASSERT_TRUE(w && w->isOpen());
    const QString sparse = dir(QStringLiteral("sparse.zip"));
    QFile f(sparse);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 2^32 + 123 bytes, i.e. 4294967296 + 123 = 4294967419; resize makes a sparse file, so little
    // disk space is used.
    const qint64 size = (qint64(1) << 32) + 123;
    ASSERT_TRUE(f.resize(size));
    f.close();
    // The sparse file is passed directly as the working path, with a key length of 7, shown as 56
    // bits (7 × 8).
    TPropertiesForm p(w, w->OriginalPath(), sparse, true, 7);
    EXPECT_EQ(p.sizeText(), pad + QStringLiteral("4294967419 bytes"));
    EXPECT_EQ(p.keySizeText(), pad + QStringLiteral("56 bits (rounded up for display purposes only)"));
}

TEST_F(PropertiesTest, EnterEscapeAndTheButtonCloseItWithAClick)
{
    QPointer<TArchiveForm> w = openArchive(dir(QStringLiteral("c.zip")), false);
    ASSERT_TRUE(w);
    // Closes the dialog three ways in turn: its button, Return and Escape; each must play two
    // Click sounds and leave no modal widget.
    for (int how = 0; how < 3; ++how) {
        log.clear();
        onModal<TPropertiesForm>([how](TPropertiesForm *p) {
            if (how == 0)
                QTest::mouseClick(p->closeButton(), Qt::LeftButton);
            else
                QTest::keyClick(p, how == 1 ? Qt::Key_Return : Qt::Key_Escape);
        });
        w->PropertiesClicked();
        EXPECT_EQ(log.events(QStringLiteral("sound")).count(QStringLiteral("Click")), 2) << how;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    // The archive window's menu and pop-up carry the command.
    const auto named = [](QMenu *menu, const QString &name) {
        for (QAction *a : menu->actions())
            if (a->objectName() == name)
                return a;
        return static_cast<QAction *>(nullptr);
    };
    QAction *item = named(w->archiveMenu(), QStringLiteral("Properties1"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(), QStringLiteral("&Properties..."));
    ASSERT_TRUE(named(w->popupMenu(), QStringLiteral("Properties2")));
    log.clear();
    onModal<TPropertiesForm>([](TPropertiesForm *p) { QTest::keyClick(p, Qt::Key_Escape); });
    // Triggering the menu action opens the same dialog as the command, with the same two clicks.
    item->trigger();
    EXPECT_EQ(log.events(QStringLiteral("sound")).count(QStringLiteral("Click")), 2);
}

TEST_F(ArchiveWizardTest, AnArchiveInAMissingFolderFailsAtCloseAndLosesNoFile)
{
    const QString a = makeFile(QStringLiteral("a.txt"), "alpha");
    // The "missing" folder is never created, so writing the archive there cannot succeed.
    const QString kzd = dir(QStringLiteral("missing/x.kzd"));
    form->setKey(SecretBytes(bytes(kKey), std::size_t(kKey.size())));
    onModal<TArchiveWizard>([&](TArchiveWizard *w) { fillWizard(w, 0, kzd, {a}); });
    form->FileArchiveWizard();
    settle();
    // Closing the window, if one opened, is what triggers the save that fails.
    if (QPointer<TArchiveForm> w = windowFor(kzd))
        closeWindow(kzd);
    EXPECT_FALSE(QFile::exists(kzd));
    // One box tells the failed save, where the work went and why.
    EXPECT_EQ(messages.ids(), std::vector<int>());
    const QStringList boxes = log.events(QStringLiteral("box")).filter(QStringLiteral("could not be saved"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("No such file or directory")));
    EXPECT_EQ(test::readAll(a), QByteArray("alpha"));
}
