/*
 * A Google Test suite that drives archive windows inside the main window and checks the archives
 * they leave on disk. Each test gets a fixture that points TMPDIR at its own temporary folder,
 * installs a FakeChooser and a recording file opener, resets the settings and shows a fresh main
 * window. TearDown undoes every one of these hooks. Helpers build plain zips and ".kzd" files (a
 * zip with encrypted entries, put in a container under a key) and read them back. A test opens an
 * archive, acts through the window's methods or simulated input, closes it, and then checks the
 * written entries, message ids, logged boxes and sounds, and the private temporary folder. Several
 * tests wrap the zip engine to count or fail its calls, or watch the progress bar's values, paints
 * and hide events.
 */
#include "archive/ArchiveWindow.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "archive/ArchiveSort.h"
#include "archive/ZipAdapter.h"
#include "crypto/EncryptedContainer.h"
#include "keys/KeyFormWindow.h"
#include "widgets/Dialogs.h"
#include "platform/DesktopOpener.h"
#include "platform/Paths.h"
#include "resources/Strings.h"
#include "widgets/DropFile.h"
#include "shell/MainWindow.h"
#include "platform/Settings.h"
#include "shell/TipWindow.h"
#include "tests/support/GuiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kryzel;
using test::answerKeyDialog;
using test::cancelKeyDialog;
using test::settle;
using test::whenModal;

namespace {

using test::Entries;

// The five-byte key used for most ".kzd" archives. The checks of KeyLength() expecting 5 rely on
// its size.
const QByteArray kKey = "abcde";
// A second key of the same length but different bytes, for the wrong-key case and for archives
// written under another key.
const QByteArray kOtherKey = "vwxyz";

// Views the array's bytes as unsigned for the container and SecretBytes calls. The pointer stays
// valid only while the array lives and is not modified.
const unsigned char *bytes(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

// A replaceable file chooser: hands out the queued answers, records what it was asked.
struct FakeChooser : FileChooser
{
    // Queued answers: each call of openFiles takes the front list, and an empty queue gives an
    // empty list, as a cancelled dialog would.
    QList<QStringList> answers;
    // The start folder of every call, in call order. Tests read the last one to see where the
    // dialog opened.
    QStringList folders;
    // Ignores parent, caption and filter. Only the folder is recorded and only the queue decides
    // the result.
    QStringList openFiles(QWidget *, const QString &, const QString &folder, const QString &, bool) override
    {
        folders.append(folder);
        return answers.isEmpty() ? QStringList() : answers.takeFirst();
    }
    QStringList openOrNewFiles(QWidget *parent, const QString &caption, const QString &folder,
                               const QString &filter) override
    {
        // Routes through openFiles so both kinds of dialog share one queue and one record.
        return openFiles(parent, caption, folder, filter, true);
    }
};

// Names in the order of the window's rows() model, not read from the tree widget. shownNames gives
// the widget's side.
QStringList names(const TArchiveForm *w)
{
    QStringList list;
    for (const ArchiveItem &row : w->rows())
        list.append(row.Name);
    return list;
}

// The row of the entry of that name and size; -1 when none.
int rowOf(const TArchiveForm *w, const QString &name, qsizetype size)
{
    // Matching on name and size together tells apart two entries of one name whose contents differ
    // in length. The size is cast to quint64 to compare with UncompressedSize.
    for (int k = 0; k < int(w->rows().size()); ++k) {
        const ArchiveItem &row = w->rows()[std::size_t(k)];
        if (row.Name == name && row.UncompressedSize == quint64(size))
            return k;
    }
    return -1;
}

// The first column's text of each top-level item, as the user sees it. Compared with names() to
// show that the list and the model agree.
QStringList shownNames(const TArchiveForm *w)
{
    QStringList list;
    for (int i = 0; i < w->ListView->topLevelItemCount(); ++i)
        list.append(w->ListView->topLevelItem(i)->text(0));
    return list;
}

// Calls back whenever the watched widget is hidden.
class HideWatch : public QObject
{
public:
    // The callback runs on every Hide event. Callers that want only the first hide keep their own
    // guard.
    explicit HideWatch(std::function<void()> onHide)
        : m_onHide(std::move(onHide))
    {
    }
    // Returning false lets the hide go on to the widget, so the watch only observes.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
            m_onHide();
        return false;
    }

private:
    std::function<void()> m_onHide;
};

// Sees every event of the watched object while it lives.
class EventWatch : public QObject
{
public:
    // Installs itself as the filter at once. It passes every event on, since eventFilter returns
    // false.
    EventWatch(QObject *watched, std::function<void(QEvent *)> seen)
        : m_watched(watched)
        , m_seen(std::move(seen))
    {
        m_watched->installEventFilter(this);
    }
    // m_watched is a QPointer, so it is null if the watched object died first, and no call goes to
    // a destroyed object.
    ~EventWatch() override
    {
        if (m_watched)
            m_watched->removeEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        m_seen(event);
        return false;
    }

private:
    // Guards the removal in the destructor.
    QPointer<QObject> m_watched;
    std::function<void(QEvent *)> m_seen;
};

// Hidden and system entries count and "." and ".." do not. The list is sorted by name so tests
// compare it with exact literal lists.
QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class ArchiveWindowTest : public ::testing::Test
{
public:
    // Runs before each test. The order matters: the environment, settings and hooks are set before
    // the main window is built, because the window reads them as it starts.
    void SetUp() override
    {
        // tmp becomes TMPDIR, scratch holds source files and intermediate zips, and work holds the
        // archives under test.
        ASSERT_TRUE(tmp.isValid() && scratch.isValid() && work.isValid());
        // The old TMPDIR is kept so TearDown can restore it. With TMPDIR on tmp, the program's
        // private temporary folder lies inside this test's folder.
        oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        // Together with clearBoxAnswers, this makes any box without a queued answer take its
        // default. The tests count on Yes for questions they leave unqueued.
        qputenv("KRYZEL_BOX_ANSWER", "default");
        clearBoxAnswers();
        settings() = Settings();
        setFileChooser(&chooser);
        // Replaces the desktop opener: it records each path and calls the end callback at once
        // with openerWorks, so tests can play a failed open.
        TArchiveForm::setFileOpener([this](const QString &path, std::function<void(bool)> ended) {
            opened.append(path);
            ended(openerWorks);
        });
        // Writes the ini in the test home before the window exists, turning off the tip of the day
        // and the help window so no extra window appears at start.
        QDir().mkpath(home.path() + QStringLiteral("home"));
        test::writeAll(home.path() + QStringLiteral("home/Kryzel.ini"),
                       "[TipOfTheDay]\nShowTips=0\n[State]\nShowHelpWindow=0\n");
        form = std::make_unique<TMainForm>();
        // An empty argument list, so no archive opens at start.
        form->setArguments({});
        form->resize(1100, 700);
        form->show();
        form->activateWindow();
        // Waits until the window is active, and then for the steady state, so start-up work does
        // not overlap the test.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        ASSERT_TRUE(test::reachSteadyState(form.get()));
        // Drops events logged during start-up so each test counts only its own.
        log.clear();
    }

    void TearDown() override
    {
        // The main window is closed only if its exit sequence has not already run, as it has in
        // tests that call form->close() themselves.
        if (form && !form->exitSequenceDone())
            form->close();
        form.reset();
        TTipForm::closeTip();
        // Lets deferred deletions and queued events finish before the hooks below are removed.
        settle();
        setFileChooser(nullptr);
        TArchiveForm::setFileOpener({});
        // Restores the real zip engine and the long-work size in case a test failed before
        // resetting them.
        setZipEngine({});
        TArchiveForm::setLongWork(0);
        clearBoxAnswers();
        qunsetenv("KRYZEL_BOX_ANSWER");
        qputenv("TMPDIR", oldTmp);
        settings() = Settings();
    }

    // A path in the work folder. With no name it ends in '/', which is why one test compares the
    // chooser's folder with dir().chopped(1).
    QString dir(const QString &name = QString()) const { return work.path() + QLatin1Char('/') + name; }

    // Creates the folder as needed. A failed write is only an EXPECT, so the caller still gets the
    // path.
    QString makeFile(const QString &folder, const QString &name, const QByteArray &content)
    {
        QDir().mkpath(folder);
        const QString path = QDir::cleanPath(folder + QLatin1Char('/') + name);
        EXPECT_TRUE(test::writeAll(path, content));
        return path;
    }

    // A zip with the entries (encrypted: protected with the archive password).
    void makeZip(const QString &zip, const Entries &entries, bool encrypted)
    {
        // Each entry is written as a file in a fresh temporary folder and added to the zip one
        // call at a time. The folder is removed when it goes out of scope.
        QTemporaryDir src;
        for (const auto &[name, content] : entries)
            ASSERT_TRUE(AddToZip(zip, makeFile(src.path(), name, content), encrypted));
    }

    // The zip's bytes as base + ".kzd" (encrypted with kKey) or base + ".zip".
    QString craftedArchive(const QString &base, const QByteArray &zipBytes, bool encrypted)
    {
        // Writes the given bytes to a fixed scratch name. For ".kzd" it encrypts them into a
        // container with kKey; otherwise it renames them, and the remove after a rename finds
        // nothing.
        const QString zip = scratch.path() + QStringLiteral("/crafted.zip");
        EXPECT_TRUE(test::writeAll(zip, zipBytes));
        const QString archive = base + (encrypted ? QStringLiteral(".kzd") : QStringLiteral(".zip"));
        if (encrypted)
            EXPECT_TRUE(EncryptFileToContainer(zip, archive, bytes(kKey), int(kKey.size())));
        else
            EXPECT_TRUE(QFile::rename(zip, archive));
        QFile::remove(zip);
        return archive;
    }

    void makeKzd(const QString &kzd, const Entries &entries, const QByteArray &key = kKey)
    {
        // Removes a leftover of an earlier call first, so the entries are not added to an old zip.
        // The zip's entries are encrypted before the zip is put in the container.
        const QString zip = scratch.path() + QStringLiteral("/make.zip");
        QFile::remove(zip);
        makeZip(zip, entries, true);
        ASSERT_TRUE(EncryptFileToContainer(zip, kzd, bytes(key), int(key.size())));
        QFile::remove(zip);
    }

    Entries readZip(const QString &zip, bool encrypted) { return test::readZipEntries(zip, encrypted); }

    Entries readKzd(const QString &kzd, const QByteArray &key = kKey)
    {
        // The container is opened into a fixed scratch zip, which test::readKzdEntries reads.
        return test::readKzdEntries(kzd, key, scratch.path() + QStringLiteral("/read.zip"));
    }

    // Opens through the main window as a user would. A non-empty key is set on the main window
    // first and the second argument says so. With an empty key the window is opened as a zip, or
    // asks for a key for a ".kzd", as ExtensionsDecideTheKindOfWindow shows.
    QPointer<TArchiveForm> open(const QString &path, const QByteArray &key = kKey)
    {
        // OpenArchiveWindow takes the path by reference and may complete it (".kzd" appended), so
        // a copy is passed.
        QString text = path;
        if (!key.isEmpty())
            form->setKey(SecretBytes(bytes(key), std::size_t(key.size())));
        QPointer<TArchiveForm> w = form->OpenArchiveWindow(text, !key.isEmpty());
        settle();
        return w;
    }

    // Closes through the MDI subwindow, as the user's close button does. After settle() the
    // QPointer must be null, showing the window was deleted and not just hidden.
    void closeWindow(QPointer<TArchiveForm> &w)
    {
        ASSERT_TRUE(w);
        w->subWindow()->close();
        settle();
        EXPECT_FALSE(w);
    }

    // Plain leftovers in the private temporary folder.
    QStringList tempLeftovers() const
    {
        // tempFolder() may be empty when no private folder exists. Then there is nothing to list.
        const QString folder = tempFolder();
        return folder.isEmpty() ? QStringList() : folderEntries(folder);
    }

    // Declared before form, so they are destroyed after it. form is already reset in TearDown.
    QTemporaryDir tmp, scratch, work;
    test::TestHome home;
    test::EventLogCapture log;
    test::MessageRecorder messages;
    FakeChooser chooser;
    QStringList opened;
    // What the fake opener reports to the window. Set to false to play an open that failed.
    bool openerWorks = true;
    QByteArray oldTmp;
    std::unique_ptr<TMainForm> form;
};

// ---- opening and closing ----------------------------------------------------------

TEST_F(ArchiveWindowTest, NewEncryptedArchiveIsWrittenWithTheMarkerAlone)
{
    // A path that does not exist yet, so the window starts a new archive.
    const QString kzd = dir(QStringLiteral("New Archive.kzd"));
    QPointer<TArchiveForm> w = open(kzd);
    ASSERT_TRUE(w && w->isOpen());
    EXPECT_TRUE(w->Encrypted());
    EXPECT_EQ(w->OriginalPath(), kzd);
    // An encrypted archive is worked on as a zip in the private temporary folder, whose name
    // starts with "Kry". The original path is written only on close.
    EXPECT_TRUE(w->WorkingPath().startsWith(tempFolder() + QStringLiteral("Kry")));
    EXPECT_EQ(w->subWindow()->windowTitle(), kzd);
    // An opened archive is added to the window list.
    EXPECT_EQ(form->MRU(), QStringList{kzd});
    EXPECT_TRUE(form->tileAction()->isEnabled());
    closeWindow(w);

    // With no adds, the written archive holds one entry, the marker, and its content must match
    // string resource 1311 exactly.
    const Entries e = readKzd(kzd);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e.begin()->first, QStringLiteral("Kryzel Marker.txt"));
    EXPECT_EQ(e.begin()->second.size(), 209);
    EXPECT_EQ(e.begin()->second, loadString(1311).toLatin1());
    // The marker is written into the archive only, never left as a file in the program folder.
    EXPECT_FALSE(QFile::exists(programFolder() + QStringLiteral("Kryzel Marker.txt")));
    EXPECT_EQ(tempLeftovers(), QStringList());
    EXPECT_EQ(folderEntries(dir()), QStringList{QStringLiteral("New Archive.kzd")});
    // When the last window closes, the key is dropped, the window list empties and the arrangement
    // commands are disabled.
    EXPECT_EQ(form->KeyLength(), 0);
    EXPECT_TRUE(form->MRU().isEmpty());
    for (QAction *a : {form->tileAction(), form->cascadeAction(), form->arrangeIconsAction()})
        EXPECT_FALSE(a->isEnabled());
    // The logged sound and the empty message list show the close went without an error.
    EXPECT_TRUE(log.events("sound").contains(QStringLiteral("Close")));
    EXPECT_TRUE(messages.ids().empty());
}

TEST_F(ArchiveWindowTest, ExistingArchiveIsListedSortedAndWrittenBackWithItsOwnKey)
{
    const QString kzd = dir(QStringLiteral("Work.kzd"));
    // Entries given out of order, with two names that differ only in case.
    makeKzd(kzd, {{"b.txt", "bee"}, {"A.txt", "ay"}, {"a.txt", "small ay"}});
    QPointer<TArchiveForm> w = open(kzd);
    ASSERT_TRUE(w && w->isOpen());
    // The default sort puts "A.txt" before "a.txt", since upper-case letters come first in code
    // order.
    EXPECT_EQ(names(w), QStringList({"A.txt", "a.txt", "b.txt"}));
    EXPECT_EQ(shownNames(w), names(w));
    EXPECT_EQ(form->KeyLength(), 5);
    // The main window's key changes; the window keeps its copy.
    form->setKey(SecretBytes(bytes(kOtherKey), 5));
    // Changing the main window's key after opening must not change how this window writes.
    chooser.answers.append({makeFile(scratch.path(), QStringLiteral("c.txt"), "sea")});
    // Answers the offer to turn DeleteAfterUse on, so c.txt in scratch stays.
    setNextBoxAnswer(QMessageBox::No);     // DeleteAfterUse offer
    w->AddClicked();
    closeWindow(w);
    // No window is left, so the main window's key is gone.
    EXPECT_EQ(form->KeyLength(), 0);
    // Reading with kKey works: the window wrote with the key it was opened with, not kOtherKey.
    const Entries e = readKzd(kzd);
    EXPECT_EQ(e, (Entries{{"A.txt", "ay"}, {"a.txt", "small ay"}, {"b.txt", "bee"}, {"c.txt", "sea"}}));
    EXPECT_EQ(tempLeftovers(), QStringList());
}

TEST_F(ArchiveWindowTest, FailedOpeningsCloseTheWindowAndLeaveTheArchiveAsItWas)
{
    // One way an opening can fail: a maker that damages or fakes the archive, the key to open it
    // with, and the message ids expected.
    struct Case
    {
        const char *name;
        std::function<void(ArchiveWindowTest *, const QString &)> make;
        QByteArray key;
        std::vector<int> messages;
    };
    // Each maker writes a broken or foreign file where a ".kzd" is expected.
    const Case cases[] = {
        {"wrong key", [](ArchiveWindowTest *t, const QString &p) { t->makeKzd(p, {{"x.txt", "secret"}}); }, kOtherKey,
         {msg::AnalyseArchive}},
        {"no container", [](ArchiveWindowTest *, const QString &p) { test::writeAll(p, "PK\3\4 not ours"); }, kKey,
         {msg::AnalyseArchive}},
        {"cut short",
         [](ArchiveWindowTest *t, const QString &p) {
             // Cuts the last 100 bytes off a valid container, so reading runs past the end.
             t->makeKzd(p, {{"x.txt", QByteArray(3000, 'x')}});
             QFile f(p);
             f.resize(f.size() - 100);
         },
         kKey, {msg::ReadFile}},
        {"length 0 with blocks",
         [](ArchiveWindowTest *t, const QString &p) {
             // Reads the first 11 bytes and takes bytes 7 and 8 as a little-endian length. The
             // four bytes right after the header plus that many bytes are set to zero, which this
             // case names a zero length while data blocks follow. Example: bytes 7 = 0x0A and 8 =
             // 0x00 give 10, so bytes 21 to 24 are cleared.
             t->makeKzd(p, {{"x.txt", QByteArray(3000, 'x')}});
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             const QByteArray head = f.read(11);
             const quint32 nameLength = quint8(head[7]) | quint32(quint8(head[8])) << 8;
             f.seek(11 + nameLength);
             f.write(QByteArray(4, '\0'));
         },
         kKey, {msg::AnalyseArchive}},
        {"empty file", [](ArchiveWindowTest *, const QString &p) { test::writeAll(p, ""); }, kKey, {msg::ReadFile}},
        {"end record counting no entry",
         [](ArchiveWindowTest *t, const QString &p) {
             // The engine lists nothing, yet every entry is still in the zip.
             const QString zip = t->scratch.path() + QStringLiteral("/damaged.zip");
             // Removes a zip left by an earlier run so makeZip starts from nothing.
             QFile::remove(zip);
             t->makeZip(zip, {{"x.txt", QByteArray(3000, 'x')}, {"y.txt", "why"}}, true);
             QByteArray data = test::readAll(zip);
             // "PK\x05\x06" marks the zip's end-of-central-directory record. The last one is
             // taken, in case the same bytes occur earlier in the data.
             const qsizetype end = data.lastIndexOf(QByteArray("PK\x05\x06", 4));
             ASSERT_GT(end, 0);
             // From offset 8 of that record lie the two entry counts, the directory's size and its
             // offset, 12 bytes in all. Zeroing them makes the zip claim no entries while the
             // entries stay in the file.
             data.replace(end + 8, 12, QByteArray(12, '\0'));
             ASSERT_TRUE(test::writeAll(zip, data));
             // Put in a container with the right key, so only the zip inside is at fault.
             ASSERT_TRUE(EncryptFileToContainer(zip, p, bytes(kKey), int(kKey.size())));
         },
         kKey, {msg::AnalyseArchive}},
    };
    // Each case gets its own file named after it. Its bytes are kept to prove the failed opening
    // wrote nothing.
    for (const Case &c : cases) {
        const QString kzd = dir(QStringLiteral("%1.kzd").arg(QString::fromLatin1(c.name)));
        c.make(this, kzd);
        const QByteArray before = test::readAll(kzd);
        messages.clear();
        QPointer<TArchiveForm> w = open(kzd, c.key);
        // No window survives: the failed opening closed it, and the MDI area is empty.
        EXPECT_FALSE(w) << c.name;
        EXPECT_TRUE(form->mdiArea()->subWindowList().isEmpty()) << c.name;
        EXPECT_EQ(test::readAll(kzd), before) << c.name;
        // Each failure gives exactly the listed message ids, and messages is cleared per case so
        // they do not add up.
        EXPECT_EQ(messages.ids(), c.messages) << c.name;
        // A failed opening leaves no copy in the private folder, drops the key and adds nothing to
        // the window list.
        EXPECT_EQ(tempLeftovers(), QStringList()) << c.name;
        EXPECT_EQ(form->KeyLength(), 0) << c.name;
        EXPECT_TRUE(form->MRU().isEmpty()) << c.name;
    }
}

