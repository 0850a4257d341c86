/*
 * GUI tests for the wipe dialog (TWipeForm) and the wipe wizard (TWipeWizard), both opened from a
 * fresh TMainForm that SetUp builds for each test. Files reach the windows in three ways: the
 * QueuedChooser seam, simulated desktop drops, or direct DropFiles calls. Message boxes never
 * block, because each expected answer is queued with setNextBoxAnswer before the action that shows
 * the box, in the order the boxes appear. Results are read from the file system and from the
 * captured event log ("box", "sound", "wipe-dialog", "wipe-wizard"). Further tests cover the
 * menus, the shredder thread's start and stop, the layout, and the tab order.
 */
#include "wipe/WipeFormWindow.h"
#include "wipe/WipeWindow.h"

#include "widgets/Dialogs.h"
#include "platform/MessageHook.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "resources/Strings.h"
#include "widgets/DropFile.h"
#include "shell/MainWindow.h"
#include "shell/TipWindow.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/GuiTestSupport.h"
#include "wipe/ShredderThread.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kryzel;
using test::whenModal;

namespace {

// The file chooser seam: hands out queued answers and records the folders it opened in.
struct QueuedChooser : FileChooser
{
    // Each chooser call pops the front list. Once the queue is empty a call returns an empty list,
    // which the tests treat as a cancelled chooser.
    QList<QStringList> answers;
    // The start folder passed to each call, in call order, so a test can check where each chooser
    // opened.
    QStringList folders;
    QStringList openFiles(QWidget *, const QString &, const QString &folder, const QString &, bool multiple) override
    {
        // Every add is expected to use a multi-select chooser. A single-select call fails the
        // running test but is still answered.
        EXPECT_TRUE(multiple);
        folders.append(folder);
        return answers.isEmpty() ? QStringList() : answers.takeFirst();
    }
};

// Uses lstat rather than stat, so a symbolic link counts as present even when its target is gone.
// This lets the tests tell whether the link itself was removed.
bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Drops local files on a widget the way the desktop does.
void dropUrls(QWidget *widget, const QList<QUrl> &urls)
{
    // The events keep only a pointer to this mime data, so it must outlive both sendEvent calls,
    // which deliver synchronously.
    QMimeData mime;
    mime.setUrls(urls);
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    // Enter, then drop, as the desktop sends them, both at the widget's centre.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
    QCoreApplication::processEvents(); // the drop's files are handled once it has returned
}

// Converts the paths as text. A name that is not valid text needs makeNativeFile and fileUrl
// instead.
void dropOn(QWidget *widget, const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls.append(QUrl::fromLocalFile(p));
    dropUrls(widget, urls);
}

// A file named by bytes that are no UTF-8, and the URL the desktop gives for it.
QByteArray makeNativeFile(const QString &folder, const QByteArray &name)
{
    // The name is joined as raw bytes, so it reaches the file system unchanged, with no text
    // conversion that could replace bytes.
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    // Owner-only rights. O_TRUNC makes a repeated call leave exactly the six bytes written below.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "secret", 6), 6);
    ::close(fd);
    return path;
}

QUrl fileUrl(const QByteArray &nativePath)
{
    // Percent-encodes every byte except '/', so the URL carries the name's exact bytes rather than
    // a text form; a byte 0xFF, for example, becomes %FF.
    return QUrl::fromEncoded("file://" + nativePath.toPercentEncoding("/"));
}

// The byte-path twin of exists(), for names a QString cannot carry faithfully.
bool existsNative(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// Fixture shared by every test: a temporary folder for the files, an event-log capture, a test
// home, the queued chooser, and a main form to parent the windows.
class WipeWindowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Box answers and the chooser are process-wide. Clearing them first keeps answers a
        // previous test left unused from reaching this one.
        clearBoxAnswers();
        setFileChooser(&m_chooser);
        ASSERT_TRUE(m_dir.isValid());
        m_form = std::make_unique<TMainForm>();
    }