TEST_F(ArchiveWindowTest, ExtensionsDecideTheKindOfWindow)
{
    // path is what is typed, completed is what it must become, and the flags say whether a window
    // opens, is encrypted and asked for a key.
    struct Case
    {
        const char *path;
        const char *completed;
        bool window;
        bool encrypted;
        bool asksKey;
    };
    const Case cases[] = {
        {"secret", "secret.kzd", true, true, true},
        {"Secret.KZD", "Secret.KZD", true, true, true},
        {"Plain.Zip", "Plain.Zip", true, false, false},
        {"plain.zip", "plain.zip", true, false, false},
        {"notes.txt", "notes.txt", false, false, false},
        {"dot.", "dot.", false, false, false},
        {"a.kzd/name", "a.kzd/name.kzd", true, true, true},
    };
    // A folder named "a.kzd" makes "a.kzd/name" a name with no extension inside it, and the test
    // expects ".kzd" to be appended.
    QDir().mkpath(dir(QStringLiteral("a.kzd")));
    for (const Case &c : cases) {
        messages.clear();
        log.clear();
        QString path = dir(QString::fromLatin1(c.path));
        // The key dialog is answered only where one is expected. "k1234" is five characters, which
        // the KeyLength check relies on.
        if (c.asksKey)
            answerKeyDialog(QStringLiteral("k1234"));
        // False means no key was set beforehand, so an encrypted archive must ask for one.
        QPointer<TArchiveForm> w = form->OpenArchiveWindow(path, false);
        settle();
        // The path is completed in place through the reference argument.
        EXPECT_EQ(path, dir(QString::fromLatin1(c.completed))) << c.path;
        EXPECT_EQ(bool(w), c.window) << c.path;
        // A refused extension gives the WrongExtension message and no window.
        EXPECT_EQ(messages.ids(), c.window ? std::vector<int>{} : std::vector<int>{msg::WrongExtension}) << c.path;
        if (!w)
            continue;
        EXPECT_EQ(w->Encrypted(), c.encrypted) << c.path;
        EXPECT_EQ(w->archivePath(), path) << c.path;
        // The key is asked only for encrypted archives.
        EXPECT_EQ(form->KeyLength(), c.asksKey ? 5 : 0) << c.path;
        // Closing drops the key again, so each case starts from none.
        closeWindow(w);
    }
    // A new zip window closed without adds leaves nothing; the others wrote the marker.
    EXPECT_FALSE(QFile::exists(dir(QStringLiteral("plain.zip"))));
    // The new ".kzd" files got the marker and can be read with the key typed in the dialog.
    EXPECT_EQ(readKzd(dir(QStringLiteral("a.kzd/name.kzd")), "k1234").size(), 1u);
    EXPECT_EQ(readKzd(dir(QStringLiteral("Secret.KZD")), "k1234").size(), 1u);
}

TEST_F(ArchiveWindowTest, CancellingTheKeyDialogOpensNothingAndDropsTheKey)
{
    // A key is set before the dialog is cancelled, so the test shows the cancel also drops a key
    // held earlier.
    form->setKey(SecretBytes(bytes(kKey), 5));
    QString path = dir(QStringLiteral("x.kzd"));
    cancelKeyDialog();
    EXPECT_EQ(form->OpenArchiveWindow(path, false), nullptr);
    EXPECT_EQ(form->KeyLength(), 0);
    EXPECT_TRUE(form->mdiArea()->subWindowList().isEmpty());
}

TEST_F(ArchiveWindowTest, ZipWindowWorksOnTheZipItselfAndTakesNoKey)
{
    const QString zip = dir(QStringLiteral("Plain.zip"));
    makeZip(zip, {{"one.txt", "1"}}, false);
    // The main window's key is set but the zip window must not take or drop it.
    form->setKey(SecretBytes(bytes(kKey), 5));
    QPointer<TArchiveForm> w = open(zip, QByteArray());
    ASSERT_TRUE(w && w->isOpen());
    EXPECT_FALSE(w->Encrypted());
    // A zip window works on the zip itself, with no working copy and no original path.
    EXPECT_EQ(w->WorkingPath(), zip);
    EXPECT_TRUE(w->OriginalPath().isEmpty());
    EXPECT_EQ(form->KeyLength(), 5);
    // With DeleteAfterUse on, the dropped file is wiped at once, because the zip holding it is
    // written at once.
    settings().DeleteAfterUse = true;
    const QString two = makeFile(scratch.path(), QStringLiteral("two.txt"), "2");
    w->ExplorerDroppedFile(nullptr, two, QString(), QString());
    EXPECT_FALSE(QFile::exists(two));
    // Written at once, before the window closes.
    EXPECT_EQ(readZip(zip, false), (Entries{{"one.txt", "1"}, {"two.txt", "2"}}));
    // The close must not rewrite the zip, which its bytes before and after show.
    const QByteArray before = test::readAll(zip);
    closeWindow(w);
    EXPECT_EQ(test::readAll(zip), before);
    // The key goes once the last window is closed, even though the zip window never used it.
    EXPECT_EQ(form->KeyLength(), 0);
}

TEST_F(ArchiveWindowTest, ClosingAsksAboutTheKeyRingPassword)
{
    // No keeps the key ring password and Yes clears it. The password is set again on each round.
    for (auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        form->KeyRingPassword = QStringLiteral("ring");
        QPointer<TArchiveForm> w = open(dir(QStringLiteral("p.kzd")));
        log.clear();
        setNextBoxAnswer(answer);
        closeWindow(w);
        // The question is asked exactly once per close, whatever the answer.
        EXPECT_EQ(log.events("box").filter(QStringLiteral("keyring access password")).size(), 1);
        EXPECT_EQ(form->KeyRingPassword.isEmpty(), answer == QMessageBox::Yes);
    }
}

// ---- no archive is ever lost ------------------------------------------------------

TEST_F(ArchiveWindowTest, FailedSaveKeepsTheOldArchiveAndTheWorkingZip)
{
    // The archive lies in a subfolder so the whole folder can be renamed away while the window is
    // open.
    QDir().mkpath(dir(QStringLiteral("F")));
    const QString kzd = dir(QStringLiteral("F/Keep.kzd"));
    makeKzd(kzd, {{"old.txt", "old"}});
    const QByteArray before = test::readAll(kzd);
    QPointer<TArchiveForm> w = open(kzd);
    ASSERT_TRUE(w && w->isOpen());
    // DeleteAfterUse is on, yet the source must survive the failed save.
    settings().DeleteAfterUse = true;
    const QString added = makeFile(scratch.path(), QStringLiteral("new.txt"), "new data");
    w->ExplorerDroppedFile(nullptr, added, QString(), QString());
    // Only in the working zip so far: the source stays until the archive is written.
    EXPECT_TRUE(QFile::exists(added));
    // The archive's folder goes away before the window is closed: nothing can be written.
    ASSERT_TRUE(QDir().rename(dir(QStringLiteral("F")), dir(QStringLiteral("G"))));
    // Clears the log so the only box counted is the one of the failed close.
    log.clear();
    closeWindow(w);
    EXPECT_EQ(test::readAll(dir(QStringLiteral("G/Keep.kzd"))), before);
    // One failure, one box: the report of where the work went, with the cause.
    EXPECT_EQ(messages.ids(), std::vector<int>());
    // The source file is kept since the archive holding it was never written.
    EXPECT_EQ(test::readAll(added), "new data");
    // The work is kept as a ".kzd" with the same key in the user folder, not in /tmp.
    const QString recovered = home.path() + QStringLiteral("home/Recovered/");
    // 0x0077 is Qt's mask of the group and other permission bits, so the recovery folder must be
    // open to its owner alone.
    EXPECT_EQ(QFileInfo(recovered).permissions() & 0x0077, QFileDevice::Permissions());
    const QStringList kept = QDir(recovered).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(kept.size(), 1);
    // The recovered file is named from the archive's base name plus a suffix, and keeps the ".kzd"
    // extension.
    EXPECT_TRUE(kept[0].startsWith(QStringLiteral("Keep ")) && kept[0].endsWith(QStringLiteral(".kzd")));
    EXPECT_EQ(readKzd(recovered + kept[0]), (Entries{{"old.txt", "old"}, {"new.txt", "new data"}}));
    EXPECT_EQ(tempLeftovers(), QStringList());
    // One box names the recovered file, tells that it has the same key and quotes the system's
    // error text.
    const QStringList boxes = log.events("box");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(recovered + kept[0]));
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("same key")));
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("No such file or directory")));
    // Exiting the program must not remove the recovered file.
    form->close();
    EXPECT_TRUE(QFile::exists(recovered + kept[0]));
}

// ---- adding -----------------------------------------------------------------------

TEST_F(ArchiveWindowTest, AddingAsksForDuplicatesAndOffersDeleteAfterUseOnce)
{
    struct Case
    {
        // The case name, whether DeleteAfterUse is on from the start, the queued answers, whether
        // a.txt and B.txt are wiped at close, and what b.txt must hold afterwards.
        const char *name;
        bool deleteAfterUse;
        QList<QMessageBox::StandardButton> answers;   // 1300 for b.txt, then 1309
        bool wipesFirst, wipesLater;
        QByteArray bContent;
    };
    const Case cases[] = {
        {"replace, offer taken", false, {QMessageBox::Yes, QMessageBox::Yes}, true, true, "new b"},
        {"keep, offer refused", false, {QMessageBox::No, QMessageBox::No}, false, false, "old b"},
        {"setting on", true, {QMessageBox::Yes}, true, true, "new b"},
    };
    for (const Case &c : cases) {
        // The offer is asked once per main window, so the flag that says it was asked is reset for
        // each case.
        settings().DeleteAfterUse = c.deleteAfterUse;
        form->DeleteAfterUseAsked = false;
        const QString kzd = dir(QStringLiteral("%1.kzd").arg(QString::fromLatin1(c.name)));
        makeKzd(kzd, {{"b.txt", "old b"}});
        QPointer<TArchiveForm> w = open(kzd);
        ASSERT_TRUE(w);
        const QString folder = scratch.path() + QStringLiteral("/src");
        // b.txt clashes with the archive's entry, while B.txt differs from it only in case and is
        // a separate name.
        const QString a = makeFile(folder, QStringLiteral("a.txt"), "a"), b = makeFile(folder, QStringLiteral("b.txt"), "new b"),
                      B = makeFile(folder, QStringLiteral("B.txt"), "upper b");
        // The order b, a, B puts the clash first, so its question is the first box.
        chooser.answers.append({b, a, B});
        for (auto answer : c.answers)
            setNextBoxAnswer(answer);
        log.clear();
        w->AddClicked();
        const QStringList boxes = log.events("box");
        // Only one duplicate question is asked, for b.txt. The offer box is counted only when the
        // setting was off.
        EXPECT_EQ(boxes.filter(QStringLiteral(" already exists within this archive")).size(), 1) << c.name;
        EXPECT_TRUE(boxes.first().startsWith(QStringLiteral("b.txt already exists within this archive."))) << c.name;
        EXPECT_EQ(boxes.filter(QStringLiteral("permanently removed")).size(), c.deleteAfterUse ? 0 : 1) << c.name;
        // Sources are wiped only once the archive file holding them is written.
        EXPECT_TRUE(QFile::exists(a) && QFile::exists(B)) << c.name;
        EXPECT_EQ(names(w), QStringList({"B.txt", "a.txt", "b.txt"})) << c.name;
        // One add ends with one Complete sound however many files it took.
        EXPECT_EQ(log.events("sound").count(QStringLiteral("Complete")), 1) << c.name;
        closeWindow(w);
        // a.txt and B.txt are wiped only when the setting was on or the offer was taken, and only
        // after the close wrote the archive.
        EXPECT_EQ(!QFile::exists(a), c.wipesFirst) << c.name;
        EXPECT_EQ(!QFile::exists(B), c.wipesLater) << c.name;
        const Entries e = readKzd(kzd);
        // A refused replacement keeps the old entry, and B.txt goes in beside b.txt.
        EXPECT_EQ(e.at(QStringLiteral("b.txt")), c.bContent) << c.name;
        EXPECT_EQ(e.at(QStringLiteral("B.txt")), "upper b") << c.name;
        QDir(folder).removeRecursively();
    }
}

// Two chosen files of one name: the later one is asked about as an entry of that name
// would be; the one that stays out keeps its file even with DeleteAfterUse on.
TEST_F(ArchiveWindowTest, TwoFilesOfOneNameInOneAddAskAndNeverWipeTheOneLeftOut)
{
    settings().DeleteAfterUse = true;
    // Two ways into the same add, each with the later file taken or refused: four archives in all.
    for (const bool viaAddFiles : {false, true}) {
        for (const auto answer : {QMessageBox::Yes, QMessageBox::No}) {
            // Yes replaces the first file's entry with the second's.
            const bool replace = answer == QMessageBox::Yes;
            SCOPED_TRACE(std::string(viaAddFiles ? "AddFiles" : "Add") + (replace ? ", later taken" : ", later refused"));
            const QString kzd = dir(QStringLiteral("twins-%1-%2.kzd").arg(int(viaAddFiles)).arg(int(replace)));
            makeKzd(kzd, {{"keep.txt", "keep"}});
            QPointer<TArchiveForm> w = open(kzd);
            ASSERT_TRUE(w);
            // Two files of one name in different folders.
            const QString one = makeFile(scratch.path() + QStringLiteral("/one"), QStringLiteral("x.txt"), "one");
            const QString two = makeFile(scratch.path() + QStringLiteral("/two"), QStringLiteral("x.txt"), "two");
            setNextBoxAnswer(answer);
            log.clear();
            if (viaAddFiles) {
                // The test expects AddFiles to return 1 for these two files.
                EXPECT_EQ(w->AddFiles({one, two}), 1);
            } else {
                chooser.answers.append({one, two});
                w->AddClicked();
            }
            EXPECT_EQ(log.events("box").filter(QStringLiteral("x.txt already exists within this archive.")).size(), 1);
            closeWindow(w);
            EXPECT_EQ(readKzd(kzd), (Entries{{QStringLiteral("keep.txt"), "keep"},
                                            {QStringLiteral("x.txt"), replace ? "two" : "one"}}));
            // The file left out keeps its data even with DeleteAfterUse on. With Yes that is the
            // first one, with No the second.
            EXPECT_EQ(QFile::exists(one), replace);
            EXPECT_EQ(QFile::exists(two), !replace);
            // Removes both source folders so the next run starts without them.
            QDir(scratch.path() + QStringLiteral("/one")).removeRecursively();
            QDir(scratch.path() + QStringLiteral("/two")).removeRecursively();
        }
    }
}

TEST_F(ArchiveWindowTest, FileIsWipedOnlyWhenTheAddWasWritten)
{
    settings().DeleteAfterUse = true;
    QPointer<TArchiveForm> w = open(dir(QStringLiteral("w.kzd")));
    const QString file = makeFile(scratch.path(), QStringLiteral("keep.txt"), "data");
    int calls = 0;
    // Every call to the zip engine fails with WriteZip. The second member, the unzip hook, keeps
    // its default.
    setZipEngine({[&](ZIPCMDSTRUCT *) { ++calls; return ZipResult::WriteZip; }, {}});
    chooser.answers.append({file});
    w->AddClicked();
    setZipEngine({});
    // One call shows the add was tried once and not retried.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(messages.ids(), std::vector<int>{msg::AddToArchive});
    EXPECT_EQ(test::readAll(file), "data");
    // The failed add leaves the list empty and the file untouched, even with DeleteAfterUse on.
    EXPECT_TRUE(names(w).isEmpty());
}

TEST_F(ArchiveWindowTest, DroppingAFolderIsRefusedAndFilesAreAdded)
{
    QPointer<TArchiveForm> w = open(dir(QStringLiteral("d.kzd")));
    QDir().mkpath(scratch.path() + QStringLiteral("/folder"));
    const QString f1 = makeFile(scratch.path(), QStringLiteral("one.txt"), "1");
    const QString f2 = makeFile(scratch.path(), QStringLiteral("two.txt"), "2");
    // No to the DeleteAfterUse offer, so both files stay.
    setNextBoxAnswer(QMessageBox::No);
    int writes = 0;
    // Wraps the default engine (dzip) only to count the calls.
    setZipEngine({[&](ZIPCMDSTRUCT *c) {
                      ++writes;
                      return dzip(c);
                  },
                  {}});
    // A drop of a folder and two files: the folder is refused with AddFolder and the files still
    // go in.
    w->dropFile()->DropFiles({scratch.path() + QStringLiteral("/folder"), f1, f2});
    setZipEngine({});
    EXPECT_EQ(writes, 1);   // the files of one drop go in with one change
    EXPECT_EQ(messages.ids(), std::vector<int>{msg::AddFolder});
    EXPECT_EQ(names(w), QStringList({"one.txt", "two.txt"}));
    EXPECT_TRUE(QFile::exists(f1) && QFile::exists(f2));
    // The offer box appears once for the drop.
    EXPECT_EQ(log.events("box").filter(QStringLiteral("permanently removed")).size(), 1);
}

TEST_F(ArchiveWindowTest, ClosingDuringAnAddWaitsForItsOneChange)
{
    // With DeleteAfterUse on, the test checks that the files stay until the archive is saved, even
    // when closes were asked for during the add.
    settings().DeleteAfterUse = true;
    const QString kzd = dir(QStringLiteral("stop.kzd"));
    QPointer<TArchiveForm> w = open(kzd);
    const QStringList files = {makeFile(scratch.path(), QStringLiteral("1.txt"), "1"),
                               makeFile(scratch.path(), QStringLiteral("2.txt"), "2"),
                               makeFile(scratch.path(), QStringLiteral("3.txt"), "3")};
    QPointer<QMdiSubWindow> sub = w->subWindow();
    bool closedDuring = true;
    // While the engine adds, a zero-time timer is queued on the subwindow. It runs from the event
    // loop the add keeps turning.
    setZipEngine({[&](ZIPCMDSTRUCT *c) {
                      // The user closes the window, and the program, while the files are added.
                      QTimer::singleShot(0, sub, [&, sub] {
                          // Both closes asked for during the add must be refused at that moment;
                          // closedDuring records the subwindow's answer.
                          closedDuring = sub->close();
                          EXPECT_FALSE(form->close());
                      });
                      return dzip(c);
                  },
                  {}});
    // Three files in one chooser answer, so one add.
    chooser.answers.append(files);
    w->AddClicked();
    setZipEngine({});
    // Shows the queued close did run during the add and was refused.
    EXPECT_FALSE(closedDuring);
    // The three went in with one change; none is wiped before the archive is saved.
    EXPECT_TRUE(QFile::exists(files[0]));
    EXPECT_TRUE(QFile::exists(files[1]));
    EXPECT_TRUE(QFile::exists(files[2]));
    // Both closes follow once the add has ended; the added files go once it is saved.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(form->exitSequenceDone()); }, 20000));
    // After the program's exit sequence ends, waited for up to 20 s, the window is gone, the
    // sources are wiped and the archive holds all three.
    EXPECT_FALSE(w);
    for (const QString &file : files)
        EXPECT_FALSE(QFile::exists(file)) << qPrintable(file);
    EXPECT_EQ(readKzd(kzd), (Entries{{"1.txt", "1"}, {"2.txt", "2"}, {"3.txt", "3"}}));
}

// ---- extracting and deleting ------------------------------------------------------

// Several files added, or several entries deleted, by one command are one change of
// the archive: the engine writes it once.
TEST_F(ArchiveWindowTest, AnAddOrADeleteOfSeveralItemsChangesTheArchiveOnce)
{
    // The same checks for an encrypted and a plain archive.
    for (const bool encrypted : {true, false}) {
        const QString path = dir(encrypted ? QStringLiteral("once.kzd") : QStringLiteral("once.zip"));
        const Entries entries{{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "gamma"}, {"d.txt", "delta"}};
        if (encrypted)
            makeKzd(path, entries);
        else
            makeZip(path, entries, false);
        QPointer<TArchiveForm> w = open(path, encrypted ? kKey : QByteArray());
        ASSERT_TRUE(w);
        std::vector<std::int32_t> writes;
        setZipEngine({[&](ZIPCMDSTRUCT *c) {
                          // Records the function code of each engine call, then lets the default
                          // engine do the work.
                          writes.push_back(c->function);
                          return dzip(c);
                      },
                      {}});
        const QString folder = scratch.path() + (encrypted ? QStringLiteral("/k") : QStringLiteral("/z"));
        chooser.answers.append({makeFile(folder, QStringLiteral("x.txt"), "ex"),
                                makeFile(folder, QStringLiteral("y.txt"), "why"),
                                makeFile(folder, QStringLiteral("z.txt"), "zed")});
        w->AddClicked();
        // Three files added by one command give exactly one ZipAddFile call.
        EXPECT_EQ(writes, std::vector<std::int32_t>{ZipAddFile}) << encrypted;
        writes.clear();
        w->SelectAll();
        w->DeleteClicked();
        // Deleting all seven entries is one ZipDeleteEntry call.
        EXPECT_EQ(writes, std::vector<std::int32_t>{ZipDeleteEntry}) << encrypted;
        setZipEngine({});
        closeWindow(w);
        const Entries left = encrypted ? readKzd(path) : readZip(path, false);
        // After deleting everything, the written archive is empty or holds only the single entry
        // named by string resource 1310. The message shows what was found.
        EXPECT_TRUE(left.empty() || (left.size() == 1 && left.begin()->first == loadString(1310)))
            << encrypted << " " << (left.empty() ? "" : qPrintable(left.begin()->first));
    }
}

// The bar of every step, over archives of 1, 20 and 500 entries: it never falls and it
// ends full.
TEST_F(ArchiveWindowTest, EveryStepsBarRisesToTheEnd)
{
    // Save: a close that adds the marker first; SaveAfterAdd: one that wipes the sources
    // of an add (DeleteAfterUse) after the save.
    enum Step { Add, Extract, Delete, Save, SaveAfterAdd };
    // Three archive sizes times five steps: fifteen archives, each in its own folder.
    for (const int count : {1, 20, 500}) {
        for (const Step step : {Add, Extract, Delete, Save, SaveAfterAdd}) {
            const QString folder = dir(QStringLiteral("bar%1-%2").arg(count).arg(int(step)));
            // A separate folder per run, so extractions and archives of earlier runs do not meet.
            QDir().mkpath(folder);
            const QString kzd = folder + QStringLiteral("/bar.kzd");
            {
                // The archive in one writing.
                const QString zip = scratch.path() + QStringLiteral("/bar.zip");
                QFile::remove(zip);
                const QString source = scratch.path() + QStringLiteral("/src%1").arg(count);
                QStringList files;
                // Entry sizes are 100 plus (i * 37) mod 2000 bytes. For i = 60: 2220 mod 2000 =
                // 220, giving 320 bytes. Each entry is filled with one letter from 'a' to 'z' in
                // turn.
                for (int i = 0; i < count; ++i)
                    files << makeFile(source, QStringLiteral("e%1.txt").arg(i, 3, 10, QLatin1Char('0')),
                                      QByteArray(100 + i * 37 % 2000, char('a' + i % 26)));
                std::vector<bool> done;
                // One AddManyToZip call writes the whole archive. done is filled per file and not
                // checked here.
                ASSERT_TRUE(AddManyToZip(zip, files, QStringList(), true, done));
                ASSERT_TRUE(EncryptFileToContainer(zip, kzd, bytes(kKey), int(kKey.size())));
            }
            QPointer<TArchiveForm> w = open(kzd);
            ASSERT_TRUE(w);
            QList<int> bar;
            // Collects every value the bar is set to.
            auto connection = QObject::connect(form->progressBar(), &QProgressBar::valueChanged,
                                               [&](int v) { bar.append(v); });
            switch (step) {
            case Add:
                // A 300000-byte file, so the add takes more than one step of progress.
                chooser.answers.append({makeFile(folder + QStringLiteral("/in"), QStringLiteral("n1.bin"),
                                                 QByteArray(300000, 'n')),
                                        makeFile(folder + QStringLiteral("/in"), QStringLiteral("n2.txt"), "two")});
                w->AddClicked();
                break;
            case Extract:
                w->SelectAll();
                // Extraction of all entries goes into the archive's folder.
                w->ExtractClicked();
                break;
            case Delete:
                w->SelectAll();
                w->DeleteClicked();
                break;
            case Save:
            case SaveAfterAdd: {
                // Save deletes everything, so the close has the marker to add before writing.
                if (step == Save) {
                    w->SelectAll();
                    w->DeleteClicked();
                } else {
                    // SaveAfterAdd turns DeleteAfterUse on, so the close also wipes s1.bin and
                    // s2.txt after the save.
                    settings().DeleteAfterUse = true;
                    chooser.answers.append({makeFile(folder + QStringLiteral("/in"), QStringLiteral("s1.bin"),
                                                     QByteArray(400000, 's')),
                                            makeFile(folder + QStringLiteral("/in"), QStringLiteral("s2.txt"), "s")});
                    w->AddClicked();
                }
                // The close writes the archive back.
                QObject::disconnect(connection);
                // Only the close's values are kept, so the step before it does not count.
                bar.clear();
                connection = QObject::connect(form->progressBar(), &QProgressBar::valueChanged,
                                              [&](int v) { bar.append(v); });
                closeWindow(w);
                break;
            }
            }
            QObject::disconnect(connection);
            // Leading zeros come from the bar being reset before it shows. From the first positive
            // value on, values must never fall, and the last must be 100.
            const auto firstShown = std::find_if(bar.begin(), bar.end(), [](int v) { return v > 0; });
            ASSERT_NE(firstShown, bar.end()) << count << " " << int(step);
            EXPECT_TRUE(std::is_sorted(firstShown, bar.end())) << count << " " << int(step) << " "
                                                                << qPrintable(QDebug::toString(bar));
            EXPECT_EQ(bar.last(), 100) << count << " " << int(step);
            if (step == SaveAfterAdd) {
                // The wipe after the save really happened.
                EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/in/s1.bin")));
                settings().DeleteAfterUse = false;
            }
            // Steps other than the saves leave the window open, so it is closed here.
            if (w)
                closeWindow(w);
        }
    }
}

// The bar follows the whole of each step, the list's rebuild included: it never falls,
// the list's rows change while part of the bar is still ahead, and when the bar hides it
// stands at 100 with the list showing the step's outcome. An extraction whose last row
// is a folder entry and the opening of a ".zip" end full as well.
TEST_F(ArchiveWindowTest, TheBarFollowsEachStepToItsEnd)
{
    // Open is the opening of a ".zip" through the main window's command; the others run on an open
    // window.
    enum Step { Open, Extract, Add, Delete };
    const struct
    {
        Step step;
        bool encrypted;
    } cases[] = {{Open, false}, {Extract, false}, {Extract, true}, {Add, false},
                 {Add, true},   {Delete, false},  {Delete, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("step %1, %2").arg(int(c.step)).arg(c.encrypted ? "kzd" : "zip").toStdString());
        const QString folder = dir(QStringLiteral("end%1-%2/").arg(int(c.step)).arg(int(c.encrypted)));
        QDir().mkpath(folder);
        const QString path = folder + (c.encrypted ? QStringLiteral("A.kzd") : QStringLiteral("A.zip"));
        Entries entries;
        // Thirty entries e00.txt to e29.txt of 100 to 1550 bytes.
        for (int i = 0; i < 30; ++i)
            entries[QStringLiteral("e%1.txt").arg(i, 2, 10, QLatin1Char('0'))] = QByteArray(100 + i * 50, char('a' + i % 26));
        if (c.encrypted) {
            makeKzd(path, entries);
        } else {
            // A folder entry that sorts first: it is the last row an extraction visits.
            std::vector<test::CraftedEntry> crafted{{"0/", ""}};
            // The folder entry "0/" comes first, since the digit sorts before 'e'.
            for (const auto &[name, content] : entries)
                crafted.push_back({name.toUtf8(), content});
            ASSERT_TRUE(test::writeAll(path, test::craftZip(crafted)));
        }
        QList<int> bar;
        // atHide stays -1 until the first hide, so later hides are ignored. rowsAtHide is -1 while
        // no window is known.
        int atHide = -1;
        int rowsAtHide = -1;
        QPointer<TArchiveForm> w;
        const auto connection =
            QObject::connect(form->progressBar(), &QProgressBar::valueChanged, [&](int v) { bar.append(v); });
        // At the first hide, records the bar's value and the list's row count.
        HideWatch watch([&] {
            if (atHide >= 0)
                return;
            atHide = form->progressBar()->value();
            rowsAtHide = w ? w->ListView->topLevelItemCount() : -1;
        });
        // For Open the watch goes on before FileArchive, since the bar hides during the opening
        // itself.
        if (c.step == Open) {
            chooser.answers.append({path});
            form->progressBar()->installEventFilter(&watch);
            form->FileArchive();
            // The window is only known after FileArchive returns, so the row count read at the
            // hide was -1 and is replaced right after.
            w = form->activeArchiveWindow();
            ASSERT_TRUE(w);
            // The hide came before the window could be looked at: its rows are its own.
            rowsAtHide = w->ListView->topLevelItemCount();
            // The opening showed values between 0 and 100, and never fell.
            EXPECT_TRUE(std::any_of(bar.begin(), bar.end(), [](int v) { return v > 0 && v < 100; }))
                << qPrintable(QDebug::toString(bar));
            EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end())) << qPrintable(QDebug::toString(bar));
        } else {
            w = open(path, c.encrypted ? kKey : QByteArray());
            ASSERT_TRUE(w);
        }
        // For Extract the list keeps its rows, so expected stays as before.
        const int before = w->ListView->topLevelItemCount();
        int expected = before;
        // The bar when the list's rows start to change (refilled whole, or row by row).
        int atRefill = -1;
        // Records the bar's value at the first reset, insert or remove of the model's rows.
        const auto changing = [&] {
            if (atRefill < 0)
                atRefill = form->progressBar()->value();
        };
        QAbstractItemModel *model = w->ListView->model();
        // Whether the list is refilled whole or changed row by row, one of these signals fires
        // first.
        const QMetaObject::Connection refill[] = {
            QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, changing),
            QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, changing),
            QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, changing)};
        // Drops the values of the opening, which happened before for non-Open cases.
        bar.clear();
        form->progressBar()->installEventFilter(&watch);
        switch (c.step) {
        case Open:
            // The Open step already ran: 30 entries plus the folder entry.
            expected = int(entries.size()) + 1;
            break;
        case Extract:
            w->SelectAll();
            w->ExtractClicked();
            break;
        case Add:
            // Answers the DeleteAfterUse offer so nothing is wiped.
            setNextBoxAnswer(QMessageBox::No);   // DeleteAfterUse offer
            chooser.answers.append({makeFile(folder + QStringLiteral("in"), QStringLiteral("n1.txt"), "one"),
                                    makeFile(folder + QStringLiteral("in"), QStringLiteral("n2.txt"), "two")});
            w->AddClicked();
            expected = before + 2;
            break;
        case Delete:
            // Rows 3 and 7, so two rows go.
            w->selectRows({3, 7});
            w->DeleteClicked();
            expected = before - 2;
            break;
        }
        form->progressBar()->removeEventFilter(&watch);
        QObject::disconnect(connection);
        for (const QMetaObject::Connection &c : refill)
            QObject::disconnect(c);
        const QString shown = QDebug::toString(bar);
        if (c.step != Open) {
            // The bar moved at least once during the step and never fell.
            ASSERT_FALSE(bar.isEmpty());
            EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end())) << qPrintable(shown);
        }
        // At its first hide the bar stood at 100 and the list showed the step's outcome.
        EXPECT_EQ(atHide, 100) << qPrintable(shown);
        EXPECT_EQ(rowsAtHide, expected);
        if (c.step == Add || c.step == Delete) {
            // For Add and Delete, the rows started to change while the bar was still below 100, so
            // the rebuild is part of the bar.
            EXPECT_GE(atRefill, 0);
            EXPECT_LT(atRefill, 100) << qPrintable(shown);
        }
        closeWindow(w);
    }
}

// A close shows its work until the window goes: from its start to the end of the last
// wipe (the working zip's, the private copies') the busy text stands and the bar is
// shown, rising to 100, whether the close saves the archive or only wipes.
TEST_F(ArchiveWindowTest, AClosesBarRunsUntilItsLastWipe)
{
    // 64 << 10 is 65536 bytes. The 300 KiB noise entry (307200 bytes) lies above it.
    TArchiveForm::setLongWork(64 << 10);
    QByteArray noise(300 << 10, Qt::Uninitialized);
    // The seed makes the noise the same on every run. fillRange takes a count of quint32 values,
    // hence size / 4.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    const struct
    {
        const char *archive;
        bool changed;   // a file added before the close: it saves
        bool copies;    // copies left in the private folder
    } cases[] = {
        {"unchanged.kzd", false, false},
        {"changed.kzd", true, false},
        {"copies.kzd", false, true},
        {"copies.zip", false, true},
    };
    // Four closes: unchanged, after an add, with copies left in the private folder, and the same
    // for a zip.
    for (const auto &c : cases) {
        const QString path = dir(QString::fromLatin1(c.archive));
        const bool encrypted = path.endsWith(QStringLiteral(".kzd"));
        if (encrypted)
            makeKzd(path, {{"noise.bin", noise}, {"a.txt", "a"}});
        else
            makeZip(path, {{"noise.bin", noise}, {"a.txt", "a"}}, false);
        QPointer<TArchiveForm> w = open(path, encrypted ? kKey : QByteArray());
        ASSERT_TRUE(w) << c.archive;
        // An add before the close makes the close save the archive.
        if (c.changed) {
            chooser.answers.append({makeFile(scratch.path() + QStringLiteral("/in"), QStringLiteral("n.txt"), "new")});
            w->AddClicked();
        }
        QString copies;
        if (c.copies) {
            // Files in the window's private folder, one inside a subfolder, stand for copies the
            // close must wipe.
            copies = w->session()->privateFolder();
            ASSERT_FALSE(copies.isEmpty());
            ASSERT_TRUE(test::writeAll(copies + QStringLiteral("/one.bin"), noise));
            ASSERT_TRUE(QDir().mkpath(copies + QStringLiteral("/sub")));
            ASSERT_TRUE(test::writeAll(copies + QStringLiteral("/sub/two.bin"), noise.left(100 << 10)));
        }
        // Kept before the close, since the window is gone afterwards.
        const QString working = w->WorkingPath();
        // True while the encrypted working zip or the private copies folder still exists.
        const auto workLeft = [&] {
            return (encrypted && QFile::exists(working)) || (!copies.isEmpty() && QFileInfo::exists(copies));
        };
        QList<int> values;
        // Starts true and becomes false if any positive value is set while the bar is hidden or
        // the busy text is not shown.
        bool shownAndBusy = true;
        bool busyAtHide = false;
        bool workLeftAtHide = true;
        int hides = 0;
        // Records each value and, for each positive one, checks that the bar is visible and the
        // status text is string resource 1506.
        const auto connection = QObject::connect(form->progressBar(), &QProgressBar::valueChanged, [&](int v) {
            values.append(v);
            // The bar is set to 0 before it is shown.
            if (v > 0)
                shownAndBusy = shownAndBusy && form->progressBar()->isVisible() && form->statusText(6) == loadString(1506);
        });
        // Counts hides and notes the busy text and the work left at each one. The last hide's
        // values are kept.
        HideWatch watch([&] {
            ++hides;
            busyAtHide = form->statusText(6) == loadString(1506);
            workLeftAtHide = workLeft();
        });
        form->progressBar()->installEventFilter(&watch);
        closeWindow(w);
        form->progressBar()->removeEventFilter(&watch);
        QObject::disconnect(connection);
        const QString shown = QDebug::toString(values);
        ASSERT_FALSE(values.isEmpty()) << c.archive;
        EXPECT_TRUE(shownAndBusy) << c.archive << " " << qPrintable(shown);
        // The close's values never fall, pass between 0 and 100 and end at 100.
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << c.archive << " " << qPrintable(shown);
        EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](int v) { return v > 0 && v < 100; }))
            << c.archive << " " << qPrintable(shown);
        EXPECT_EQ(values.last(), 100) << c.archive << " " << qPrintable(shown);
        // Hidden once, after the last wipe, with the busy text still up.
        EXPECT_EQ(hides, 1) << c.archive;
        EXPECT_TRUE(busyAtHide) << c.archive;
        EXPECT_FALSE(workLeftAtHide) << c.archive;
        EXPECT_TRUE(form->statusText(6).isEmpty()) << c.archive;
        if (encrypted) {
            // The encrypted working zip and the private copies are gone after the close.
            EXPECT_FALSE(QFile::exists(working)) << c.archive;
        }
        if (c.copies) {
            EXPECT_FALSE(QFileInfo::exists(copies)) << c.archive;
        }
    }
}