    void TearDown() override
    {
        // A form that has not run its exit sequence shows a box when closed. The Ok answer is
        // queued first so the close does not wait on it.
        if (m_form && !m_form->exitSequenceDone()) {
            setNextBoxAnswer(QMessageBox::Ok);
            m_form->close();
        }
        // The form goes before the chooser seam is unset, so it is gone before the chooser it
        // points to is cleared.
        m_form.reset();
        TTipForm::closeTip();
        setFileChooser(nullptr);
        clearBoxAnswers();
        setMessageHandler(nullptr);
        // Resets to default settings, so changes to Sound, Passes or Shredder do not carry into
        // the next test.
        settings() = Settings();
    }

    // Writes into the temporary folder and returns the full path. The default content "plain data"
    // is compared byte for byte by one test.
    QString file(const QString &name, const QByteArray &data = "plain data")
    {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        EXPECT_TRUE(test::writeAll(path, data));
        return path;
    }

    QStringList sounds() const { return m_log.events(QStringLiteral("sound")); }

    // Declared first, so it is constructed before and destroyed after the other members.
    test::TestHome m_home;
    test::EventLogCapture m_log;
    // Removed with all its contents when the fixture is destroyed.
    QTemporaryDir m_dir;
    QueuedChooser m_chooser;
    std::unique_ptr<TMainForm> m_form;
};

TEST_F(WipeWindowsTest, DialogAddsExistingFilesOnceEachInTheChoosersOrder)
{
    const QString a = file("a"), b = file("b"), c = file("c"), d = file("d"), e = file("e");
    const QString upper = file("A"); // another file on Linux: letter case counts
    TWipeForm form(m_form.get());
    form.show();
    // With an empty list, only Add is usable.
    EXPECT_FALSE(form.OKButton->isEnabled());
    EXPECT_FALSE(form.RemoveButton->isEnabled());
    EXPECT_FALSE(form.Remove1->isEnabled());
    EXPECT_TRUE(form.AddButton->isEnabled());

    // A folder that is a link to the files' folder: another spelling of the same files.
    const QString alias = m_dir.path() + QStringLiteral("/alias");
    ASSERT_TRUE(QFile::link(m_dir.path(), alias));
    // Three answers for three clicks: two files, an empty list that acts as a cancel, and a mixed
    // batch.
    m_chooser.answers = {{a, b}, {}, {c, alias + QStringLiteral("/a"), d, b, e, upper, m_dir.path()}};
    form.AddButtonClicked();
    EXPECT_EQ(form.entries(), QStringList({a, b}));
    QFile::remove(d); // deleted after it is chosen
    form.AddButtonClicked(); // cancelled
    form.AddButtonClicked();
    // Of c, a again (through the link), d (deleted), b again, e, A and a folder: c, e and A.
    EXPECT_EQ(form.entries(), QStringList({a, b, c, e, upper}));
    // Adding selects the first row.
    EXPECT_EQ(form.ListBox->currentRow(), 0);
    EXPECT_TRUE(form.OKButton->isEnabled());
    EXPECT_TRUE(form.RemoveButton->isEnabled());
    EXPECT_TRUE(form.Remove1->isEnabled());
    // First the home folder; then the first file's folder; after a cancel the home again.
    EXPECT_EQ(m_chooser.folders, QStringList({QDir::homePath(), m_dir.path(), QDir::homePath()}));
    EXPECT_EQ(form.nextAddFolder(), m_dir.path());
}

TEST_F(WipeWindowsTest, DialogTakesDropsAnywhereOnTheWindow)
{
    const QString a = file("a"), b = file("b");
    TWipeForm form(m_form.get());
    form.show();
    // No separate drop target is set, so drops on the form itself must be taken.
    EXPECT_EQ(form.DropFile1->DropTarget(), nullptr);
    // A folder and a repeat of a are dropped along with the files. Only a and b are kept, in drop
    // order, and no sound is played for the rejected items.
    dropOn(&form, {a, m_dir.path(), b, a});
    EXPECT_EQ(form.entries(), QStringList({a, b}));
    EXPECT_TRUE(form.OKButton->isEnabled());
    EXPECT_TRUE(sounds().isEmpty());
}