// What the bar paints while a step runs: its first move is painted at once (not only
// once it moved a chunk's width), an extraction paints a moved bar before a twentieth of
// its entries were written, and a step that ran to its end shows the full bar for a
// frame of the screen before the bar hides.
TEST_F(ArchiveWindowTest, TheBarPaintsItsFirstMoveAtOnceAndIsSeenFullBeforeItHides)
{
    enum Step { Extract, Add, Delete };
    // 300 entries, enough that an extraction can be seen moving before a twentieth of them is
    // written.
    constexpr int kEntries = 300;
    Entries entries;
    for (int i = 0; i < kEntries; ++i)
        entries[QStringLiteral("p%1.txt").arg(i, 3, 10, QLatin1Char('0'))] = QByteArray(200, char('a' + i % 26));
    // Numbers a separate folder for each of the six runs.
    int made = 0;
    for (const bool encrypted : {false, true}) {
        for (const Step step : {Extract, Add, Delete}) {
            SCOPED_TRACE(QStringLiteral("step %1, %2").arg(int(step)).arg(encrypted ? "kzd" : "zip").toStdString());
            const QString folder = dir(QStringLiteral("paint%1/").arg(++made));
            QDir().mkpath(folder);
            const QString path = folder + (encrypted ? QStringLiteral("P.kzd") : QStringLiteral("P.zip"));
            {
                // For a zip the archive is written in place. For a ".kzd" an intermediate zip is
                // written in scratch and then put in the container.
                const QString zip = encrypted ? scratch.path() + QStringLiteral("/p.zip") : path;
                QFile::remove(zip);
                QStringList files;
                for (const auto &[name, content] : entries)
                    files << makeFile(scratch.path() + QStringLiteral("/psrc"), name, content);
                std::vector<bool> done;
                ASSERT_TRUE(AddManyToZip(zip, files, QStringList(), encrypted, done));
                if (encrypted) {
                    ASSERT_TRUE(EncryptFileToContainer(zip, path, bytes(kKey), int(kKey.size())));
                    QFile::remove(zip);
                }
            }
            // Opened before the unzip hook is installed, so the count covers only the step.
            QPointer<TArchiveForm> w = open(path, encrypted ? kKey : QByteArray());
            ASSERT_TRUE(w);
            // The entries written so far, counted at the engine.
            int extracted = 0;
            // Counts each extracted entry at the engine and passes the call to the default dunzip.
            setZipEngine({{}, [&](UNZIPCMDSTRUCT *command) {
                              if (command->function == UnzipExtractEntry)
                                  ++extracted;
                              return dunzip(command);
                          }});
            QProgressBar *bar = form->progressBar();
            QElapsedTimer clock;
            clock.start();
            // The bar's value and time at each paint, with the number of entries extracted by
            // then.
            struct Paint
            {
                int value;
                qint64 at;
                int extracted;
            };
            std::vector<Paint> painted;
            std::vector<Paint> atHide;   // the paints when the bar hid
            qint64 hiddenAt = -1;
            // Every paint of the bar is recorded. At the first hide the time is taken and the
            // paints so far are copied, so later paints do not count.
            EventWatch watch(bar, [&](QEvent *event) {
                if (event->type() == QEvent::Paint)
                    painted.push_back({bar->value(), clock.elapsed(), extracted});
                else if (event->type() == QEvent::Hide && hiddenAt < 0) {
                    hiddenAt = clock.elapsed();
                    atHide = painted;
                }
            });
            QList<int> set;
            // Records only positive values, so set.first() is the step's first move.
            const auto connection = QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) {
                if (v > 0)
                    set.append(v);
            });
            switch (step) {
            case Extract:
                w->SelectAll();
                w->ExtractClicked();
                // All 300 entries passed through the engine.
                EXPECT_EQ(extracted, kEntries);
                break;
            case Add: {
                QStringList files;
                for (int i = 0; i < 10; ++i)
                    files << makeFile(folder + QStringLiteral("in"), QStringLiteral("new%1.txt").arg(i), "new");
                chooser.answers.append(files);
                w->AddClicked();
                EXPECT_EQ(int(w->rows().size()), kEntries + 10);
                break;
            }
            case Delete:
                w->selectRows({3, 50, 100, 299});
                w->DeleteClicked();
                EXPECT_EQ(int(w->rows().size()), kEntries - 4);
                break;
            }
            QObject::disconnect(connection);
            setZipEngine({});
            QString shown;
            for (const Paint &p : atHide)
                shown += QStringLiteral("%1@%2 ").arg(p.value).arg(p.at);
            // The first value set must appear among the painted values before the hide, not only
            // once the bar had moved further.
            ASSERT_FALSE(set.isEmpty());
            ASSERT_GE(hiddenAt, 0);
            ASSERT_FALSE(atHide.empty());
            // Its first move, painted.
            EXPECT_TRUE(std::any_of(atHide.begin(), atHide.end(), [&](const Paint &p) { return p.value == set.first(); }))
                << set.first() << " never painted: " << qPrintable(shown);
            // For an extraction, the first painted value between 0 and 100 came when at most 15
            // entries (300 / 20) had been written.
            if (step == Extract) {
                const auto moved = std::find_if(atHide.begin(), atHide.end(),
                                                [](const Paint &p) { return p.value > 0 && p.value < 100; });
                ASSERT_NE(moved, atHide.end()) << qPrintable(shown);
                EXPECT_LE(moved->extracted, kEntries / 20) << qPrintable(shown);
            }
            // Full when it hid, and full for a frame of the screen by then.
            EXPECT_EQ(atHide.back().value, 100) << qPrintable(shown);
            // The first paint at 100 must come at least one frame before the hide.
            const auto full = std::find_if(atHide.begin(), atHide.end(), [](const Paint &p) { return p.value == 100; });
            ASSERT_NE(full, atHide.end()) << qPrintable(shown);
            // The screen's refresh rate, or 60 Hz when none is known. At 60 Hz, 1000 / 60 gives a
            // frame of 16 ms after truncation.
            const double rate = bar->screen() && bar->screen()->refreshRate() > 1.0 ? bar->screen()->refreshRate() : 60.0;
            EXPECT_GE(hiddenAt - full->at, qint64(1000.0 / rate)) << qPrintable(shown);
            closeWindow(w);
        }
    }
}

TEST_F(ArchiveWindowTest, ExtractionAsksBeforeReplacingAndRaisesTheProgressWithTheBytes)
{
    struct Case
    {
        const char *archive;
        bool encrypted;
        QMessageBox::StandardButton answer;
        QByteArray expected;
    };
    // Each kind of archive, answering No and Yes to the overwrite question.
    const Case cases[] = {
        {"E.kzd", true, QMessageBox::No, "mine"},
        {"E.kzd", true, QMessageBox::Yes, "from archive b"},
        {"E.zip", false, QMessageBox::No, "mine"},
        {"E.zip", false, QMessageBox::Yes, "from archive b"},
    };
    for (const Case &c : cases) {
        // The folder name is built from the flag and the answer's value, so each case extracts
        // into its own folder.
        const QString folder = dir(QStringLiteral("x%1%2").arg(c.encrypted).arg(int(c.answer)));
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + QString::fromLatin1(c.archive);
        const Entries entries{{"a.txt", "from archive a"}, {"b.txt", "from archive b"}, {"c.txt", "from archive c"}};
        if (c.encrypted)
            makeKzd(path, entries);
        else
            makeZip(path, entries, false);
        // A file of an entry's name already lies where the extraction writes.
        makeFile(folder, QStringLiteral("b.txt"), "mine");
        QPointer<TArchiveForm> w = open(path, c.encrypted ? kKey : QByteArray());
        ASSERT_TRUE(w);
        QList<int> progress;
        auto connection = QObject::connect(form->progressBar(), &QProgressBar::valueChanged,
                                           [&](int v) { progress.append(v); });
        w->SelectAll();
        log.clear();
        setNextBoxAnswer(c.answer);
        w->ExtractClicked();
        QObject::disconnect(connection);
        // Zeros come from the bar being reset.
        progress.removeAll(0);     // the bar starting afresh
        // The three entries are 14 bytes each, so the bar rises by whole thirds of 42 bytes: 14 *
        // 100 / 42 = 33, then 66, then 100.
        EXPECT_EQ(progress, QList<int>({33, 66, 100})) << c.archive;
        const QStringList boxes = log.events("box");
        // One overwrite question, for b.txt only, naming its full path.
        EXPECT_EQ(boxes.filter(QStringLiteral(" already exists. Do you want to overwrite this file?")),
                  QStringList{folder + QStringLiteral("/b.txt already exists. Do you want to overwrite this file?")})
            << c.archive;
        EXPECT_EQ(test::readAll(folder + QStringLiteral("/a.txt")), "from archive a");
        EXPECT_EQ(test::readAll(folder + QStringLiteral("/b.txt")), c.expected);
        EXPECT_EQ(test::readAll(folder + QStringLiteral("/c.txt")), "from archive c");
        // One completion box, whatever the answer was.
        EXPECT_EQ(boxes.count(QStringLiteral("Operation completed.")), 1);
        closeWindow(w);
        EXPECT_EQ(tempLeftovers(), QStringList()) << c.archive;
    }
}

// A folder entry makes its folder or keeps the one there, and asks nothing; a file
// entry below it still asks before it replaces a file.
TEST_F(ArchiveWindowTest, AFolderEntryMakesOrKeepsItsFolderWithoutAQuestion)
{
    // With the folder absent, the entry makes it. With a folder present holding another file, the
    // entry keeps it, and the file stays.
    for (const bool folderThere : {false, true}) {
        SCOPED_TRACE(folderThere);
        const QString folder = dir(QStringLiteral("f%1/").arg(folderThere));
        QDir().mkpath(folder);
        const QString zip = folder + QStringLiteral("F.zip");
        // test::craftZip writes the entries as given, including the folder entry "sub/".
        ASSERT_TRUE(test::writeAll(zip, test::craftZip({{"sub/", ""}, {"sub/inner.txt", "inner"}, {"top.txt", "top"}})));
        if (folderThere)
            makeFile(folder + QStringLiteral("sub"), QStringLiteral("mine.txt"), "mine");
        QPointer<TArchiveForm> w = open(zip, QByteArray());
        ASSERT_TRUE(w);
        w->SelectAll();
        log.clear();
        w->ExtractClicked();
        // No box asks about replacing anything on the first extraction.
        EXPECT_TRUE(log.events("box").filter(QStringLiteral("already exists")).isEmpty());
        EXPECT_TRUE(QFileInfo(folder + QStringLiteral("sub")).isDir());
        EXPECT_EQ(test::readAll(folder + QStringLiteral("sub/inner.txt")), "inner");
        EXPECT_EQ(QFile::exists(folder + QStringLiteral("sub/mine.txt")), folderThere);
        EXPECT_EQ(log.events("box").count(QStringLiteral("Operation completed.")), 1);
        EXPECT_TRUE(messages.ids().empty());
        // Again: the file below it now asks, the folder still does not.
        log.clear();
        // On the second extraction the two files now exist and both ask, while the folder entry
        // still does not.
        setNextBoxAnswer(QMessageBox::No);
        w->ExtractClicked();
        EXPECT_EQ(log.events("box").filter(QStringLiteral("already exists")).size(), 2);
        EXPECT_TRUE(log.events("box").filter(QStringLiteral("sub/ already exists")).isEmpty());
        closeWindow(w);
    }
}

TEST_F(ArchiveWindowTest, AnEntryNeverReplacesItsOwnArchive)
{
    const QString zip = dir(QStringLiteral("self.zip"));
    // A file named like the archive itself is added as its entry, so extracting it beside the
    // archive would land on the archive.
    const QString inner = makeFile(scratch.path(), QStringLiteral("self.zip"), "not the archive");
    ASSERT_TRUE(AddToZip(zip, inner, false));
    const QByteArray before = test::readAll(zip);
    QPointer<TArchiveForm> w = open(zip, QByteArray());
    w->SelectAll();
    w->ExtractClicked();
    // The extraction gives the ExtractFromArchive message, asks nothing and leaves the archive's
    // bytes unchanged.
    EXPECT_EQ(messages.ids(), std::vector<int>{msg::ExtractFromArchive});
    EXPECT_EQ(test::readAll(zip), before);
    EXPECT_TRUE(log.events("box").filter(QStringLiteral("already exists")).isEmpty());
}

TEST_F(ArchiveWindowTest, ExtractAndOpenHandlesTheLastSelectedRow)
{
    const QString kzd = dir(QStringLiteral("O.kzd"));
    makeKzd(kzd, {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
    QPointer<TArchiveForm> w = open(kzd);
    // With two rows selected, only the later one, b.txt, is extracted and opened. a.txt is not
    // extracted at all.
    w->selectRows({0, 1});
    w->ExtractAndOpen();
    EXPECT_EQ(opened, QStringList{dir(QStringLiteral("b.txt"))});
    EXPECT_FALSE(QFile::exists(dir(QStringLiteral("a.txt"))));
    // No "don't forget" box comes with the first Extract & Open here. The test expects it, once,
    // on the next.
    EXPECT_TRUE(log.events("box").filter(QStringLiteral("don't forget")).isEmpty());
    opened.clear();
    w->selectRows({2});
    w->ExtractAndOpen();
    EXPECT_EQ(opened, QStringList{dir(QStringLiteral("c.txt"))});
    EXPECT_EQ(log.events("box").filter(QStringLiteral("don't forget")).size(), 1);
}

TEST_F(ArchiveWindowTest, DeletingAsksWithTheNameOrTheCount)
{
    const QString kzd = dir(QStringLiteral("D.kzd"));
    makeKzd(kzd, {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}, {"d.txt", "d"}, {"e.txt", "e"}});
    QPointer<TArchiveForm> w = open(kzd);
    // The rows selected, the answer, the exact question expected, and the names left.
    const struct
    {
        QList<int> rows;
        QMessageBox::StandardButton answer;
        const char *question;
        QStringList left;
    } cases[] = {
        {{1}, QMessageBox::No, "Are you sure you want to securely wipe and delete b.txt from this archive?",
         {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}},
        {{1}, QMessageBox::Yes, "Are you sure you want to securely wipe and delete b.txt from this archive?",
         {"a.txt", "c.txt", "d.txt", "e.txt"}},
        {{0, 1, 2, 3}, QMessageBox::Yes, "Are you sure you want to securely wipe and delete these 4 files from this archive?",
         {}},
    };
    for (const auto &c : cases) {
        // One row gives a question with its name, several rows a question with their count.
        w->selectRows(c.rows);
        log.clear();
        setNextBoxAnswer(c.answer);
        w->DeleteClicked();
        EXPECT_EQ(log.events("box").first(), QString::fromLatin1(c.question));
        EXPECT_EQ(names(w), c.left);
        // A refused question keeps the selection; a deletion relists without one.
        EXPECT_EQ(w->archiveMenu()->findChild<QAction *>(QStringLiteral("Delete1"))->isEnabled(),
                  c.answer == QMessageBox::No);
    }
    closeWindow(w);
    const Entries e = readKzd(kzd);
    // Deleting everything leaves only the marker to be written at the close.
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e.begin()->first, QStringLiteral("Kryzel Marker.txt"));
}

// Two entries of one name (another tool wrote them): the row the user chose goes.
TEST_F(ArchiveWindowTest, DeletingOneOfTwoEntriesOfOneNameRemovesTheChosenRow)
{
    const QByteArray first = "the first one";
    const QByteArray second = "the second, a longer one";
    // Two entries named same.txt with contents of different lengths, so rowOf can find each one.
    const QByteArray crafted = test::craftZip({{"same.txt", first}, {"other.txt", "other"}, {"same.txt", second}});
    int n = 0;
    // Four archives: each kind, deleting the first or the second same.txt.
    for (const bool encrypted : {false, true}) {
        for (const QByteArray &chosen : {first, second}) {
            SCOPED_TRACE(std::string(encrypted ? "kzd " : "zip ") + chosen.toStdString());
            // Numbered base names keep the archives apart.
            const QString archive = craftedArchive(dir(QStringLiteral("Same%1").arg(++n)), crafted, encrypted);
            QPointer<TArchiveForm> w = open(archive, encrypted ? kKey : QByteArray());
            ASSERT_TRUE(w);
            const int row = rowOf(w, QStringLiteral("same.txt"), chosen.size());
            ASSERT_GE(row, 0);
            w->selectRows({row});
            setNextBoxAnswer(QMessageBox::Yes);
            w->DeleteClicked();
            // Exactly one row went.
            ASSERT_EQ(w->rows().size(), 2u);
            closeWindow(w);
            const QByteArray kept = chosen == first ? second : first;
            const Entries left = encrypted ? readKzd(archive) : readZip(archive, false);
            // The same.txt left holds the other content, showing the chosen row was deleted and
            // not the first of its name.
            EXPECT_EQ(left, (Entries{{QStringLiteral("other.txt"), "other"}, {QStringLiteral("same.txt"), kept}}));
            EXPECT_TRUE(messages.ids().empty());
        }
    }
}

// Extract, Extract & Open and a move take the chosen row's own entry, not the first of
// its name.
TEST_F(ArchiveWindowTest, TheSecondOfTwoEntriesOfOneNameIsTakenAsItself)
{
    const QByteArray first = "the first one";
    const QByteArray second = "the second, a longer one";
    const QByteArray crafted = test::craftZip({{"same.txt", first}, {"other.txt", "other"}, {"same.txt", second}});
    int n = 0;
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "kzd" : "zip");
        const QString folder = dir(QStringLiteral("dup%1").arg(++n));
        QDir().mkpath(folder);
        const QString archive = craftedArchive(folder + QStringLiteral("/Same"), crafted, encrypted);
        QPointer<TArchiveForm> w = open(archive, encrypted ? kKey : QByteArray());
        ASSERT_TRUE(w);
        // Finds a row by its name and its content's length.
        const auto rowOf = [&](const QByteArray &data) { return ::rowOf(w, QStringLiteral("same.txt"), data.size()); };
        const QString copy = folder + QStringLiteral("/same.txt");
        // Each copy is removed after each check, so the next extraction asks nothing.
        for (const QByteArray &chosen : {second, first}) {
            w->selectRows({rowOf(chosen)});
            w->ExtractClicked();
            EXPECT_EQ(test::readAll(copy), chosen);
            QFile::remove(copy);
            opened.clear();
            w->selectRows({rowOf(chosen)});
            w->ExtractAndOpen();
            // Extract & Open opened the copy and it holds the chosen row's data.
            ASSERT_EQ(opened, QStringList{copy});
            EXPECT_EQ(test::readAll(copy), chosen);
            QFile::remove(copy);
        }
        // Both at once: the one taken later asks before it replaces the one taken first,
        // though that one has not got its name yet.
        const bool secondTakenFirst = rowOf(second) > rowOf(first);   // rows are taken from the last up
        for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
            SCOPED_TRACE(answer == QMessageBox::Yes ? "replaced" : "kept");
            setNextBoxAnswer(answer);
            w->selectRows({rowOf(first), rowOf(second)});
            w->ExtractClicked();
            clearBoxAnswers();
            const bool laterKept = answer == QMessageBox::Yes;
            // Which content survives follows from which one was taken later and the answer.
            // Example: second taken first and No: the later one (first) is refused, so the copy
            // holds second.
            EXPECT_EQ(test::readAll(copy), secondTakenFirst != laterKept ? second : first);
            QFile::remove(copy);
        }
        // The second one moves; the first stays.
        const QString target = folder + QStringLiteral("/Target.kzd");
        QPointer<TArchiveForm> t = open(target);
        ASSERT_TRUE(t);
        w->selectRows({rowOf(second)});
        // A drop of the source window on the target moves the selected row into it.
        t->ListDragDrop(w);
        closeWindow(t);
        closeWindow(w);
        // The target got the second same.txt and the source kept the first.
        EXPECT_EQ(readKzd(target), (Entries{{QStringLiteral("same.txt"), second}}));
        const Entries left = encrypted ? readKzd(archive) : readZip(archive, false);
        EXPECT_EQ(left, (Entries{{QStringLiteral("other.txt"), "other"}, {QStringLiteral("same.txt"), first}}));
        EXPECT_TRUE(messages.ids().empty());
    }
}

// A zip made elsewhere whose entries this program cannot read: one box for each cause,
// naming it and the first entries concerned, and the other entries are extracted.
TEST_F(ArchiveWindowTest, EntriesThatCannotBeReadAreToldOnceByCause)
{
    std::vector<test::CraftedEntry> entries{{"readable.txt", "plain"}};
    // Forty entries p01.txt to p40.txt, made so that this program cannot read them for lack of
    // their own password.
    for (int i = 1; i <= 40; ++i)
        entries.push_back({"p" + QByteArray::number(i).rightJustified(2, '0') + ".txt", "twelve bytes of header", false,
                           0, true});
    // Method numbers 9 and 98, Deflate64 and PPMd per the test that follows, which the program
    // cannot read.
    entries.push_back({"d64.bin", "deflate64", false, 9});
    entries.push_back({"ppmd.bin", "ppmd", false, 98});
    const QString zip = dir(QStringLiteral("Made elsewhere.zip"));
    ASSERT_TRUE(test::writeAll(zip, test::craftZip(entries)));
    QPointer<TArchiveForm> w = open(zip, QByteArray());
    ASSERT_TRUE(w);
    // Extraction first, then a move into a new ".kzd".
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "extract");
        log.clear();
        w->SelectAll();
        QPointer<TArchiveForm> t;
        if (move) {
            t = open(dir(QStringLiteral("Moved.kzd")));
            ASSERT_TRUE(t);
            t->ListDragDrop(w);
        } else {
            w->ExtractClicked();
        }
        const QStringList boxes = log.events("box");
        const QStringList password = boxes.filter(QStringLiteral("password of their own"));
        const QStringList method = boxes.filter(QStringLiteral("compression method"));
        // One box per cause, not one per entry.
        ASSERT_EQ(password.size(), 1);
        ASSERT_EQ(method.size(), 1);
        EXPECT_TRUE(password[0].startsWith(QStringLiteral("Could not extract file from archive.")));
        // The box names the first five entries and counts the other 35 of the 40.
        EXPECT_TRUE(password[0].contains(QStringLiteral("p01.txt, p02.txt, p03.txt, p04.txt, p05.txt and 35 more")))
            << password[0].toStdString();
        EXPECT_TRUE(method[0].contains(QStringLiteral("d64.bin, ppmd.bin."))) << method[0].toStdString();
        // No error message beside the boxes.
        EXPECT_TRUE(messages.ids().empty());
        if (move) {
            // Only the readable entry moved.
            EXPECT_EQ(names(t), QStringList{"readable.txt"});
            closeWindow(t);
        } else {
            EXPECT_EQ(test::readAll(dir(QStringLiteral("readable.txt"))), QByteArray("plain"));
        }
    }
    // 43 entries less the one readable entry that moved.
    EXPECT_EQ(w->rows().size(), 42u);   // the readable one moved
    closeWindow(w);
}

// The same in a plain zip and inside a ".kzd", whose entries are always read with the
// archive's own password (an entry's own password refuses it; data that comes out wrong
// after its check passed is told as damage): one box for the cause, naming the first of
// the chosen rows in list order, whether one row or all 200 were chosen.
TEST_F(ArchiveWindowTest, UnreadableEntriesAreToldOncePerCauseInEitherKindOfArchive)
{
    // 200 entries z001.txt to z200.txt for each cause.
    std::vector<std::pair<QByteArray, QByteArray>> entries;
    // The same 200 names are used for the own-password causes and the compression-method cause.
    std::vector<test::CraftedEntry> methods;
    for (int i = 1; i <= 200; ++i) {
        const QByteArray name = "z" + QByteArray::number(i).rightJustified(3, '0') + ".txt";
        entries.push_back({name, "the entry " + name});
        // Odd numbers get method 9 and even ones 98.
        methods.push_back({name, "the entry " + name, false, quint16(i % 2 ? 9 : 98)});   // Deflate64, PPMd
    }
    const QString aes = scratch.path() + QStringLiteral("/aes.zip");
    // AES entries with a password of their own, which the archive's key cannot open.
    ASSERT_TRUE(test::writeAesZip(aes, entries, "Another password 7"));
    struct Cause
    {
        const char *label;
        QByteArray zip;
        QString text;
    };
    // Three causes, each tried in a plain zip and in a ".kzd", with one row or all: twelve
    // archives.
    const Cause causes[] = {
        // Made by Info-ZIP's zip -P; the archive's password passes the check of z003.txt,
        // whose data then comes out wrong: in a ".kzd" that is told as damage.
        {"zip -P", test::readAll(test::testSourceDir() + QStringLiteral("/fixtures/infozip_own_password.zip")),
         QStringLiteral("These entries have a password of their own, which Kryzel does not know: ")},
        {"AES", test::readAll(aes),
         QStringLiteral("These entries have a password of their own, which Kryzel does not know: ")},
        {"method", test::craftZip(methods),
         QStringLiteral("These entries use a compression method that Kryzel cannot read: ")},
    };
    int made = 0;
    for (const bool encrypted : {false, true}) {
        for (const Cause &cause : causes) {
            for (const bool all : {false, true}) {
                SCOPED_TRACE(QStringLiteral("%1, %2, %3")
                                 .arg(encrypted ? "kzd" : "zip", cause.label, all ? "200 rows" : "1 row")
                                 .toStdString());
                // Numbered names keep each archive separate.
                const QString archive =
                    craftedArchive(dir(QStringLiteral("Made elsewhere %1").arg(++made)), cause.zip, encrypted);
                QPointer<TArchiveForm> w = open(archive, encrypted ? kKey : QByteArray());
                ASSERT_TRUE(w && w->isOpen());
                // Each archive lists all 200 entries even though none can be read.
                ASSERT_EQ(w->rows().size(), 200u);
                log.clear();
                messages.clear();
                if (all)
                    w->SelectAll();
                else
                    w->selectRows({0});
                w->ExtractClicked();
                // Only in a ".kzd" with all rows chosen is z003.txt reached, which the archive's
                // key passes but whose data comes out wrong. It is told as damage and left out of
                // the named list.
                const bool damage = encrypted && all && QByteArray(cause.label) == "zip -P";
                const QStringList boxes = log.events(QStringLiteral("box"));
                // One box whatever the cause and the number of rows.
                ASSERT_EQ(boxes.size(), 1) << boxes.join(QLatin1Char('\n')).toStdString();
                EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Could not extract file from archive.")))
                    << boxes[0].toStdString();
                // With one row only z001.txt is named. Otherwise five names and the rest counted:
                // 200 - 5 = 195, or 194 once z003.txt is told apart.
                const QString named = !all ? QStringLiteral("z001.txt.")
                    : damage ? QStringLiteral("z001.txt, z002.txt, z004.txt, z005.txt, z006.txt and 194 more.")
                             : QStringLiteral("z001.txt, z002.txt, z003.txt, z004.txt, z005.txt and 195 more.");
                EXPECT_TRUE(boxes[0].endsWith(cause.text + named)) << boxes[0].toStdString();
                // The damaged one has the message of an entry that cannot be read.
                EXPECT_EQ(messages.ids(), damage ? std::vector<int>{msg::ExtractFromArchive} : std::vector<int>{})
                    << messages.ids().size() << " messages";
                // Nothing was extracted: the folder holds only the archive.
                EXPECT_EQ(folderEntries(dir()), QStringList{QFileInfo(archive).fileName()});
                closeWindow(w);
                // Removed so the next run's folder check sees only its own archive.
                QFile::remove(archive);
            }
        }
    }
}

// ---- sorting ----------------------------------------------------------------------

TEST_F(ArchiveWindowTest, ColumnClicksSortEveryWindowAndShiftReverses)
{
    const QString zip = dir(QStringLiteral("S.zip"));
    makeZip(zip, {{"b.txt", QByteArray(10, 'b')}, {"C.txt", QByteArray(3000, 'c')}, {"a.txt", QByteArray(500, 'a')}},
            false);
    QPointer<TArchiveForm> w = open(zip, QByteArray());
    QHeaderView *header = w->ListView->header();
    // Clicks the middle of the column's header section, with the given modifiers.
    const auto click = [&](int column, Qt::KeyboardModifiers modifiers) {
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, modifiers, at);
    };
    // Column 0 sorts by name, upper case first. Column 2 sorts by uncompressed size. Shift
    // reverses.
    const struct
    {
        int column;
        Qt::KeyboardModifiers modifiers;
        QStringList order;
    } cases[] = {
        {0, Qt::NoModifier, {"C.txt", "a.txt", "b.txt"}},
        {0, Qt::ShiftModifier, {"b.txt", "a.txt", "C.txt"}},
        {2, Qt::NoModifier, {"b.txt", "a.txt", "C.txt"}},
        {2, Qt::ShiftModifier, {"C.txt", "a.txt", "b.txt"}},
        {0, Qt::NoModifier, {"C.txt", "a.txt", "b.txt"}},
    };
    for (const auto &c : cases) {
        click(c.column, c.modifiers);
        EXPECT_EQ(shownNames(w), c.order) << c.column << int(c.modifiers);
        // Each click is stored in the settings: the column and whether Shift reversed it.
        EXPECT_EQ(settings().SortColumn, c.column);
        EXPECT_EQ(settings().ReverseSort, c.modifiers == Qt::ShiftModifier);
    }
    // The choice holds for a window opened afterwards.
    settings().SortColumn = 2;
    settings().ReverseSort = true;
    QPointer<TArchiveForm> other = open(dir(QStringLiteral("S2.zip")), QByteArray());
    other->ExplorerDroppedFile(nullptr, makeFile(scratch.path(), QStringLiteral("small"), "s"), {}, {});
    other->ExplorerDroppedFile(nullptr, makeFile(scratch.path(), QStringLiteral("large"), QByteArray(9000, 'l')), {}, {});
    // The 9000-byte file comes before the one-byte file.
    EXPECT_EQ(shownNames(other), QStringList({"large", "small"}));
}

TEST_F(ArchiveWindowTest, SortingKeepsTheSelection)
{
    const QString zip = dir(QStringLiteral("K.zip"));
    makeZip(zip, {{"a", "1"}, {"b", "22"}, {"c", "333"}}, false);
    QPointer<TArchiveForm> w = open(zip, QByteArray());
    // Row 0 is "a" before the reverse sort.
    w->selectRows({0});
    settings().ReverseSort = true;
    w->SortList();
    EXPECT_EQ(shownNames(w), QStringList({"c", "b", "a"}));
    // The selection followed "a" to its new row 2.
    EXPECT_EQ(w->selectedRows(), QList<int>{2});
}

// After an add (one new name, one replaced entry) and a delete, the list shows what a
// whole sort of a fresh listing shows, in every order (each column, both directions),
// with entries in folders and rows that tie; the rows a change left alone keep their
// items.
TEST_F(ArchiveWindowTest, AChangeUpdatesTheListAsAWholeSortWould)
{
    // Sizes repeat (ties in every size column; all dates are one day), some entries lie
    // in folders, and two root entries share a size with the new file.
    Entries entries;
    // 24 entries: i % 3 puts them in dir/, dir/sub/ or the root.
    for (int i = 0; i < 24; ++i) {
        const QString folder = i % 3 == 0 ? QStringLiteral("dir/") : i % 3 == 1 ? QStringLiteral("dir/sub/") : QString();
        // Sizes are 40 + (i % 5) * 30 plus one digit, so five sizes repeat: i = 7 gives 40 + 60 +
        // 1 = 101 bytes.
        entries[folder + QStringLiteral("e%1.txt").arg(i, 2, 10, QLatin1Char('0'))] =
            QByteArray(40 + (i % 5) * 30, char('a' + i % 26)) + QByteArray::number(i % 4);
    }
    const auto texts = [](const QStringList &cells) { return cells.join(QLatin1Char('|')); };
    // The five cells of each shown row, joined with '|'.
    const auto shownRows = [&](const TArchiveForm *w) {
        QStringList rows;
        for (int i = 0; i < w->ListView->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < 5; ++c)
                cells << w->ListView->topLevelItem(i)->text(c);
            rows << texts(cells);
        }
        return rows;
    };
    // Finds the top-level item with that name, or nullptr.
    const auto itemOf = [](const TArchiveForm *w, const QString &name) -> QTreeWidgetItem * {
        for (int i = 0; i < w->ListView->topLevelItemCount(); ++i) {
            if (w->ListView->topLevelItem(i)->text(0) == name)
                return w->ListView->topLevelItem(i);
        }
        return nullptr;
    };
    int made = 0;
    for (const bool encrypted : {false, true}) {
        // Every column in both directions for both kinds: 20 archives.
        for (int column = 0; column <= 4; ++column) {
            for (const bool reverse : {false, true}) {
                SCOPED_TRACE(QStringLiteral("%1, column %2%3")
                                 .arg(encrypted ? "kzd" : "zip")
                                 .arg(column)
                                 .arg(reverse ? ", reversed" : "")
                                 .toStdString());
                settings().SortColumn = column;
                settings().ReverseSort = reverse;
                const QString path = dir(QStringLiteral("U%1").arg(++made)) + (encrypted ? ".kzd" : ".zip");
                {
                    // Stored under their names, folders included.
                    const QString zip = encrypted ? scratch.path() + QStringLiteral("/u.zip") : path;
                    QFile::remove(zip);
                    QStringList files, stored;
                    for (const auto &[name, content] : entries) {
                        // Source files are stored flat with '/' replaced by '_', while the stored
                        // list keeps the names with their folders.
                        files << makeFile(scratch.path() + QStringLiteral("/src"), QString(name).replace('/', '_'),
                                          content);
                        stored << name;
                    }
                    std::vector<bool> done;
                    ASSERT_TRUE(AddManyToZip(zip, files, stored, encrypted, done));
                    if (encrypted) {
                        ASSERT_TRUE(EncryptFileToContainer(zip, path, bytes(kKey), int(kKey.size())));
                        QFile::remove(zip);
                    }
                }
                // Opened with the sort chosen above in the settings.
                QPointer<TArchiveForm> w = open(path, encrypted ? kKey : QByteArray());
                ASSERT_TRUE(w);
                // What a fresh listing sorted whole shows.
                const auto expectWhole = [&](const char *step) {
                    // Lists the working archive again, sorts it whole by the column and compares
                    // every cell and the model's names with the window.
                    std::vector<ArchiveItem> fresh;
                    ASSERT_TRUE(ListArchive(w->WorkingPath(), fresh, encrypted));
                    (void)SortArchiveItems(fresh, column);
                    QStringList expected, expectedNames;
                    for (const ArchiveItem &row : fresh) {
                        // The saved column shows text only where HasSaved is set.
                        expected << texts({row.Name, row.TimeStamp, row.Uncompressed, row.Compressed,
                                           row.HasSaved ? row.Saved : QString()});
                        expectedNames << row.Name;
                    }
                    EXPECT_EQ(shownRows(w), expected) << step;
                    EXPECT_EQ(names(w), expectedNames) << step;
                };
                expectWhole("opened");
                // A row the changes leave alone, marked (a new item would not be).
                const auto marked = [&] {
                    // Marks the row of dir/e03.txt with user data. A rebuilt item would lose it,
                    // so the mark shows the row kept its item.
                    QTreeWidgetItem *item = itemOf(w, QStringLiteral("dir/e03.txt"));
                    return item && item->data(0, Qt::UserRole).toString() == QStringLiteral("kept");
                };
                ASSERT_TRUE(itemOf(w, QStringLiteral("dir/e03.txt")));
                itemOf(w, QStringLiteral("dir/e03.txt"))->setData(0, Qt::UserRole, QStringLiteral("kept"));
                // A new name and a replaced entry (asked, Yes by default).
                chooser.answers.append(
                    {makeFile(scratch.path() + QStringLiteral("/in%1").arg(made), QStringLiteral("n.txt"),
                              QByteArray(70, 'n') + "0"),
                     makeFile(scratch.path() + QStringLiteral("/in%1").arg(made), QStringLiteral("e02.txt"),
                              QByteArray(200, 'r'))});
                // One new name, n.txt, and one replacement of the root entry e02.txt with 200
                // bytes, asked and answered Yes by default.
                w->AddClicked();
                ASSERT_EQ(w->rows().size(), entries.size() + 1);
                expectWhole("added");
                EXPECT_TRUE(marked());
                // Two rows deleted (asked, Yes by default).
                const QStringList listed = names(w);
                // The rows of n.txt and dir/sub/e07.txt, found in the current order.
                w->selectRows({int(listed.indexOf(QStringLiteral("n.txt"))),
                               int(listed.indexOf(QStringLiteral("dir/sub/e07.txt")))});
                ASSERT_EQ(w->selectedRows().size(), 2);
                w->DeleteClicked();
                // 24 + 1 added, less 2 deleted, leaves 23.
                ASSERT_EQ(w->rows().size(), entries.size() - 1);
                expectWhole("deleted");
                EXPECT_TRUE(marked());
                closeWindow(w);
            }
        }
    }
}