TEST_F(WipeWindowsTest, RemovingAsksFirstAndTheLastRemovalDisablesTheButtons)
{
    const QString a = file("a"), b = file("b");
    TWipeForm form(m_form.get());
    form.show();
    form.DropFile1->DropFiles({a, b});
    // Row 1 is b, the entry named in the confirmation box.
    form.ListBox->setCurrentRow(1);

    // Answering No keeps the list as it was.
    setNextBoxAnswer(QMessageBox::No);
    form.RemoveButtonClicked();
    EXPECT_EQ(form.entries(), QStringList({a, b}));
    EXPECT_EQ(m_log.events(QStringLiteral("box")).last(),
              QStringLiteral("Are you sure you want to remove %1 from the list?").arg(b));

    setNextBoxAnswer(QMessageBox::Yes);
    form.RemoveButtonClicked();
    EXPECT_EQ(form.entries(), QStringList({a}));
    // After the last row is removed, the selection moves to the row that remains.
    EXPECT_EQ(form.ListBox->currentRow(), 0);
    setNextBoxAnswer(QMessageBox::Yes);
    // The menu action asks for confirmation just as the button does.
    form.Remove1->trigger();
    EXPECT_TRUE(form.entries().isEmpty());
    EXPECT_FALSE(form.OKButton->isEnabled());
    EXPECT_FALSE(form.RemoveButton->isEnabled());
    EXPECT_FALSE(form.Remove1->isEnabled());
    // Removing an entry changes only the list; the files stay on disk.
    EXPECT_TRUE(exists(a));
    EXPECT_TRUE(exists(b));
}

TEST_F(WipeWindowsTest, DialogOkWipesEveryEntryWithProgressAndGoesOnAfterAFailure)
{
    settings().Sound = false;
    // A single pass keeps the wipe short.
    settings().Passes = 1;
    const QString a = file("a"), b = file("b"), c = file("c");
    TWipeForm form(m_form.get());
    form.show();
    form.DropFile1->DropFiles({a, b, c});
    QFile::remove(b); // gone after it was listed

    // While the routine reports the missing file, the window is locked.
    std::vector<int> reported;
    bool lockedWhileWiping = false;
    // The handler is called from inside the running wipe, so the checks made here see the window
    // as it is mid-wipe. A close() that returns false means the close was refused.
    setMessageHandler([&](int id) {
        reported.push_back(id);
        lockedWhileWiping = form.isWiping() && !form.OKButton->isEnabled() && !form.CancelButton->isEnabled()
                         && !form.ListBox->isEnabled() && !form.DropFile1->EnableDrop() && !form.close()
                         && form.isVisible();
    });
    QSignalSpy progress(m_form->progressBar(), &QProgressBar::valueChanged);
    setNextBoxAnswer(QMessageBox::Ok); // the completion notice
    // The click runs the whole wipe before returning, so every expectation below sees the finished
    // state.
    QTest::mouseClick(form.OKButton, Qt::LeftButton);

    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(exists(a));
    EXPECT_FALSE(exists(c));
    EXPECT_EQ(reported, std::vector<int>({msg::FindFile}));
    EXPECT_TRUE(lockedWhileWiping);
    QList<int> values;
    for (const QList<QVariant> &signal : progress)
        values.append(signal.at(0).toInt());
    // With three entries, 33 and 66 match i*100/3 with integer division for i = 1 and 2.
    EXPECT_TRUE(values.contains(33));
    EXPECT_TRUE(values.contains(66));
    // "Shred" plays whatever the Sound setting; then the completion notice.
    EXPECT_EQ(sounds(), QStringList({"Shred"}));
    EXPECT_EQ(m_log.events(QStringLiteral("box")), QStringList({loadString(1505)}));
    // The missing b is not counted: 2 of 3.
    EXPECT_EQ(m_log.events(QStringLiteral("wipe-dialog")), QStringList({"wiped 2 of 3"}));
}