// ---- moving between windows -------------------------------------------------------

TEST_F(ArchiveWindowTest, DraggingMovesEntriesWithoutTouchingTheSourceFolder)
{
    struct Case
    {
        const char *source;
        const char *target;
    };
    // Moves from a ".kzd" and from a zip into a ".kzd", and from a ".kzd" into a zip.
    const Case cases[] = {{"src.kzd", "dst.kzd"}, {"src.zip", "dst.kzd"}, {"src.kzd", "dst.zip"}};
    for (const Case &c : cases) {
        const QString folder = dir(QStringLiteral("%1-%2").arg(QString::fromLatin1(c.source), QString::fromLatin1(c.target)));
        // The target lies in a subfolder, away from the source's folder.
        QDir().mkpath(folder + QStringLiteral("/other"));
        const QString source = folder + QLatin1Char('/') + QString::fromLatin1(c.source);
        const QString target = folder + QStringLiteral("/other/") + QString::fromLatin1(c.target);
        const bool sourceKzd = source.endsWith(QStringLiteral(".kzd"));
        const bool targetKzd = target.endsWith(QStringLiteral(".kzd"));
        const Entries entries{{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}};
        if (sourceKzd)
            makeKzd(source, entries);
        else
            makeZip(source, entries, false);
        // A file of a moved entry's name beside the source archive is neither used nor replaced.
        makeFile(folder, QStringLiteral("b.txt"), "mine");
        QPointer<TArchiveForm> s = open(source, sourceKzd ? kKey : QByteArray());
        QPointer<TArchiveForm> t = open(target, targetKzd ? kKey : QByteArray());
        ASSERT_TRUE(s && t);
        // Rows 1 and 2 are b.txt and c.txt.
        s->selectRows({1, 2});
        std::unique_ptr<QMimeData> mime(s->dragMimeData());
        // A window refuses a drag of its own rows, and the other window accepts it.
        EXPECT_FALSE(s->ListDragOver(mime.get())) << c.source;
        EXPECT_TRUE(t->ListDragOver(mime.get())) << c.source;
        // The drag data names the window it came from.
        ASSERT_EQ(TArchiveForm::dragSource(mime.get()), s.data());
        log.clear();
        t->ListDragDrop(s);
        EXPECT_EQ(names(s), QStringList{"a.txt"}) << c.source;
        EXPECT_EQ(names(t), QStringList({"b.txt", "c.txt"})) << c.source;
        // The source folder holds only what it held before the move.
        EXPECT_EQ(folderEntries(folder), QStringList({"b.txt", "other", QString::fromLatin1(c.source)})) << c.source;
        EXPECT_EQ(test::readAll(folder + QStringLiteral("/b.txt")), "mine");
        // The move asked about nothing.
        EXPECT_TRUE(log.events("box").filter(QStringLiteral("already exists")).isEmpty());
        closeWindow(t);
        closeWindow(s);
        const Entries moved = targetKzd ? readKzd(target) : readZip(target, false);
        EXPECT_EQ(moved, (Entries{{"b.txt", "B"}, {"c.txt", "C"}})) << c.source;
        const Entries left = sourceKzd ? readKzd(source) : readZip(source, false);
        EXPECT_EQ(left, (Entries{{"a.txt", "A"}})) << c.source;
        // The move left no copies in the private folder.
        EXPECT_EQ(tempLeftovers(), QStringList()) << c.source;
    }
}

TEST_F(ArchiveWindowTest, AMoveWhoseExtractionFailsKeepsThatEntryInTheSource)
{
    const QString source = dir(QStringLiteral("s.kzd")), target = dir(QStringLiteral("t.kzd"));
    makeKzd(source, {{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}});
    QPointer<TArchiveForm> s = open(source), t = open(target);
    s->SelectAll();
    // The extraction goes from the bottom up: the second entry it meets fails.
    int calls = 0;
    // The second extract call fails with ReadEntry. The extraction goes from the bottom up, so
    // c.txt works, b.txt fails and a.txt works.
    setZipEngine({{}, [&](UNZIPCMDSTRUCT *c) {
                      if (c->function == UnzipExtractEntry && ++calls == 2)
                          return ZipResult::ReadEntry;
                      return dunzip(c);
                  }});
    t->ListDragDrop(s);
    setZipEngine({});
    // One message for the failed entry.
    EXPECT_EQ(messages.ids(), std::vector<int>{msg::ExtractFromArchive});
    // The entry whose extraction failed stays in the source. The others moved.
    EXPECT_EQ(names(s), QStringList{"b.txt"});
    EXPECT_EQ(names(t), QStringList({"a.txt", "c.txt"}));
}

// ---- main window commands ---------------------------------------------------------

TEST_F(ArchiveWindowTest, FileArchiveOpensEachPathOnceAndNotifiesWhenAWindowOpened)
{
    // A zip, a ".kzd" and a zip. a and c are opened first, and b comes through the chooser.
    const QString a = dir(QStringLiteral("A.zip")), b = dir(QStringLiteral("B.kzd")), c = dir(QStringLiteral("C.zip"));
    QPointer<TArchiveForm> first = open(a, QByteArray());
    QPointer<TArchiveForm> second = open(c, QByteArray());
    // The window opened last is active.
    ASSERT_EQ(form->mdiArea()->activeSubWindow(), second->subWindow());
    // The same archive by another spelling brings its window forward.
    chooser.answers.append({dir(QStringLiteral("sub/../A.zip")), b});
    QDir().mkpath(dir(QStringLiteral("sub")));
    // The key for the new B.kzd.
    answerKeyDialog(QStringLiteral("12345"));
    log.clear();
    form->FileArchive();
    settle();
    // Only B.kzd made a new window, and one completion box tells of it.
    EXPECT_EQ(form->mdiArea()->subWindowList().size(), 3);
    EXPECT_EQ(log.events("box").count(QStringLiteral("Operation completed.")), 1);
    // The first chooser starts in the home folder.
    EXPECT_EQ(chooser.folders.last(), QDir::homePath());
    // Everything open already: no notice; the chooser starts in the last folder.
    chooser.answers.append({a, c});
    log.clear();
    form->FileArchive();
    EXPECT_EQ(form->mdiArea()->subWindowList().size(), 3);
    EXPECT_TRUE(log.events("box").isEmpty());
    // The next chooser starts in the folder last used, without its trailing slash.
    EXPECT_EQ(chooser.folders.last(), dir().chopped(1));
    // Opening archives already open makes no window and no box, and leaves the active window where
    // it was.
    EXPECT_EQ(form->mdiArea()->activeSubWindow(), second->subWindow());
    // A wrong key opens nothing and gives no notice.
    const QString d = dir(QStringLiteral("D.kzd"));
    makeKzd(d, {{"x", "x"}});
    chooser.answers.append({d});
    // A wrong key for D.kzd opens nothing and gives no completion box.
    answerKeyDialog(QStringLiteral("wrong"));
    log.clear();
    form->FileArchive();
    settle();
    EXPECT_EQ(form->mdiArea()->subWindowList().size(), 3);
    EXPECT_TRUE(log.events("box").filter(QStringLiteral("Operation completed.")).isEmpty());
}

TEST_F(ArchiveWindowTest, CommandLineArchivesOpenInWindowsOnceEach)
{
    const QString zip = dir(QStringLiteral("Cmd.zip"));
    makeZip(zip, {{"x", "x"}}, false);
    // The window from SetUp is replaced by one built with arguments.
    form.reset();
    form = std::make_unique<TMainForm>();
    // The same zip spelled two ways and a text file. Only one window must open.
    form->setArguments({zip, dir(QStringLiteral("./Cmd.zip")), dir(QStringLiteral("notes.txt"))});
    form->show();
    ASSERT_TRUE(test::reachSteadyState(form.get()));
    // The test expects the Reminder sound at this start, when arguments are given.
    EXPECT_TRUE(log.events("sound").contains(QStringLiteral("Reminder")));
    ASSERT_EQ(form->mdiArea()->subWindowList().size(), 1);
    auto *w = qobject_cast<TArchiveForm *>(form->mdiArea()->subWindowList().first()->widget());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->WorkingPath(), zip);
}

TEST_F(ArchiveWindowTest, TheActiveWindowsArchiveMenuIsMergedAndItsCommandsFollowTheSelection)
{
    // The titles of the menu bar's top-level menus, in order.
    const auto menuTitles = [&] {
        QStringList titles;
        for (QAction *a : form->menuBar()->actions())
            titles.append(a->text());
        return titles;
    };
    EXPECT_EQ(menuTitles(), QStringList({"&File", "&View", "&Window", "&Help"}));
    const QString zip1 = dir(QStringLiteral("m1.zip")), zip2 = dir(QStringLiteral("m2.zip"));
    makeZip(zip1, {{"x", "x"}}, false);
    QPointer<TArchiveForm> one = open(zip1, QByteArray());
    EXPECT_EQ(menuTitles(), QStringList({"&File", "&Archive", "&View", "&Window", "&Help"}));
    // Add is enabled with no selection. Extract needs one.
    EXPECT_TRUE(form->archiveAddAction()->isEnabled());
    EXPECT_FALSE(form->archiveExtractAction()->isEnabled());
    one->SelectAll();
    for (QAction *a : {form->archiveExtractAction(), form->archiveExtractOpenAction(), form->archiveDeleteAction()})
        EXPECT_TRUE(a->isEnabled());
    // The newly opened window becomes active and its Archive menu replaces the other's in the menu
    // bar.
    QPointer<TArchiveForm> two = open(zip2, QByteArray());
    EXPECT_EQ(form->activeArchiveWindow(), two.data());
    EXPECT_EQ(form->menuBar()->actions().at(1), two->archiveMenu()->menuAction());
    EXPECT_FALSE(form->archiveExtractAction()->isEnabled());
    // Activating the first window brings back its menu and its selection's commands.
    form->mdiArea()->setActiveSubWindow(one->subWindow());
    EXPECT_EQ(form->menuBar()->actions().at(1), one->archiveMenu()->menuAction());
    EXPECT_TRUE(form->archiveExtractAction()->isEnabled());
    // The main window's command acts on the active window.
    setNextBoxAnswer(QMessageBox::Yes);
    // The main window's Delete acts on the active window, answered Yes.
    form->archiveDeleteAction()->trigger();
    EXPECT_TRUE(names(one).isEmpty());
    closeWindow(one);
    closeWindow(two);
    // With no windows open the Archive menu goes and its commands are disabled.
    EXPECT_EQ(menuTitles(), QStringList({"&File", "&View", "&Window", "&Help"}));
    for (QAction *a : {form->archiveAddAction(), form->archiveExtractAction(), form->archiveDeleteAction()})
        EXPECT_FALSE(a->isEnabled());
}

TEST_F(ArchiveWindowTest, KeysOfTheList)
{
    const QString zip = dir(QStringLiteral("k.zip"));
    makeZip(zip, {{"a", "a"}, {"b", "b"}}, false);
    QPointer<TArchiveForm> w = open(zip, QByteArray());
    // Delete with nothing selected asks nothing.
    QTest::keyClick(w->ListView, Qt::Key_Delete);
    EXPECT_TRUE(log.events("box").isEmpty());
    // Keypad plus selects all rows and keypad minus clears the selection.
    QTest::keyClick(w->ListView, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(w->selectedRows(), QList<int>({0, 1}));
    QTest::keyClick(w->ListView, Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_TRUE(w->selectedRows().isEmpty());
    w->selectRows({1});
    // Return extracts and opens the selected row, as recorded by the fake opener.
    QTest::keyClick(w->ListView, Qt::Key_Return);
    EXPECT_EQ(opened, QStringList{dir(QStringLiteral("b"))});
    // An empty answer, so the dialog's cancel opens nothing.
    chooser.answers.append(QStringList());
    QTest::keyClick(w->ListView, Qt::Key_Insert);
    // Insert opened the chooser once.
    EXPECT_EQ(chooser.folders.size(), 1);
}

TEST_F(ArchiveWindowTest, WindowListNamesTheOpenArchivesAndBringsThemForward)
{
    QPointer<TArchiveForm> a = open(dir(QStringLiteral("a&b.zip")), QByteArray());
    QPointer<TArchiveForm> b = open(dir(QStringLiteral("b.zip")), QByteArray());
    // The window list has the newest first.
    EXPECT_EQ(form->MRU(), QStringList({dir(QStringLiteral("b.zip")), dir(QStringLiteral("a&b.zip"))}));
    QAction *second = form->windowMenu()->findChild<QAction *>(QStringLiteral("WindowListItem1"));
    ASSERT_TRUE(second);
    // The item for the second entry is numbered "&2". The '&' in the path is doubled so it shows
    // as itself and is not taken as a shortcut.
    EXPECT_EQ(second->text(), QStringLiteral("&2 ") + dir(QStringLiteral("a&&b.zip")));
    second->trigger();
    EXPECT_EQ(form->mdiArea()->activeSubWindow(), a->subWindow());
    closeWindow(a);
    EXPECT_EQ(form->MRU(), QStringList{dir(QStringLiteral("b.zip"))});
    // Sixty additions are cut to MaxWindowListEntries, keeping the newest first.
    for (int i = 0; i < 60; ++i)
        form->MRUAdd(QStringLiteral("/x/%1.zip").arg(i));
    EXPECT_EQ(form->MRU().size(), TMainForm::MaxWindowListEntries);
    EXPECT_EQ(form->MRU().first(), QStringLiteral("/x/59.zip"));
}

TEST_F(ArchiveWindowTest, ExitWritesEveryArchiveBack)
{
    const QString k1 = dir(QStringLiteral("e1.kzd")), k2 = dir(QStringLiteral("e2.kzd"));
    // Two archives under different keys.
    QPointer<TArchiveForm> w1 = open(k1), w2 = open(k2, kOtherKey);
    settings().DeleteAfterUse = true;
    w1->ExplorerDroppedFile(nullptr, makeFile(scratch.path(), QStringLiteral("one"), "1"), {}, {});
    w2->ExplorerDroppedFile(nullptr, makeFile(scratch.path(), QStringLiteral("two"), "2"), {}, {});
    // Exit writes each archive with its own key, and then DeleteAfterUse wipes the dropped
    // sources.
    EXPECT_TRUE(form->close());
    EXPECT_EQ(readKzd(k1), (Entries{{"one", "1"}}));
    EXPECT_EQ(readKzd(k2, kOtherKey), (Entries{{"two", "2"}}));
    EXPECT_EQ(tempLeftovers(), QStringList());
}

// ---- nothing lost, nothing left readable ------------------------------------------

TEST_F(ArchiveWindowTest, MovedEntriesKeepTheirFoldersAndAReplacementIsAskedFirst)
{
    const QString source = dir(QStringLiteral("m1.kzd")), target = dir(QStringLiteral("m2.kzd"));
    QTemporaryDir src;
    const QString zip = scratch.path() + QStringLiteral("/m1.zip");
    // AddToZip with a stored name places the same source file f under folders, overwriting f
    // before each add.
    for (const auto &[name, data] : Entries{{"a/x.txt", "a x"}, {"b/x.txt", "b x"}, {"y.txt", "source y"}})
        ASSERT_TRUE(AddToZip(zip, makeFile(src.path(), QStringLiteral("f"), data), name, true));
    ASSERT_TRUE(EncryptFileToContainer(zip, source, bytes(kKey), int(kKey.size())));
    makeKzd(target, {{"y.txt", "target y"}});
    QPointer<TArchiveForm> s = open(source), t = open(target);
    ASSERT_TRUE(s && t);
    s->SelectAll();
    log.clear();
    // Answers the one duplicate question, for y.txt.
    setNextBoxAnswer(QMessageBox::No);   // keep the target's own y.txt
    t->ListDragDrop(s);
    EXPECT_EQ(log.events("box").filter(QStringLiteral("y.txt already exists within this archive")).size(), 1);
    // Entries with folders move with their folders. The refused y.txt stays in the source.
    EXPECT_EQ(names(t), QStringList({"a/x.txt", "b/x.txt", "y.txt"}));
    EXPECT_EQ(names(s), QStringList{"y.txt"});
    closeWindow(t);
    closeWindow(s);
    EXPECT_EQ(readKzd(target), (Entries{{"a/x.txt", "a x"}, {"b/x.txt", "b x"}, {"y.txt", "target y"}}));
    EXPECT_EQ(readKzd(source), (Entries{{"y.txt", "source y"}}));
    EXPECT_EQ(tempLeftovers(), QStringList());
}

TEST_F(ArchiveWindowTest, AnArchiveIsNeverAddedToItselfByTheDialogOrADrop)
{
    settings().DeleteAfterUse = true;
    const QString zip = dir(QStringLiteral("own.zip")), kzd = dir(QStringLiteral("own.kzd"));
    makeZip(zip, {{"a.txt", "a"}}, false);
    makeKzd(kzd, {{"a.txt", "a"}});
    // The archive itself, and for a ".kzd" also its working zip, are offered through the dialog
    // and by a drop.
    for (const QString &archive : {zip, kzd}) {
        const bool encrypted = archive == kzd;
        QPointer<TArchiveForm> w = open(archive, encrypted ? kKey : QByteArray());
        ASSERT_TRUE(w);
        QStringList own{archive};
        if (encrypted)
            own << w->WorkingPath();
        for (const QString &path : own) {
            const QByteArray before = test::readAll(path);
            messages.clear();
            log.clear();
            chooser.answers.append({path});
            w->AddClicked();
            w->ExplorerDroppedFile(nullptr, path, QString(), QString());
            // Each of the two tries gives AddToArchive and changes nothing.
            EXPECT_EQ(messages.ids(), std::vector<int>({msg::AddToArchive, msg::AddToArchive})) << qPrintable(path);
            EXPECT_EQ(test::readAll(path), before) << qPrintable(path);
            EXPECT_EQ(names(w), QStringList{"a.txt"});
            EXPECT_TRUE(log.events("box").filter(QStringLiteral("Operation completed.")).isEmpty());
        }
        closeWindow(w);
        EXPECT_EQ(encrypted ? readKzd(archive) : readZip(archive, false), (Entries{{"a.txt", "a"}}));
    }
}

TEST_F(ArchiveWindowTest, ExtractAndOpenSaysSoWhenNoProgramOpensTheFile)
{
    const QString kzd = dir(QStringLiteral("NoApp.kzd"));
    makeKzd(kzd, {{"doc.odd", "plain words"}});
    QPointer<TArchiveForm> w = open(kzd);
    w->SelectAll();
    // The fake opener reports failure.
    openerWorks = false;
    log.clear();
    w->ExtractAndOpen();
    EXPECT_EQ(opened, QStringList{dir(QStringLiteral("doc.odd"))});
    const QStringList boxes = log.events("box");
    // The box names the copy no program opened.
    EXPECT_EQ(boxes.filter(QStringLiteral("No program could open ") + dir(QStringLiteral("doc.odd"))).size(), 1);
    // The copy is wiped after the failed open, and the entry stays in the archive.
    EXPECT_FALSE(QFile::exists(dir(QStringLiteral("doc.odd"))));
    EXPECT_EQ(names(w), QStringList{"doc.odd"});
}

// The desktop's opener runs as a process and is not waited on. When it ends, the
// copy goes again (with a box) only when no program took it: the opener could not
// start, gave xdg-open's "no method" (3), or failed at once (a desktop's tool without a
// handler gives 4; a crash); and only when the copy is as it was extracted. A program
// that ran and ended well, or one that changed the copy before it failed, leaves it.
TEST_F(ArchiveWindowTest, ExtractAndOpenWipesOnlyACopyNoProgramTook)
{
    struct Case
    {
        const char *name;
        const char *script;   // nullptr: no such program
        bool kept;
    };
    // Each script plays an opener's end: its exit code, a kill, or no program at all. kept says
    // whether the copy must remain.
    const Case cases[] = {
        {"viewer started", "exit 0", true},
        {"no handler", "exit 3", false},
        {"failed at once", "exit 4", false},
        {"crashed at once", "kill -9 $$", false},
        {"no opener", nullptr, false},
        {"edited, then failed", "echo edited >> \"$1\"\nexit 4", true},
        {"edited, then killed", "echo edited >> \"$1\"\nkill -9 $$", true},
    };
    // The fake opener from SetUp is removed so the real process path runs.
    TArchiveForm::setFileOpener({});
    const QString record = dir(QStringLiteral("opened.txt"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString program = dir(QStringLiteral("opener.sh"));
        QFile::remove(program);
        QFile::remove(record);
        if (c.script) {
            // The script first appends its argument to the record file, then does the case's
            // action.
            ASSERT_TRUE(test::writeAll(program, QByteArray("#!/bin/sh\necho \"$1\" >> \"") + QFile::encodeName(record)
                                                     + "\"\n" + c.script + "\n"));
            // 0755 makes the script executable.
            ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
        }
        TArchiveForm::setOpenerProgram(program);
        const QString kzd = dir(QStringLiteral("Open.kzd"));
        // Each case starts from a fresh archive of the same name.
        QFile::remove(kzd);
        makeKzd(kzd, {{"doc.odd", "plain words"}});
        QPointer<TArchiveForm> w = open(kzd);
        ASSERT_TRUE(w);
        w->SelectAll();
        log.clear();
        w->ExtractAndOpen();
        // The window is idle when Extract & Open returns, before the opener has ended.
        EXPECT_FALSE(w->isBusy());
        // Waits up to 60 s for every opener process to end.
        ASSERT_TRUE(QTest::qWaitFor([] { return runningDesktopOpeners() == 0; }, 60000));
        const QString copy = dir(QStringLiteral("doc.odd"));
        if (c.script) {
            // The opener was given the copy's path.
            EXPECT_EQ(test::readAll(record), QFile::encodeName(copy) + "\n");
        }
        const QStringList boxes = log.events("box");
        // The box and the "open-failed" event come together, once, exactly when the copy is not
        // kept.
        EXPECT_EQ(boxes.filter(QStringLiteral("No program could open ")).size(), c.kept ? 0 : 1);
        EXPECT_EQ(log.events("open-failed").size(), c.kept ? 0 : 1);
        EXPECT_EQ(QFile::exists(copy), c.kept);
        EXPECT_EQ(names(w), QStringList{"doc.odd"});
        QFile::remove(copy);
        closeWindow(w);
    }
    TArchiveForm::setOpenerProgram(QString());
}

// An opener that holds, as xdg-open does without a desktop environment until the editor
// is closed: the window stays usable, a second window opens its own file, and Exit
// writes every archive back without waiting. The copy the user edits stays, with no
// word of a failure when the editor ends badly.
TEST_F(ArchiveWindowTest, AnOpenerThatHoldsNeverHoldsTheProgram)
{
    TArchiveForm::setFileOpener({});
    const QString go = dir(QStringLiteral("go"));
    const QString program = dir(QStringLiteral("editor.sh"));
    // The script waits until the file go exists, appends to its argument and exits with 4.
    ASSERT_TRUE(test::writeAll(program, QByteArray("#!/bin/sh\nwhile [ ! -e \"") + QFile::encodeName(go)
                                            + "\" ]; do sleep 0.1; done\necho edited >> \"$1\"\nexit 4\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
    TArchiveForm::setOpenerProgram(program);
    const QString kzd = dir(QStringLiteral("Held.kzd"));
    const QString zip = dir(QStringLiteral("Other.zip"));
    makeKzd(kzd, {{"doc.txt", "words"}});
    makeZip(zip, {{"note.txt", "note"}}, false);
    QPointer<TArchiveForm> w = open(kzd);
    QPointer<TArchiveForm> z = open(zip, QByteArray());
    ASSERT_TRUE(w && z);
    log.clear();
    w->SelectAll();
    w->ExtractAndOpen();
    z->SelectAll();
    z->ExtractAndOpen();
    // Both openers still wait when the commands have returned.
    EXPECT_EQ(runningDesktopOpeners(), 2);
    for (TArchiveForm *f : {w.data(), z.data()}) {
        EXPECT_FALSE(f->isBusy());
        f->SelectAll();
        // Each window's commands stay enabled while its opener runs.
        for (const char *action : {"Add1", "Extract1", "ExtractOpen1", "Delete1"}) {
            QAction *a = f->findChild<QAction *>(QString::fromLatin1(action));
            ASSERT_TRUE(a);
            EXPECT_TRUE(a->isEnabled()) << action;
        }
    }
    // A file added while the editor is open goes into the archive at Exit.
    settings().DeleteAfterUse = false;
    setNextBoxAnswer(QMessageBox::No);
    // The add asks the offer once more, answered No.
    EXPECT_TRUE(w->AddSingleFile(makeFile(scratch.path(), QStringLiteral("added.txt"), "added"), false));
    // Exit closes both windows and writes the archive while the openers still run.
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(form->exitSequenceDone());
    EXPECT_FALSE(w);
    EXPECT_FALSE(z);
    EXPECT_EQ(readKzd(kzd), (Entries{{"added.txt", "added"}, {"doc.txt", "words"}}));
    // The openers outlive the program's windows.
    EXPECT_EQ(runningDesktopOpeners(), 2);

    // The editor saves and then ends with a failure: the copies stay as edited.
    ASSERT_TRUE(test::writeAll(go, ""));
    ASSERT_TRUE(QTest::qWaitFor([] { return runningDesktopOpeners() == 0; }, 60000));
    settle();
    // The copies hold the edits, and no failure is told.
    EXPECT_EQ(test::readAll(dir(QStringLiteral("doc.txt"))), QByteArray("words" "edited\n"));
    EXPECT_EQ(test::readAll(dir(QStringLiteral("note.txt"))), QByteArray("note" "edited\n"));
    EXPECT_TRUE(log.events("box").filter(QStringLiteral("No program could open")).isEmpty());
    EXPECT_TRUE(log.events("open-failed").isEmpty());
    TArchiveForm::setOpenerProgram(QString());
}

// Extract & Open is done (its completion box, the window idle) while the opener it
// started still runs: the opener holds until the test lets it go. A command that waited
// for the opener would hold until then; a watchdog lets the opener go after 15 s, so
// such a wait ends and the checks find the opener already gone.
TEST_F(ArchiveWindowTest, ExtractAndOpenIsDoneWhileTheOpenerStillRuns)
{
    TArchiveForm::setFileOpener({});
    const QString started = dir(QStringLiteral("started"));
    const QString go = dir(QStringLiteral("go"));
    const QString ended = dir(QStringLiteral("ended"));
    const QString program = dir(QStringLiteral("opener.sh"));
    // The script writes its argument to started, waits for go, then writes its argument to ended.
    ASSERT_TRUE(test::writeAll(program, "#!/bin/sh\necho \"$1\" > \"" + QFile::encodeName(started) + "\"\nwhile [ ! -e \""
                                            + QFile::encodeName(go) + "\" ]; do sleep 0.05; done\necho \"$1\" > \""
                                            + QFile::encodeName(ended) + "\"\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
    TArchiveForm::setOpenerProgram(program);
    const QString kzd = dir(QStringLiteral("Waits.kzd"));
    makeKzd(kzd, {{"doc.txt", "words"}});
    QPointer<TArchiveForm> w = open(kzd);
    ASSERT_TRUE(w);
    QAction *extractOpen = w->findChild<QAction *>(QStringLiteral("ExtractOpen1"));
    ASSERT_TRUE(extractOpen);
    w->SelectAll();
    log.clear();

    // mutex and returnedNow let the test tell the watchdog the command has returned.
    std::mutex mutex;
    std::condition_variable returnedNow;
    bool returned = false;
    bool letGo = false;
    const QByteArray goPath = QFile::encodeName(go);
    // If the command has not returned within 15 s, the watchdog creates go itself so a command
    // that waits for the opener can still end.
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // wait_for with a predicate handles spurious wakeups. It returns false only if returned is
        // still false at the timeout.
        if (!returnedNow.wait_for(lock, std::chrono::seconds(15), [&] { return returned; })) {
            // Records the timeout and creates go with POSIX calls from this thread, away from Qt's
            // objects.
            letGo = true;
            ::close(::open(goPath.constData(), O_WRONLY | O_CREAT, 0600));
        }
    });
    // trigger runs the command synchronously on this thread.
    extractOpen->trigger();
    {
        // returned is set under the lock so the watchdog's predicate reads it safely.
        const std::lock_guard lock(mutex);
        returned = true;
    }
    returnedNow.notify_one();
    // The watchdog has ended before letGo is read.
    watchdog.join();

    // letGo false means the command returned before the watchdog let the opener go.
    EXPECT_FALSE(letGo) << "the command ended only once the opener was let go";
    EXPECT_FALSE(w->isBusy());
    EXPECT_TRUE(extractOpen->isEnabled());
    // Exactly one completion box.
    EXPECT_EQ(log.events("box").count(QStringLiteral("Operation completed.")), 1);
    const QByteArray copy = QFile::encodeName(dir(QStringLiteral("doc.txt"))) + "\n";
    // The opener started with the copy's path and, with go not yet there, has not ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::readAll(started) == copy; }, 60000));
    EXPECT_FALSE(QFile::exists(ended));
    EXPECT_EQ(runningDesktopOpeners(), 1);

    // Releases the opener and waits up to 60 s for it to end.
    ASSERT_TRUE(test::writeAll(go, ""));
    ASSERT_TRUE(QTest::qWaitFor([] { return runningDesktopOpeners() == 0; }, 60000));
    EXPECT_EQ(test::readAll(ended), copy);
    EXPECT_TRUE(log.events("open-failed").isEmpty());
    QFile::remove(dir(QStringLiteral("doc.txt")));
    closeWindow(w);
    TArchiveForm::setOpenerProgram(QString());
}

TEST_F(ArchiveWindowTest, ExtractionGoesOnPastARefusedEntryAndClaimsNoSuccess)
{
    const QString kzd = dir(QStringLiteral("Refuse.kzd"));
    makeKzd(kzd, {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
    QPointer<TArchiveForm> w = open(kzd);
    w->SelectAll();
    // Fails the extraction of b.txt only. The other entries go through the default engine.
    setZipEngine({{}, [](UNZIPCMDSTRUCT *c) {
                      if (c->function == UnzipExtractEntry && QByteArray(c->fileSpec) == "b.txt")
                          return ZipResult::ReadEntry;
                      return dunzip(c);
                  }});
    log.clear();
    w->ExtractClicked();
    setZipEngine({});
    // One message for b.txt. a.txt and c.txt were extracted and there is no completion box.
    EXPECT_EQ(messages.ids(), std::vector<int>{msg::ExtractFromArchive});
    EXPECT_EQ(test::readAll(dir(QStringLiteral("a.txt"))), "a");
    EXPECT_EQ(test::readAll(dir(QStringLiteral("c.txt"))), "c");
    EXPECT_FALSE(QFile::exists(dir(QStringLiteral("b.txt"))));
    EXPECT_TRUE(log.events("box").filter(QStringLiteral("Operation completed.")).isEmpty());
}

TEST_F(ArchiveWindowTest, SizeColumnsNeverCutDigits)
{
    const QString zip = dir(QStringLiteral("sizes.zip"));
    // 5242880 bytes (5 MiB), every seventh byte set to a value from its index, so the sizes run to
    // seven digits.
    QByteArray big(5242880, '\0');
    for (qsizetype i = 0; i < big.size(); i += 7)
        big[i] = char(i * 31);
    makeZip(zip, {{"big.bin", big}, {"small.txt", QByteArray(57, 's')}}, false);
    QPointer<TArchiveForm> w = open(zip, QByteArray());
    ASSERT_TRUE(w);
    const QFontMetrics fm(w->ListView->font());
    QHeaderView *header = w->ListView->header();
    // Names are elided in the middle.
    EXPECT_EQ(w->ListView->textElideMode(), Qt::ElideMiddle);
    // A wide window and two narrow ones, as when tiled.
    for (const int width : {900, 420, 260}) {
        // Tiled beside other windows, an archive window gets narrow.
        w->subWindow()->resize(width, 200);
        settle();
        const int visible = w->ListView->viewport()->width();
        const int scroll = w->ListView->horizontalScrollBar()->maximum();
        // Each column's right edge lies within the viewport plus the scroll range, so it can be
        // scrolled into view.
        for (int c = 0; c < 5; ++c) {
            // No column runs past the list's edge, where its digits would be cut unseen:
            // the list scrolls sideways to its end.
            EXPECT_LE(header->sectionViewportPosition(c) + header->sectionSize(c), visible + scroll)
                << width << " " << c;
        }
        for (int r = 0; r < w->ListView->topLevelItemCount(); ++r) {
            QTreeWidgetItem *item = w->ListView->topLevelItem(r);
            for (int c = 2; c <= 4; ++c) {
                // The three size columns are aligned right.
                EXPECT_TRUE(item->textAlignment(c) & Qt::AlignRight) << r << c;
                // Where there is room the numbers show whole.
                if (width == 900) {
                    // In the widest window each size column is at least the text's width plus 8
                    // pixels.
                    EXPECT_GE(header->sectionSize(c), fm.horizontalAdvance(item->text(c)) + 8)
                        << qPrintable(item->text(c));
                }
            }
        }
    }
}

TEST_F(ArchiveWindowTest, NameTakesTheSpareWidthAndNoCaptionIsClipped)
{
    const QString zip = dir(QStringLiteral("widths.zip"));
    makeZip(zip, {{"a-rather-long-file-name-that-wants-room.txt", QByteArray(123456, 'a')}, {"b.txt", "b"}},
            false);
    QPointer<TArchiveForm> w = open(zip, QByteArray());
    ASSERT_TRUE(w);
    QHeaderView *header = w->ListView->header();
    const QFontMetrics headerFm(header->font());
    // A header caption needs its text's width plus the style's margin on both sides.
    const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // Filled at 1200 pixels and compared at 640 pixels.
    std::map<int, int> fitted;   // the other columns' widths in the widest window
    // A wide window, ones tiled beside others, and one too narrow for the captions.
    for (const int width : {1200, 640, 420, 380, 300}) {
        w->subWindow()->resize(width, 300);
        settle();
        const int visible = w->ListView->viewport()->width();
        // The sum of all five widths.
        int total = 0;
        for (int c = 0; c < 5; ++c) {
            total += header->sectionSize(c);
            const QString caption = w->ListView->headerItem()->text(c);
            EXPECT_GE(header->sectionSize(c), headerFm.horizontalAdvance(caption) + margins)
                << width << " " << qPrintable(caption);
        }
        // No room left empty: Name ends where the list ends, or the list scrolls to the
        // end of the last column.
        EXPECT_EQ(total, visible + w->ListView->horizontalScrollBar()->maximum()) << width;
        // At 640 pixels the four columns after Name keep their 1200-pixel widths: only Name
        // changes with the window.
        for (int c = 1; c < 5; ++c) {
            if (width == 1200) {
                fitted[c] = header->sectionSize(c);
            } else if (width == 640) {
                EXPECT_EQ(header->sectionSize(c), fitted[c]) << "only Name follows the window " << c;
            }
        }
        // At 1200 pixels Name is wide enough for the long name.
        if (width == 1200) {
            EXPECT_GE(header->sectionSize(0), QFontMetrics(w->ListView->font()).horizontalAdvance(
                                                  QStringLiteral("a-rather-long-file-name-that-wants-room.txt")));
        }
    }
    // The uncompressed column is wider than the text "123456".
    EXPECT_GT(fitted[2], QFontMetrics(w->ListView->font()).horizontalAdvance(QStringLiteral("123456")));
}

namespace {

// The pixels of the rectangle that are not the list's background: the ink of its text.
int inkIn(const QImage &image, const QRect &rect, const QColor &background)
{
    // Counts the pixels inside the image whose grey level differs from the background's by more
    // than 60.
    int ink = 0;
    // Clipped to the image, so a cell partly outside the picture is counted only where it shows.
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (qAbs(qGray(image.pixel(x, y)) - qGray(background.rgb())) > 60)
                ++ink;
    return ink;
}

} // namespace

// Where the list scrolls sideways, TimeStamp and the sizes show whole or not at all, at
// every width and scroll position: never a number cut at the list's edge. Name keeps
// long names that differ only at their end apart, and shows a cut name whole on hover.
TEST_F(ArchiveWindowTest, NumbersShowWholeOrNotAtEveryWidthAndScroll)
{
    const QString zip = dir(QStringLiteral("edges.zip"));
    // Two long names that differ only near the end.
    const QString early = QStringLiteral("Quarterly report of the northern sales region, second draft 3.txt");
    const QString late = QStringLiteral("Quarterly report of the northern sales region, second draft 4.txt");
    makeZip(zip, {{early, QByteArray(37000, 'a')}, {late, QByteArray(123456, 'b')}, {"c.txt", "c"}}, false);
    QPointer<TArchiveForm> w = open(zip, QByteArray());
    ASSERT_TRUE(w);
    ArchiveListView *list = w->ListView;
    QHeaderView *header = list->header();
    const QColor background = list->viewport()->palette().color(QPalette::Base);
    const int rows = list->topLevelItemCount();
    ASSERT_EQ(rows, 3);
    // Clears the selection, the current item and the focus so no highlight adds ink, then grabs
    // the viewport.
    const auto grab = [&] {
        list->clearSelection();
        list->setCurrentItem(nullptr);
        list->clearFocus();
        settle();
        return list->viewport()->grab().toImage();
    };
    // Each cell's ink when the whole list shows.
    w->subWindow()->resize(1400, 300);
    settle();
    ASSERT_EQ(list->horizontalScrollBar()->maximum(), 0);
    // The ink of each cell of columns 1 to 4, drawn whole.
    std::map<std::pair<int, int>, int> whole;
    {
        const QImage image = grab();
        for (int r = 0; r < rows; ++r)
            for (int c = 1; c < 5; ++c) {
                whole[std::pair(r, c)] = inkIn(image, list->visualRect(list->model()->index(r, c)), background);
                EXPECT_GT(whole[std::pair(r, c)], 0) << r << " " << c;
            }
    }
    // Narrower widths, down to one far smaller than the columns.
    for (const int width : {900, 640, 420, 300, 200}) {
        SCOPED_TRACE(width);
        w->subWindow()->resize(width, 300);
        settle();
        // TimeStamp and the sizes fit their content at every width.
        for (int c = 1; c < 5; ++c)
            EXPECT_GE(header->sectionSize(c), static_cast<QAbstractItemView *>(list)->sizeHintForColumn(c)) << c;
        // Tried at six positions from the start to the end of the scroll range.
        QScrollBar *bar = list->horizontalScrollBar();
        const int end = bar->maximum();
        for (const int scroll : {0, end / 4, end / 3, end / 2, end - end / 3, end}) {
            SCOPED_TRACE(scroll);
            bar->setValue(scroll);
            const QImage image = grab();
            const QRect view = list->viewport()->rect();
            for (int r = 0; r < rows; ++r) {
                for (int c = 1; c < 5; ++c) {
                    const QRect cell = list->visualRect(list->model()->index(r, c));
                    const int ink = inkIn(image, cell.intersected(view), background);
                    // A cell shows no ink or at least 95% of its whole ink. Example: whole 400,
                    // seen 385: 38500 >= 38000 passes, while 200 fails.
                    EXPECT_TRUE(ink == 0 || ink * 100 >= whole[std::pair(r, c)] * 95)
                        << "row " << r << " column " << c << ": " << ink << " of " << whole[std::pair(r, c)];
                    // A cell wholly in view must show ink.
                    if (view.contains(cell)) {
                        EXPECT_GT(ink, 0) << "row " << r << " column " << c << " in view";
                    }
                }
            }
        }
        // The two long names still differ where they show; cut, each shows whole on hover.
        bar->setValue(0);
        const QImage image = grab();
        // The visible parts of the two long names' cells, which must differ as images.
        const QRect first = list->visualRect(list->model()->index(0, 0)).intersected(list->viewport()->rect());
        const QRect second = list->visualRect(list->model()->index(1, 0)).intersected(list->viewport()->rect());
        ASSERT_EQ(first.size(), second.size());
        EXPECT_NE(image.copy(first), image.copy(second));
        // The name counts as cut when its column is narrower than its content wants.
        const bool cut = header->sectionSize(0) < static_cast<QAbstractItemView *>(list)->sizeHintForColumn(0);
        // A tooltip event at the first name's cell. A cut name shows whole in the tooltip; an
        // uncut one shows none.
        QHelpEvent hover(QEvent::ToolTip, first.center(), list->viewport()->mapToGlobal(first.center()));
        QCoreApplication::sendEvent(list->viewport(), &hover);
        if (cut) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return QToolTip::text() == early; })) << QToolTip::text().toStdString();
        } else {
            EXPECT_TRUE(QToolTip::text().isEmpty()) << QToolTip::text().toStdString();
        }
        // Hides the tooltip and waits until it is gone, so the next width starts without one.
        QToolTip::hideText();
        ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::text().isEmpty(); }));
    }
}