TEST_F(WipeWindowsTest, ALinkToAFileAndTheFileAreTwoEntriesAndBothGo)
{
    // Wiping a link removes only the link, so listing the link must not keep out the
    // file it names: otherwise the file the user chose survives the wipe.
    settings().Sound = false;
    settings().Passes = 1;
    const QString real = file("real", "the secret");
    const QString link = m_dir.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(real, link));
    TWipeForm form(m_form.get());
    form.show();
    // The link is dropped twice and kept once. The real file stays a separate entry even though
    // the link names it.
    form.DropFile1->DropFiles({link, real, link});
    EXPECT_EQ(form.entries(), QStringList({link, real}));

    // Two boxes in order: first the note about the link, then the completion notice.
    setNextBoxAnswer(QMessageBox::Ok); // only the link was removed
    setNextBoxAnswer(QMessageBox::Ok); // the completion notice
    QTest::mouseClick(form.OKButton, Qt::LeftButton);
    EXPECT_FALSE(exists(link));
    EXPECT_FALSE(exists(real));
    // The link is not counted as a wiped file, and the user hears what became of it.
    EXPECT_EQ(m_log.events(QStringLiteral("wipe-dialog")), QStringList({"wiped 1 of 2"}));
    const QStringList boxes = m_log.events(QStringLiteral("box"));
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("was not wiped"))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(link + QStringLiteral(" -> ") + real)) << boxes[0].toStdString();
    EXPECT_EQ(boxes[1], loadString(1505));
}

TEST_F(WipeWindowsTest, ARunThatRemovedOnlyLinksSaysTheirTargetsWereNotWiped)
{
    // Both windows: the dialog wipes its list itself, the wizard's opener wipes it.
    settings().Passes = 1;
    // Each pass runs one window type with its own files and log.
    for (const bool wizard : {false, true}) {
        SCOPED_TRACE(wizard ? "wizard" : "dialog");
        // Clearing the log makes the box count apply to this iteration only.
        m_log.clear();
        // Rewrites the target each time, so both iterations start from the same content.
        const QString target = file("target", "the secret");
        // The same link name is reused. The previous iteration removed the link, which lets
        // QFile::link create it again.
        const QString link = m_dir.path() + QStringLiteral("/link");
        ASSERT_TRUE(QFile::link(target, link));
        // Exactly one box is expected, so one answer is queued.
        setNextBoxAnswer(QMessageBox::Ok);
        if (wizard) {
            // The callback runs once the wizard is shown modally, and FileWipeWizard returns only
            // after it closes. Next leaves the welcome page, the drop fills the list, Next reaches
            // the last page, and Finish ends it.
            whenModal<TWipeWizard>([&](TWipeWizard *w) {
                QTest::mouseClick(w->NextButton, Qt::LeftButton);
                w->DropFile->DropFiles({link});
                QTest::mouseClick(w->NextButton, Qt::LeftButton);
                QTest::mouseClick(w->FinishButton, Qt::LeftButton);
            });
            m_form->FileWipeWizard();
        } else {
            TWipeForm form(m_form.get());
            form.show();
            form.DropFile1->DropFiles({link});
            QTest::mouseClick(form.OKButton, Qt::LeftButton);
        }
        EXPECT_FALSE(exists(link));
        EXPECT_EQ(test::readAll(target), QByteArray("the secret"));
        // Nothing was wiped: no "Operation completed.", only what happened.
        const QStringList boxes = m_log.events(QStringLiteral("box"));
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].contains(link + QStringLiteral(" -> ") + target)) << boxes[0].toStdString();
        EXPECT_EQ(m_log.events(wizard ? QStringLiteral("wipe-wizard") : QStringLiteral("wipe-dialog")).last(),
                  QStringLiteral("wiped 0 of 1"));
    }
}

TEST_F(WipeWindowsTest, ANameThatIsNoTextIsReportedInsteadOfDroppedSilently)
{
    // A file whose name is bytes that are not valid text. Its contents are the six bytes written
    // by makeNativeFile.
    const QByteArray odd = makeNativeFile(m_dir.path(), "caf\xE9 \xFF.txt");
    const QString a = file("a");
    // A dropped name is shown by its bytes, as on the command line; a chooser gives
    // text with replacement characters, shown as it came.
    const QString shown = QFile::decodeName(odd);
    const QString tail = QStringLiteral(" cannot be listed: its name is not valid text. The file was not "
                                        "added; rename it and add it again.");
    const QString told = describeNameBytes(odd) + tail;
    // The description must contain the escaped form of the name, with a backslash before each
    // escape.
    ASSERT_TRUE(told.contains(QStringLiteral("caf\\xE9 \\xFF.txt"))) << told.toStdString();

    // Dropped on the dialog, dropped on the wizard's list, chosen in a file chooser.
    for (int i = 0; i < 3; ++i)
        setNextBoxAnswer(QMessageBox::Ok);
    TWipeForm form(m_form.get());
    form.show();
    // The odd URL is dropped together with a valid one; only a is added.
    dropUrls(&form, {fileUrl(odd), QUrl::fromLocalFile(a)});
    EXPECT_EQ(form.entries(), QStringList({a}));
    // The chooser returns the decoded text. It is rejected too, and the box shows that text with
    // the same tail.
    m_chooser.answers = {{shown}};
    form.AddButtonClicked();
    EXPECT_EQ(form.entries(), QStringList({a}));

    TWipeWizard wizard(m_form.get());
    wizard.show();
    QTest::mouseClick(wizard.NextButton, Qt::LeftButton);
    // The drop goes to the list's viewport on the file page, the only place the wizard takes
    // drops.
    dropUrls(wizard.ListBox->viewport(), {fileUrl(odd)});
    EXPECT_TRUE(wizard.entries().isEmpty());

    // Box order: the dialog drop, the chooser, then the wizard drop.
    EXPECT_EQ(m_log.events(QStringLiteral("box")), QStringList({told, shown + tail, told}));
    // Rejected names are never wiped: the file stays.
    EXPECT_TRUE(existsNative(odd));
}

TEST_F(WipeWindowsTest, ClosingTheProgramStopsAWipeOfEndlessPassesAndKeepsTheFiles)
{
    // A pass count without end (Passes=99999999999 in Kryzel.ini) must not lock the
    // window, the exit or a termination signal out for ever.
    settings().Sound = false;
    // The highest int as the pass count, so the wipe cannot end by itself.
    settings().Passes = std::numeric_limits<int>::max();
    // a is 20000 bytes. b keeps the default content, which is checked afterwards to show it was
    // not overwritten.
    const QString a = file("a", QByteArray(20000, 'a'));
    const QString b = file("b");
    TWipeForm form(m_form.get());
    form.show();
    form.DropFile1->DropFiles({a, b});

    // Should the wipe not stop, the pass count is made finite so the test ends.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    // Waits up to 60 s. If not told the wipe is done, it sets Passes to 1 so the wipe can finish
    // and the test fails instead of hanging.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!finished.wait_for(lock, std::chrono::seconds(60), [&] { return done; }))
            settings().Passes = 1;
    });
    // Once the wipe runs, the user closes the main window (Exit, or a termination signal).
    bool closedWhileWiping = false;
    QTimer closer;
    // A zero-interval timer fires on each pass of the event loop. It can reach the close only if
    // the wipe keeps processing events.
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!form.isWiping())
            return;
        closer.stop();
        closedWhileWiping = true;
        // Closes the main window while the dialog is still wiping.
        m_form->close();
    });
    closer.start();
    // Two answers in order: the stopped-wipe box, then the reminder shown on exit.
    setNextBoxAnswer(QMessageBox::Ok); // the stopped wipe
    setNextBoxAnswer(QMessageBox::Ok); // the exit's reminder
    QTest::mouseClick(form.OKButton, Qt::LeftButton);
    {
        // done is set under the lock before notify_all, so the watchdog's predicate sees it. join
        // ends the thread before anything is checked.
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    finished.notify_all();
    watchdog.join();

    EXPECT_TRUE(closedWhileWiping);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(exists(a));
    EXPECT_TRUE(exists(b));
    EXPECT_EQ(test::readAll(b), QByteArray("plain data"));
    // Neither file was wiped: 0 of 2.
    EXPECT_EQ(m_log.events(QStringLiteral("wipe-dialog")), QStringList({"wiped 0 of 2"}));
    const QStringList boxes = m_log.events(QStringLiteral("box"));
    ASSERT_FALSE(boxes.isEmpty());
    // (the event log writes each line break as a backslash and an "n")
    EXPECT_EQ(boxes[0], QStringLiteral("The wipe was stopped because Kryzel is closing. These files were not wiped:\\n")
                            + a + QStringLiteral("\\n") + b)
        << boxes[0].toStdString();
    // A stopped wipe shows no completion notice.
    EXPECT_FALSE(boxes.contains(loadString(1505)));
    // The close that waited for the wipe goes ahead.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_form->exitSequenceDone(); }, 30000));
}