namespace {

// The pixels of the widget as the screen shows them once the paints already asked for
// are done: read from its window's backing store, nothing painted afresh (a grab of the
// widget itself would paint all of it again and hide what a scroll left behind).
QImage shownPixels(QWidget *widget)
{
    // Lets pending paints finish first.
    settle();
    QWidget *window = widget->window();
    // The widget's offset in its window, since grabWindow takes window coordinates.
    const QPoint at = widget->mapTo(window, QPoint(0, 0));
    // Converted to RGB32 so pixels compare with grabbed images of the same format.
    return widget->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The pixels in which two pictures of the same size differ.
int differing(const QImage &a, const QImage &b)
{
    // Expects both images to be the same size. Only a's bounds are read.
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                ++count;
    return count;
}

// A click on one of the scroll bar's arrows, where the user clicks it.
void clickArrow(QScrollBar *bar, QStyle::SubControl arrow)
{
    // Fills a slider option from the bar's current state, so the style returns the arrow's
    // rectangle where it is now drawn.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    if (bar->orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    // The style gives the arrow's rectangle, and the click goes to its centre.
    const QRect place = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, arrow, bar);
    ASSERT_FALSE(place.isEmpty());
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, place.center());
}

} // namespace

// Each click on an arrow of the scroll bar moves the list's pixels and paints only the
// strip that came into view. After every step, what the screen shows of each time stamp
// and size is its cell drawn whole or drawn empty: never a number cut by the scroll
// ("34567890" for "1234567890"), never half a cell without its number.
TEST_F(ArchiveWindowTest, NumbersOnScreenStayWholeOrAbsentAfterEachScrollStep)
{
    const QString zip = dir(QStringLiteral("steps.zip"));
    // Names padded with '-' to 81 characters plus ".txt", so the list must scroll.
    const auto name = [](int n) {
        const QString start = QStringLiteral("Minutes of the annual general meeting, draft %1").arg(n);
        return start.leftJustified(81, QLatin1Char('-')) + QStringLiteral(".txt");
    };
    ASSERT_EQ(name(1).size(), 85);
    makeZip(zip, {{name(1), QByteArray(37000, 'a')}, {name(2), QByteArray(1234, 'b')}, {name(3), "abc"}}, false);
    // The engine lists the second entry at 1,234,567,890 bytes.
    setZipEngine({{}, [](UNZIPCMDSTRUCT *c) {
                      // Only the engine's report of the 1234-byte entry is changed to 1234567890
                      // bytes, so its size column holds ten digits.
                      const ZipResult result = dunzip(c);
                      if (c->function == UnzipEntryInfo && c->zipInfo && c->zipInfo->uncompressedSize == 1234)
                          c->zipInfo->uncompressedSize = 1234567890;
                      return result;
                  }});
    QPointer<TArchiveForm> w = open(zip, QByteArray());
    setZipEngine({});
    ASSERT_TRUE(w);
    ArchiveListView *list = w->ListView;
    QWidget *viewport = list->viewport();
    QScrollBar *bar = list->horizontalScrollBar();
    const int rows = list->topLevelItemCount();
    ASSERT_EQ(rows, 3);
    ASSERT_EQ(list->topLevelItem(1)->text(2), QStringLiteral("1234567890"));
    // The column numbers of the four numeric cells.
    const QList<int> numbers = {1, 2, 3, 4};   // TimeStamp, Uncompressed, Compressed, Saved
    // The window active and the list with the focus, as once the user clicks in it.
    form->mdiArea()->setActiveSubWindow(w->subWindow());
    list->setFocus();
    list->clearSelection();
    list->setCurrentItem(nullptr);
    // A cell's rectangle in viewport coordinates at the current scroll.
    const auto cellOf = [&](int r, int c) { return list->visualRect(list->model()->index(r, c)); };

    // Each cell drawn whole and drawn empty, where the whole list shows.
    w->subWindow()->resize(1400, 300);
    settle();
    ASSERT_EQ(bar->maximum(), 0);
    std::map<std::pair<int, int>, QImage> whole, empty;
    {
        // Grabs the drawn cells, empties their texts to grab them blank, then puts the texts back.
        // Each pair must differ, or the check could not tell them apart.
        const QImage drawn = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
        std::map<std::pair<int, int>, QString> texts;
        for (int r = 0; r < rows; ++r)
            for (const int c : numbers) {
                whole[std::pair(r, c)] = drawn.copy(cellOf(r, c));
                texts[std::pair(r, c)] = list->topLevelItem(r)->text(c);
                list->topLevelItem(r)->setText(c, QString());
            }
        const QImage blank = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int r = 0; r < rows; ++r)
            for (const int c : numbers) {
                empty[std::pair(r, c)] = blank.copy(cellOf(r, c));
                list->topLevelItem(r)->setText(c, texts[std::pair(r, c)]);
                ASSERT_GT(differing(whole[std::pair(r, c)], empty[std::pair(r, c)]), 0) << r << " " << c;
            }
    }

    // What the screen shows of each number cell after a step.
    const auto checkScreen = [&](const std::string &step) {
        SCOPED_TRACE(step);
        // The pixels as the screen shows them, read without a new paint.
        const QImage screen = shownPixels(viewport);
        const QRect view = viewport->rect();
        for (int r = 0; r < rows; ++r) {
            for (const int c : numbers) {
                const QRect cell = cellOf(r, c);
                const QRect shown = cell.intersected(view);
                // Cells wholly out of view are skipped.
                if (shown.isEmpty())
                    continue;
                const QImage &wholeCell = whole[std::pair(r, c)];
                const QImage &emptyCell = empty[std::pair(r, c)];
                ASSERT_EQ(cell.size(), wholeCell.size());
                // The part of the cell in view, in the cell's own coordinates.
                const QRect part = shown.translated(-cell.topLeft());
                const QImage seen = screen.copy(shown);
                const QImage drawnPart = wholeCell.copy(part);
                const QImage blankPart = emptyCell.copy(part);
                // All of the number's ink lies in the part in view.
                const bool allInView = differing(drawnPart, blankPart) == differing(wholeCell, emptyCell);
                const bool asDrawn = seen == drawnPart;
                const std::string text = "\"" + list->topLevelItem(r)->text(c).toStdString() + "\" (column "
                    + std::to_string(c) + ")";
                // A shown cell is either blank or exactly as drawn with all its ink in view. A
                // number cut at the edge or half drawn fails.
                EXPECT_TRUE(seen == blankPart || (asDrawn && allInView))
                    << text << (asDrawn ? " shows cut at the list's edge" : " shows part of its number");
                // A cell wholly in view must show as drawn.
                if (shown == cell) {
                    EXPECT_TRUE(asDrawn) << text << " is in view but not shown";
                }
            }
        }
    };

    // Four widths that each need scrolling.
    for (const int width : {400, 460, 520, 330}) {
        SCOPED_TRACE(width);
        w->subWindow()->resize(width, 300);
        settle();
        ASSERT_GT(bar->maximum(), 0);
        bar->setValue(0);
        // Paints at scroll 0 before the first check.
        viewport->repaint();
        checkScreen("start");
        int steps = 0;
        // First to the right end, then back to the start, one arrow click at a time.
        for (const QStyle::SubControl arrow : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine}) {
            const bool right = arrow == QStyle::SC_ScrollBarAddLine;
            while (bar->value() != (right ? bar->maximum() : 0)) {
                const int before = bar->value();
                clickArrow(bar, arrow);
                // Each click must move the bar. More than 200 steps stops the test.
                ASSERT_NE(bar->value(), before);
                ASSERT_LT(++steps, 200);
                checkScreen((right ? "right " : "left ") + std::to_string(steps) + " at "
                            + std::to_string(bar->value()));
            }
        }
    }
}

// A caption that does not fit its title bar keeps its start and its file name, with the
// middle left out, in a narrow window; a minimised one shows the whole file name; the
// caption itself stays whole.
TEST_F(ArchiveWindowTest, CaptionsKeepTheFileNameWhenTheyDoNotFit)
{
    // A long folder path, so the caption cannot fit a narrow window.
    const QString folder = dir(QStringLiteral("a folder with a long name/and another one below it"));
    QDir().mkpath(folder);
    const QString zip = folder + QStringLiteral("/Household accounts.zip");
    makeZip(zip, {{"a.txt", "a"}}, false);
    QPointer<TArchiveForm> w = open(zip, QByteArray());
    ASSERT_TRUE(w);
    QMdiSubWindow *sub = w->subWindow();
    EXPECT_EQ(sub->windowTitle(), zip);
    // Repaints the subwindow and reads the caption as drawn from its "shownCaption" property.
    const auto shown = [&] {
        sub->repaint();
        return sub->property("shownCaption").toString();
    };
    sub->resize(1000, 300);
    settle();
    // At 1000 pixels the whole path shows.
    EXPECT_EQ(shown(), zip);
    for (const bool minimised : {false, true}) {
        SCOPED_TRACE(minimised);
        if (minimised)
            sub->showMinimized();
        else
            sub->resize(320, 200);
        settle();
        const QString caption = shown();
        if (minimised) {
            EXPECT_TRUE(caption.endsWith(QStringLiteral("Household accounts.zip"))) << caption.toStdString();
        } else {
            // In a narrow window the caption holds the ellipsis character U+2026 and keeps its
            // first four characters and the file name.
            EXPECT_TRUE(caption.contains(QChar(0x2026))) << caption.toStdString();
            EXPECT_TRUE(caption.startsWith(zip.left(4))) << caption.toStdString();
            EXPECT_TRUE(caption.endsWith(QStringLiteral("/Household accounts.zip"))) << caption.toStdString();
        }
        // The window title itself stays the whole path.
        EXPECT_EQ(sub->windowTitle(), zip);
    }
}

TEST_F(ArchiveWindowTest, ProgressMovesWithinOneLongFileWhileTheWindowIsBusy)
{
    QPointer<TArchiveForm> w = open(dir(QStringLiteral("long.kzd")));
    // 12 MiB of random data from a fixed seed, so compression shrinks it little and the add takes
    // a while.
    QByteArray data(12 << 20, Qt::Uninitialized);
    QRandomGenerator(3).fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
    const QString file = makeFile(scratch.path(), QStringLiteral("long.bin"), data);
    QList<int> values;
    bool busyEveryTime = true;
    // Records each value and checks each time that the wait cursor is set and the status text is
    // the busy text.
    auto connection = QObject::connect(form->progressBar(), &QProgressBar::valueChanged, [&](int v) {
        values.append(v);
        busyEveryTime = busyEveryTime && QApplication::overrideCursor()
            && QApplication::overrideCursor()->shape() == Qt::WaitCursor
            && form->statusText(6) == QStringLiteral("Working - please wait...");
    });
    chooser.answers.append({file});
    // Answers the DeleteAfterUse offer with No.
    setNextBoxAnswer(QMessageBox::No);   // no wipe offer taken
    w->AddClicked();
    QObject::disconnect(connection);
    EXPECT_TRUE(busyEveryTime);
    // Between the start and the end of the one file, the bar moved.
    EXPECT_GE(std::count_if(values.begin(), values.end(), [](int v) { return v > 0 && v < 100; }), 3) << values.size();
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
}

TEST_F(ArchiveWindowTest, StartUpSweepsWhatACrashLeftInThePrivateFolder)
{
    const QString folder = tempFolder();
    // A folder, a half-written file and an old working zip, all with the "Kry" prefix, stand for
    // what a crash left.
    QDir().mkpath(folder + QStringLiteral("KryAb12Cd"));
    ASSERT_TRUE(test::writeAll(folder + QStringLiteral("KryAb12Cd/moved.txt"), "plain"));
    ASSERT_TRUE(test::writeAll(folder + QStringLiteral("KryAb12Cd.tmp.Zz9Yy8"), "half"));
    ASSERT_TRUE(test::writeAll(folder + QStringLiteral("KryOld000.tmp"), "old working zip"));
    // The old window is destroyed first so a new main window starts up over the leftovers.
    form.reset();
    form = std::make_unique<TMainForm>();
    // The start-up removed them all.
    EXPECT_EQ(tempLeftovers(), QStringList());
}

TEST_F(ArchiveWindowTest, ADroppedNameThatIsNoTextIsToldNotSkipped)
{
    QPointer<TArchiveForm> w = open(dir(QStringLiteral("odd.kzd")));
    // The name holds a byte that does not form valid text.
    const QByteArray odd = QFile::encodeName(scratch.path()) + "/caf\xE9.txt";
    {
        // The file is made through POSIX calls with the raw bytes, since a QString path could not
        // hold that name.
        const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "secret", 6), 6);
        ::close(fd);
    }
    QMimeData mime;
    // The URL carries the raw byte percent-encoded, keeping '/' as it is.
    mime.setUrls({QUrl::fromEncoded("file://" + odd.toPercentEncoding("/"))});
    QWidget *target = w->ListView->viewport();
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    // A drag enter, then a drop, sent straight to the list's viewport.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // Answers the box that tells of the name.
    setNextBoxAnswer(QMessageBox::Ok);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // Waits up to 20 s for that box, which says the name is not valid text, and nothing is added.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.events("box").isEmpty(); }, 20000));
    EXPECT_TRUE(log.events("box").first().contains(QStringLiteral("cannot be listed: its name is not valid text")));
    EXPECT_TRUE(names(w).isEmpty());
}