TEST_F(WipeWindowsTest, DialogCancelWipesNothing)
{
    const QString a = file("a");
    TWipeForm form(m_form.get());
    form.show();
    form.DropFile1->DropFiles({a});
    QTest::mouseClick(form.CancelButton, Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_TRUE(exists(a));
    EXPECT_EQ(m_log.events(QStringLiteral("wipe-dialog")), QStringList({"cancelled"}));
}

TEST_F(WipeWindowsTest, WizardPagesAndButtons)
{
    const QString a = file("a"), b = file("b");
    TWipeWizard wizard(m_form.get());
    wizard.show();
    // The enabled state of the three navigation buttons, taken together.
    struct Buttons
    {
        bool back, next, finish;
    };
    const auto state = [&] {
        return Buttons{wizard.BackButton->isEnabled(), wizard.NextButton->isEnabled(),
                       wizard.FinishButton->isEnabled()};
    };
    // Checks the page and all three buttons. The where label names the step in any failure
    // message.
    const auto expect = [&](int page, Buttons want, const char *where) {
        EXPECT_EQ(wizard.currentPage(), page) << where;
        const Buttons is = state();
        EXPECT_EQ(is.back, want.back) << where;
        EXPECT_EQ(is.next, want.next) << where;
        EXPECT_EQ(is.finish, want.finish) << where;
    };
    expect(TWipeWizard::WelcomePage, {false, true, false}, "welcome");
    // Only the list takes drops, and it is not on this page.
    EXPECT_EQ(wizard.DropFile->DropTarget(), wizard.ListBox);
    // A drop while the welcome page is showing adds nothing.
    wizard.DropFile->DropFiles({a});
    EXPECT_TRUE(wizard.entries().isEmpty());

    QTest::mouseClick(wizard.NextButton, Qt::LeftButton);
    expect(TWipeWizard::FilePage, {true, false, false}, "file, empty");
    EXPECT_FALSE(wizard.RemoveButton->isEnabled());
    dropOn(wizard.ListBox->viewport(), {a});
    expect(TWipeWizard::FilePage, {true, true, false}, "file, one entry");
    // The chooser returns b and then a. Since a is already listed, only b is appended.
    m_chooser.answers = {{b, a}};
    QTest::mouseClick(wizard.AddButton, Qt::LeftButton);
    EXPECT_EQ(wizard.entries(), QStringList({a, b}));

    QTest::mouseClick(wizard.NextButton, Qt::LeftButton);
    expect(TWipeWizard::FinishedPage, {true, false, true}, "finished");

    QTest::mouseClick(wizard.BackButton, Qt::LeftButton);
    expect(TWipeWizard::FilePage, {true, true, false}, "back on file");
    // Two removals, each confirmed with Yes, empty the list.
    for (int i = 0; i < 2; ++i) {
        setNextBoxAnswer(QMessageBox::Yes);
        QTest::mouseClick(wizard.RemoveButton, Qt::LeftButton);
    }
    expect(TWipeWizard::FilePage, {true, false, false}, "file, emptied");
    EXPECT_FALSE(wizard.Remove1->isEnabled());
    wizard.DropFile->DropFiles({a});
    // aboutToShow is emitted by hand, as opening the popup would. Remove1 is then enabled for the
    // new entry.
    Q_EMIT wizard.OperationPopup->aboutToShow();
    EXPECT_TRUE(wizard.Remove1->isEnabled());

    // One Click per button press: Next, Add, Next, Back and two Removes.
    EXPECT_EQ(sounds(), QStringList({"Whoosh", "Click", "Click", "Click", "Click", "Click", "Click"}));
    EXPECT_TRUE(exists(a));
    EXPECT_TRUE(exists(b));
}

TEST_F(WipeWindowsTest, WizardOpenerWipesTheListAndPlaysShredOnlyWithSound)
{
    // Runs once with sound and once without. The wipe itself must succeed both times.
    for (const bool sound : {true, false}) {
        m_log.clear();
        settings().Sound = sound;
        const QString a = file("a"), b = file("b");
        whenModal<TWipeWizard>([&](TWipeWizard *w) {
            QTest::mouseClick(w->NextButton, Qt::LeftButton);
            w->DropFile->DropFiles({a, b});
            QTest::mouseClick(w->NextButton, Qt::LeftButton);
            // Queued inside the callback, just before Finish starts the wipe that shows the box.
            setNextBoxAnswer(QMessageBox::Ok); // the completion notice
            QTest::mouseClick(w->FinishButton, Qt::LeftButton);
        });
        m_form->FileWipeWizard();
        EXPECT_FALSE(exists(a)) << sound;
        EXPECT_FALSE(exists(b)) << sound;
        EXPECT_EQ(sounds().contains(QStringLiteral("Shred")), sound);
        // The wizard logs the entry count it finished with, then the wipe result.
        EXPECT_EQ(m_log.events(QStringLiteral("wipe-wizard")), QStringList({"finished 2", "wiped 2 of 2"}));
        EXPECT_EQ(m_log.events(QStringLiteral("box")), QStringList({loadString(1505)}));
    }
}

TEST_F(WipeWindowsTest, WizardCancelledWipesNothing)
{
    const QString a = file("a");
    whenModal<TWipeWizard>([&](TWipeWizard *w) {
        QTest::mouseClick(w->NextButton, Qt::LeftButton);
        w->DropFile->DropFiles({a});
        QTest::mouseClick(w->CancelButton, Qt::LeftButton);
    });
    m_form->FileWipeWizard();
    EXPECT_TRUE(exists(a));
    EXPECT_EQ(m_log.events(QStringLiteral("wipe-wizard")), QStringList({"cancelled"}));
    EXPECT_TRUE(m_log.events(QStringLiteral("box")).isEmpty());
    // Cancelling plays Close as its last sound.
    EXPECT_TRUE(sounds().endsWith(QStringLiteral("Close")));
}

TEST_F(WipeWindowsTest, MenusOfferTheDialogAndTheWizard)
{
    const QList<QAction *> items = m_form->fileMenu()->actions();
    // At least four items, so the index and separator checks below stay in range.
    ASSERT_GE(items.size(), 4);
    QMenu *wizards = items[0]->menu();
    ASSERT_NE(wizards, nullptr);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Wi&zards"));
    EXPECT_TRUE(items[1]->isSeparator());
    auto *wipeWizard = m_form->findChild<QAction *>(QStringLiteral("FileWipeWizardItem"));
    ASSERT_NE(wipeWizard, nullptr);
    EXPECT_TRUE(wizards->actions().contains(wipeWizard));
    EXPECT_EQ(wipeWizard->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+W")));
    auto *wipe = m_form->findChild<QAction *>(QStringLiteral("FileWipeItem"));
    ASSERT_NE(wipe, nullptr);
    EXPECT_EQ(wipe->text(), QStringLiteral("&Wipe..."));
    EXPECT_EQ(wipe->shortcut(), QKeySequence(QStringLiteral("Ctrl+W")));
    // Last of the file commands: after "&Hiding..." and before the separator.
    const qsizetype at = items.indexOf(wipe);
    EXPECT_EQ(items[at - 1]->objectName(), QStringLiteral("FileHidingItem"));
    EXPECT_TRUE(items[at + 1]->isSeparator());

    QStringList popup;
    for (QAction *a : m_form->popupMenu()->actions())
        popup.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    // Joined with '|', so the check requires Hiding, Wipe and a separator to be neighbours.
    EXPECT_TRUE(popup.join(QLatin1Char('|')).contains(QStringLiteral("|Hiding|Wipe|-|")));

    // The menu item opens the dialog; closing it wipes nothing.
    const QString a = file("a");
    // Answers the dialog that the menu action opens modally.
    whenModal<TWipeForm>([&](TWipeForm *f) {
        f->DropFile1->DropFiles({a});
        QTest::mouseClick(f->CancelButton, Qt::LeftButton);
    });
    wipe->trigger();
    EXPECT_TRUE(exists(a));
    EXPECT_EQ(m_log.events(QStringLiteral("wipe-dialog")), QStringList({"cancelled"}));
}

TEST_F(WipeWindowsTest, SettingsStartAndStopTheShredderAndExitStopsIt)
{
    settings().Shredder = true;
    m_form->ApplySettings();
    // qobject_cast yields null if the worker is not a TShredderThread.
    auto *shredder = qobject_cast<TShredderThread *>(m_form->ShredderWorker);
    ASSERT_NE(shredder, nullptr);
    EXPECT_FALSE(m_form->ShredderIdle);
    EXPECT_EQ(shredder->FolderPath(), shredderFolder());
    // A second apply while the shredder runs must keep the same worker object.
    m_form->ApplySettings(); // already running: nothing changes
    EXPECT_EQ(m_form->ShredderWorker, shredder);

    // The name is appended with no separator, so shredderFolder() is taken to end in one.
    const QString dropped = shredderFolder() + QStringLiteral("dropped.txt");
    ASSERT_TRUE(test::writeAll(dropped, "secret"));
    // Waits up to 20 s for the running shredder to remove the file.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !exists(dropped); }, 20000));

    settings().Shredder = false;
    m_form->ApplySettings();
    EXPECT_EQ(m_form->ShredderWorker, nullptr);
    EXPECT_TRUE(m_form->ShredderIdle);

    settings().Shredder = true;
    m_form->ApplySettings();
    EXPECT_NE(m_form->ShredderWorker, nullptr);
    // Exit shows a box, so its answer is queued before the close.
    setNextBoxAnswer(QMessageBox::Ok);
    m_form->close();
    EXPECT_TRUE(m_form->exitSequenceDone());
    EXPECT_EQ(m_form->ShredderWorker, nullptr);
    EXPECT_TRUE(m_form->ShredderIdle);
}

} // namespace

TEST_F(WipeWindowsTest, WindowsShowTheirTextsWholeAndTabInOrder)
{
    const QString a = file("a");
    TWipeForm form(m_form.get());
    form.show();
    form.DropFile1->DropFiles({a});
    QCoreApplication::processEvents();
    // An empty string means no control's text is cut off.
    EXPECT_EQ(test::clippedControls(&form), "");
    // Follows the tab chain from ListBox and expects this exact order.
    EXPECT_EQ(test::tabOrder(form.ListBox, {form.ListBox, form.AddButton, form.RemoveButton, form.OKButton,
                                            form.CancelButton, form.HelpButton}),
              (QStringList{"ListBox", "AddButton", "RemoveButton", "OKButton", "CancelButton", "HelpButton"}));

    TWipeWizard wizard(m_form.get());
    wizard.show();
    // The wizard's pages sit in a QStackedWidget. Each is made current, and pending events are
    // handled before it is checked.
    auto *pages = wizard.findChild<QStackedWidget *>();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(test::missingNamedButtons(&wizard), "");
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        QCoreApplication::processEvents();
        EXPECT_EQ(test::clippedControls(pages->currentWidget()), "") << page;
    }
    // The wizard's tab order runs from the list through the navigation buttons, ending at Cancel.
    EXPECT_EQ(test::tabOrder(wizard.ListBox, {wizard.ListBox, wizard.AddButton, wizard.RemoveButton,
                                              wizard.BackButton, wizard.NextButton, wizard.FinishButton,
                                              wizard.CancelButton}),
              (QStringList{"ListBox", "AddButton", "RemoveButton", "BackButton", "NextButton", "FinishButton",
                           "CancelButton"}));
}
