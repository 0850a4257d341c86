/*
 * Drives TKeyForm through each of its tabs with simulated input and checks the key it leaves in
 * MainForm. KeyFormTest resets settings with International on and Tempest off, clears MainForm's
 * key and key-ring password, and builds a fresh form on each open(). In TearDown it destroys the
 * form before clearing the injected key-ring, smart-card and file-chooser hooks. Results are read
 * from result(), currentKey(), MainForm->KeyLength() and the recorded message ids. KeyRingTabTest
 * installs a FakeKeyRing and answers the password dialog that entering the Keyring tab opens. The
 * last tests step the Tempest colour timer.
 */
#include "keys/KeyFormWindow.h"
#include "keys/KeyRingSource.h"
#include "keys/PasswordWindow.h"
#include "keys/SmartCardSettingsWindow.h"
#include "keys/SmartCardSource.h"
#include "platform/Cp1252.h"
#include "widgets/Dialogs.h"
#include "platform/Paths.h"
#include "resources/Strings.h"
#include "shell/MainWindow.h"
#include "platform/Settings.h"
#include "tests/keys/KeyGuiTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

using namespace kryzel;
using namespace kryzel::keytest;
using Ids = std::vector<int>;

namespace {

// Byte i is (7·i + 0x80) mod 256, so a prefix shows exactly how many bytes were taken.
QByteArray patterned(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + 0x80) & 0xFF);
    return data;
}

// The Tempest tests read each field's colour from the palette's Base role.
QColor baseOf(QWidget *w)
{
    return w->palette().color(QPalette::Base);
}

// Records every reader name it is asked for. Unless fail is set, it returns memory as the card's
// bytes, five zero bytes by default.
class FakeCard : public SmartCardSource
{
public:
    bool ReadSmartCard(const QString &readerName, SecretBytes *firstBytes) override
    {
        readers.append(readerName);
        if (fail)
            return false;
        firstBytes->assign(reinterpret_cast<const unsigned char *>(memory.constData()), std::size_t(memory.size()));
        return true;
    }

    bool fail = false;
    QByteArray memory = QByteArray(5, '\0');
    QStringList readers;
};

// Counts opens and records passwords, taken places and commands. With failOpen or failTake set,
// the call fails only after recording.
class FakeKeyRing : public KeyRingSource
{
public:
    KeyRingStatus OpenKeyRing(const SecretText &password, KeyRingRows *rows, const KeyRingProgress &) override
    {
        ++opens;
        passwords.append(password.view().toString());
        if (failOpen)
            return KeyRingStatus::Failed;
        rows->clear();
        // Each row's place is its identifier's number.
        for (const auto &entry : entries)
            rows->push_back({entry.first, entry.second, entry.first.toLongLong()});
        return KeyRingStatus::Done;
    }
    // Listing behaves exactly like opening, so it also counts in opens and records the password.
    KeyRingStatus ListKeyRing(const SecretText &password, KeyRingRows *rows, const KeyRingProgress &p) override
    {
        return OpenKeyRing(password, rows, p);
    }
    KeyTaken TakeKey(const SecretText &, std::int64_t place, SecretBytes *key) override
    {
        // taken records the place asked for even when taking the key fails.
        taken.append(QString::number(place));
        if (failTake)
            return KeyTaken::Failed;
        key->assign(reinterpret_cast<const unsigned char *>(value.constData()), std::size_t(value.size()));
        return KeyTaken::Key;
    }
    KeyRingStatus AddKey(const SecretText &, const QString &, const SecretBytes &, const KeyRingProgress &) override
    {
        commands.append(QStringLiteral("add"));
        return KeyRingStatus::Done;
    }
    KeyRingStatus EditKey(const SecretText &, std::int64_t, const KeyRingEditor &, const KeyRingProgress &) override
    {
        commands.append(QStringLiteral("edit"));
        return KeyRingStatus::Done;
    }
    KeyRingStatus RemoveKey(const SecretText &, std::int64_t) override
    {
        commands.append(QStringLiteral("remove"));
        return KeyRingStatus::Done;
    }

    bool failOpen = false;
    bool failTake = false;
    // A 20-byte value: it is cut to 5 bytes with International on and taken whole under the
    // 56-byte limit.
    QByteArray value = "0123456789abcdefghij";
    std::vector<std::pair<QString, QString>> entries;
    int opens = 0;
    QStringList passwords;
    QStringList taken;
    QStringList commands;
};

class FakeChooser : public FileChooser
{
public:
    // Logs the caption and starting folder of each call and hands out answers one at a time. Once
    // none remain, it returns an empty list, the same result a cancelled chooser gives.
    QStringList openFiles(QWidget *, const QString &caption, const QString &folder, const QString &,
                          bool) override
    {
        captions.append(caption);
        folders.append(folder);
        if (answers.isEmpty())
            return {};
        return {answers.takeFirst()};
    }

    QStringList answers;
    QStringList captions;
    QStringList folders;
};

class KeyFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings() = Settings();
        // Tests that need International off or Tempest on change these settings after SetUp.
        settings().International = true;
        settings().Tempest = false;
        MainForm->setKey(SecretBytes());
        MainForm->KeyRingPassword.clear();
        ASSERT_TRUE(dir.isValid());
    }

    void TearDown() override
    {
        // The form is destroyed first, so it is gone before the hooks it may call are cleared.
        form.reset();
        setKeyRingSource(nullptr);
        setSmartCardSource(nullptr);
        setFileChooser(nullptr);
        MainForm->setKey(SecretBytes());
        MainForm->KeyRingPassword.clear();
        settings() = Settings();
    }

    // Replaces, and so destroys, any earlier form; every call starts a fresh, shown dialog.
    TKeyForm *open(const std::optional<QString> &name = std::nullopt)
    {
        form = std::make_unique<TKeyForm>(MainForm, name);
        form->show();
        return form.get();
    }

    // Finds a child of the current form by object name; the type defaults to QLineEdit.
    template <typename T = QLineEdit>
    T *w(const char *name) { return child<T>(form.get(), name); }
    QPushButton *ok() { return w<QPushButton>("OKButton"); }
    QTabWidget *tabs() { return w<QTabWidget>("PageControl1"); }
    QTimer *timer() { return w<QTimer>("Timer1"); }

    void typeBoth(const QString &first, const QString &second)
    {
        typeText(w("Keyboard1"), first);
        typeText(w("Keyboard2"), second);
    }

    // Opens the File tab with a file name in the entry.
    void chooseFile(const QString &path)
    {
        tabs()->setCurrentIndex(TKeyForm::FileTab);
        // Uses key clicks rather than setText, so the entry's change handling runs as it would for
        // a user.
        QTest::keyClicks(w("KeyFileName"), path);
    }

    QString path(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }

    QTemporaryDir dir;
    std::unique_ptr<TKeyForm> form;
    test::MessageRecorder messages;
};

} // namespace

// Typed keys: what reaches the entry and the bytes of the key OK makes from it.
struct TypedCase
{
    const char *name;
    const char16_t *typed;
    bool international;
    const char *bytes;   // also what the entry shows, as Windows-1252
};

class TypedKeyTest : public KeyFormTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedKeyTest, KeyboardEntriesGiveTheirWindows1252Bytes)
{
    const TypedCase &c = GetParam();
    settings().International = c.international;
    open();
    const QString typed = QString::fromUtf16(c.typed);
    typeBoth(typed, typed);
    const QByteArray expected(c.bytes);
    // Refused characters never reach the entries, so both show the expected bytes read back as
    // Windows-1252.
    EXPECT_EQ(w("Keyboard1")->text(), fromCp1252(expected));
    EXPECT_EQ(w("Keyboard2")->text(), fromCp1252(expected));
    // When nothing was accepted, OK stays off and the test ends at this point.
    ASSERT_EQ(ok()->isEnabled(), !expected.isEmpty());
    if (expected.isEmpty())
        return;
    QTest::mouseClick(ok(), Qt::LeftButton);
    EXPECT_EQ(form->result(), 1);
    EXPECT_EQ(currentKey(), expected);
    // KeyLength counts bytes, so it equals the size of the expected byte string.
    EXPECT_EQ(MainForm->KeyLength(), expected.size());
    EXPECT_TRUE(messages.ids().empty());
}

TEST_P(TypedKeyTest, SwipeCardEntryGivesItsWindows1252Bytes)
{
    const TypedCase &c = GetParam();
    settings().International = c.international;
    open();
    // The Swipe card entry starts empty, so OK is off until something is typed.
    tabs()->setCurrentIndex(TKeyForm::SwipeCardTab);
    EXPECT_FALSE(ok()->isEnabled());
    typeText(w("SwipeCard"), QString::fromUtf16(c.typed));
    const QByteArray expected(c.bytes);
    EXPECT_EQ(w("SwipeCard")->text(), fromCp1252(expected));
    ASSERT_EQ(ok()->isEnabled(), !expected.isEmpty());
    if (expected.isEmpty())
        return;
    QTest::keyClick(w("SwipeCard"), Qt::Key_Return);
    EXPECT_EQ(form->result(), 1);
    EXPECT_EQ(currentKey(), expected);
}

// LimitCountsBytes turns six é into five 0xE9 bytes under International's 5-byte limit. FullLimit
// keeps 56 of the 64 digits.
INSTANTIATE_TEST_SUITE_P(Keys, TypedKeyTest, ::testing::Values(
    TypedCase{"Ascii", u"abc", true, "abc"},
    TypedCase{"Accented", u"\u00e9t\u00e9", true, "\xe9t\xe9"},
    TypedCase{"Windows1252Only", u"\u20ac\u2018x\u2019", false, "\x80\x91x\x92"},
    TypedCase{"RefusedCharactersLeftOut", u"a\u0394b\u4e2dc", true, "abc"},
    TypedCase{"OnlyRefused", u"\u0394\U0001F511", true, ""},
    TypedCase{"InternationalLimit", u"abcdefgh", true, "abcde"},
    TypedCase{"LimitCountsBytes", u"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", true, "\xe9\xe9\xe9\xe9\xe9"},
    TypedCase{"NoInternational", u"abcdefgh", false, "abcdefgh"},
    TypedCase{"FullLimit", u"0123456789012345678901234567890123456789012345678901234567890123", false,
              "01234567890123456789012345678901234567890123456789012345"}),
    [](const ::testing::TestParamInfo<TypedCase> &info) { return std::string(info.param.name); });

TEST_F(KeyFormTest, EntriesMustAgreeExactlyLetterCaseCounting)
{
    open();
    EXPECT_FALSE(ok()->isEnabled());
    typeBoth(QStringLiteral("abC"), QStringLiteral("abc"));
    EXPECT_FALSE(ok()->isEnabled());
    // Replaces the trailing c with C, so both entries read "abC" and OK comes on.
    QTest::keyClick(w("Keyboard2"), Qt::Key_Backspace);
    typeText(w("Keyboard2"), QStringLiteral("C"));
    EXPECT_TRUE(ok()->isEnabled());
    QTest::keyClick(w("Keyboard1"), Qt::Key_Backspace);
    EXPECT_FALSE(ok()->isEnabled());
    // Enter does nothing while OK is disabled.
    QTest::keyClick(w("Keyboard1"), Qt::Key_Return);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(MainForm->KeyLength(), 0);
}

TEST_F(KeyFormTest, OkMakesTheKeyAndEmptiesTheEntries)
{
    open(QStringLiteral("/tmp/a.kzd"));
    const EventLogMark log;
    typeBoth(QStringLiteral("k3y"), QStringLiteral("k3y"));
    // Return in an entry accepts the dialog just as OK does.
    QTest::keyClick(w("Keyboard2"), Qt::Key_Return);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), 1);
    EXPECT_EQ(currentKey(), QByteArray("k3y"));
    for (const char *name : {"Keyboard1", "Keyboard2", "SwipeCard"})
        EXPECT_TRUE(w(name)->text().isEmpty()) << name;
    // Accepting plays a single Click, and no log line contains the key text.
    EXPECT_EQ(log.count(QStringLiteral("sound Click")), 1);
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("k3y")));
}

TEST_F(KeyFormTest, CancelEscAndCloseBoxEnterNoKey)
{
    const std::vector<std::pair<const char *, std::function<void(TKeyForm *)>>> ways = {
        {"Cancel", [](TKeyForm *f) { QTest::mouseClick(child<QPushButton>(f, "CancelButton"), Qt::LeftButton); }},
        {"Esc", [](TKeyForm *f) { QTest::keyClick(child<QLineEdit>(f, "Keyboard2"), Qt::Key_Escape); }},
        {"CloseBox", [](TKeyForm *f) { f->close(); }},
    };
    for (const auto &way : ways) {
        MainForm->setKey(SecretBytes());
        open();
        // The entries are first made to disagree and then to agree, so a cancel way is tested
        // while OK is enabled.
        typeBoth(QStringLiteral("secret"), QStringLiteral("secre"));
        typeText(w("Keyboard2"), QStringLiteral("t"));
        ASSERT_TRUE(ok()->isEnabled());
        way.second(form.get());
        EXPECT_FALSE(form->isVisible()) << way.first;
        EXPECT_EQ(form->result(), 2) << way.first;
        EXPECT_EQ(MainForm->KeyLength(), 0) << way.first;
        EXPECT_TRUE(MainForm->KeyBytes().empty()) << way.first;
        EXPECT_TRUE(w("Keyboard1")->text().isEmpty()) << way.first;
        EXPECT_TRUE(w("Keyboard2")->text().isEmpty()) << way.first;
    }
    EXPECT_TRUE(messages.ids().empty());
}

TEST_F(KeyFormTest, ExecReturnsTheModalResult)
{
    open();
    form->hide();
    // The lambda answers the dialog once exec() has started it modally: Return with agreeing
    // entries makes exec() return 1, and Esc makes it return 2.
    whenModal<TKeyForm>([](TKeyForm *f) {
        typeText(child<QLineEdit>(f, "Keyboard1"), QStringLiteral("abc"));
        typeText(child<QLineEdit>(f, "Keyboard2"), QStringLiteral("abc"));
        QTest::keyClick(child<QLineEdit>(f, "Keyboard2"), Qt::Key_Return);
    });
    EXPECT_EQ(form->exec(), 1);
    EXPECT_EQ(currentKey(), QByteArray("abc"));

    open();
    form->hide();
    whenModal<TKeyForm>([](TKeyForm *f) { QTest::keyClick(child<QLineEdit>(f, "Keyboard1"), Qt::Key_Escape); });
    EXPECT_EQ(form->exec(), 2);
}

TEST_F(KeyFormTest, CaptionNamesTheArchive)
{
    open(QStringLiteral("/home/u/Work.kzd"));
    // With a name, the caption appends the name and an ellipsis. With nullopt it ends with the
    // ellipsis alone. The constructor without a name argument gives plain "Enter key".
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Enter key for /home/u/Work.kzd..."));
    open();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Enter key..."));
    TKeyForm plain(MainForm);
    EXPECT_EQ(plain.windowTitle(), QStringLiteral("Enter key"));
    // A new form opens on the Keyboard tab with OK off.
    EXPECT_EQ(tabs()->currentIndex(), int(TKeyForm::KeyboardTab));
    EXPECT_FALSE(ok()->isEnabled());
}

// Key files: the first bytes, up to the limit.
struct FileCase
{
    const char *name;
    int size;
    bool international;
    int keyLength;
};

class KeyFileFormTest : public KeyFormTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(KeyFileFormTest, OkTakesTheFirstBytesOfTheFile)
{
    const FileCase &c = GetParam();
    settings().International = c.international;
    const QByteArray data = patterned(c.size);
    ASSERT_TRUE(test::writeAll(path(QStringLiteral("key.bin")), data));
    open();
    chooseFile(path(QStringLiteral("key.bin")));
    ASSERT_TRUE(ok()->isEnabled());
    QTest::mouseClick(ok(), Qt::LeftButton);
    EXPECT_EQ(form->result(), 1);
    // The key is at most 5 bytes with International on and 56 with it off. Shorter files give all
    // their bytes, and an empty file still gives result 1 with no message.
    EXPECT_EQ(currentKey(), data.left(c.keyLength));
    EXPECT_EQ(MainForm->KeyLength(), c.keyLength);
    EXPECT_TRUE(messages.ids().empty());
}

INSTANTIATE_TEST_SUITE_P(Files, KeyFileFormTest, ::testing::Values(
    FileCase{"LongInternational", 1000, true, 5},
    FileCase{"Long", 1000, false, 56},
    FileCase{"ShortInternational", 3, true, 3},
    FileCase{"Short", 3, false, 3},
    FileCase{"Empty", 0, false, 0}),
    [](const ::testing::TestParamInfo<FileCase> &info) { return std::string(info.param.name); });

TEST_F(KeyFormTest, KeyFileMissingAfterOkWasEnabled)
{
    ASSERT_TRUE(test::writeAll(path(QStringLiteral("gone.bin")), "0123456789"));
    open();
    chooseFile(path(QStringLiteral("gone.bin")));
    ASSERT_TRUE(ok()->isEnabled());
    // The file is removed after OK came on, so the failure only appears when OK reads it:
    // FindFile, then RetrieveKey, with result still 1 and no key.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("gone.bin"))));
    QTest::mouseClick(ok(), Qt::LeftButton);
    EXPECT_EQ(form->result(), 1);
    EXPECT_EQ(MainForm->KeyLength(), 0);
    EXPECT_EQ(messages.ids(), Ids({msg::FindFile, msg::RetrieveKey}));
}

TEST_F(KeyFormTest, FolderOrFifoKeepsOkDisabled)
{
    const QString fifo = path(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    open();
    // Each name is set while the Keyboard tab is current, so OK's state is judged when the File
    // tab is entered.
    for (const QString &name : {dir.path(), fifo, QStringLiteral("/dev/null"), path(QStringLiteral("none"))}) {
        tabs()->setCurrentIndex(TKeyForm::KeyboardTab);
        w("KeyFileName")->setText(name);
        tabs()->setCurrentIndex(TKeyForm::FileTab);
        EXPECT_FALSE(ok()->isEnabled()) << name.toStdString();
    }
}

TEST_F(KeyFormTest, KeyFileTurnedIntoAFifoFailsWithoutHanging)
{
    const QString name = path(QStringLiteral("key"));
    ASSERT_TRUE(test::writeAll(name, "0123456789"));
    open();
    chooseFile(name);
    ASSERT_TRUE(ok()->isEnabled());
    ASSERT_TRUE(QFile::remove(name));
    // The file is replaced by a fifo of the same name after OK was enabled. Reading must then fail
    // with OpenFile instead of waiting for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    QTest::mouseClick(ok(), Qt::LeftButton);
    EXPECT_EQ(form->result(), 1);
    EXPECT_EQ(MainForm->KeyLength(), 0);
    EXPECT_EQ(messages.ids(), Ids({msg::OpenFile, msg::RetrieveKey}));
}

TEST_F(KeyFormTest, KeyFileHeldByAnotherProgram)
{
    const QString name = path(QStringLiteral("held.bin"));
    ASSERT_TRUE(test::writeAll(name, "0123456789"));
    const int other = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    open();
    chooseFile(name);
    QTest::mouseClick(ok(), Qt::LeftButton);
    ::close(other);
    EXPECT_EQ(MainForm->KeyLength(), 0);
    EXPECT_EQ(messages.ids(), Ids({msg::OpenFile, msg::RetrieveKey}));
}

TEST_F(KeyFormTest, BrowseStartsInTheProgramFolderThenWhereTheLastFileWas)
{
    QDir().mkpath(path(QStringLiteral("keys")));
    const QString first = path(QStringLiteral("keys/one.bin"));
    ASSERT_TRUE(test::writeAll(first, "one"));
    FakeChooser chooser;
    chooser.answers = {first};
    setFileChooser(&chooser);
    open();
    tabs()->setCurrentIndex(TKeyForm::FileTab);
    const EventLogMark log;
    QTest::mouseClick(w<QPushButton>("BrowseButton"), Qt::LeftButton);
    EXPECT_EQ(w("KeyFileName")->text(), first);
    EXPECT_TRUE(ok()->isEnabled());
    EXPECT_EQ(log.count(QStringLiteral("sound Click")), 1);
    // Cancelled the second time: the entry stays.
    QTest::mouseClick(w<QPushButton>("BrowseButton"), Qt::LeftButton);
    EXPECT_EQ(w("KeyFileName")->text(), first);
    // The history was used up by the second Browse.
    QTest::mouseClick(w<QPushButton>("BrowseButton"), Qt::LeftButton);
    // Three calls were made. The first started in the program folder, the second in the chosen
    // file's folder, and the third back in the program folder after the second Browse was
    // cancelled.
    ASSERT_EQ(chooser.folders.size(), 3);
    EXPECT_EQ(chooser.folders[0], programFolder());
    EXPECT_EQ(chooser.folders[1], path(QStringLiteral("keys")));
    EXPECT_EQ(chooser.folders[2], programFolder());
    EXPECT_EQ(chooser.captions[0], QStringLiteral("Select key file..."));

    // A new dialog starts in the program folder again.
    chooser.answers = {first};
    open();
    QTest::mouseClick(w<QPushButton>("BrowseButton"), Qt::LeftButton);
    EXPECT_EQ(chooser.folders.last(), programFolder());
}

TEST_F(KeyFormTest, SmartCardReadTestsTheCardAndOkMakesAFiveByteKey)
{
    settings().International = false;
    settings().SmartCardName = QStringLiteral("Reader 0");
    FakeCard card;
    // The first Read fails, which turns OK off and shows the SmartCard message. Once the card
    // reads, OK comes back on and the key is the card's 5 bytes.
    card.fail = true;
    setSmartCardSource(&card);
    open();
    typeBoth(QStringLiteral("abc"), QStringLiteral("abc"));
    tabs()->setCurrentIndex(TKeyForm::SmartCardTab);
    // The tab leaves OK as the Keyboard tab left it.
    EXPECT_TRUE(ok()->isEnabled());
    QTest::mouseClick(w<QPushButton>("ReadyButton"), Qt::LeftButton);
    EXPECT_FALSE(ok()->isEnabled());
    EXPECT_EQ(messages.ids(), Ids({msg::SmartCard}));
    // The card is put in; the next attempt succeeds.
    card.fail = false;
    card.memory = QByteArray(5, '\0');
    QTest::mouseClick(w<QPushButton>("ReadyButton"), Qt::LeftButton);
    EXPECT_TRUE(ok()->isEnabled());
    QTest::mouseClick(ok(), Qt::LeftButton);
    EXPECT_EQ(form->result(), 1);
    EXPECT_EQ(currentKey(), QByteArray(5, '\0'));
    EXPECT_EQ(messages.ids(), Ids({msg::SmartCard}));
    // Three reads happen, all with the configured reader name: two from the Read clicks and one
    // more when OK is pressed.
    EXPECT_EQ(card.readers, QStringList(3, QStringLiteral("Reader 0")));
}

TEST_F(KeyFormTest, SmartCardFailingThroughOkIsSilent)
{
    // Runs once with no card layer and once with one that fails. In both runs OK still closes with
    // result 1, no key and no message.
    for (bool installed : {false, true}) {
        FakeCard card;
        card.fail = true;
        setSmartCardSource(installed ? &card : nullptr);
        open();
        typeBoth(QStringLiteral("abc"), QStringLiteral("abc"));
        tabs()->setCurrentIndex(TKeyForm::SmartCardTab);
        QTest::mouseClick(ok(), Qt::LeftButton);
        EXPECT_EQ(form->result(), 1);
        EXPECT_EQ(MainForm->KeyLength(), 0);
        EXPECT_TRUE(messages.ids().empty());
    }
    // Without a reader layer, the test read fails like a missing reader.
    setSmartCardSource(nullptr);
    open();
    tabs()->setCurrentIndex(TKeyForm::SmartCardTab);
    QTest::mouseClick(w<QPushButton>("ReadyButton"), Qt::LeftButton);
    EXPECT_EQ(messages.ids(), Ids({msg::SmartCard}));
}

TEST_F(KeyFormTest, SmartCardSettingsButtonEditsTheReaderName)
{
    settings().SmartCardName = QStringLiteral(".");
    open();
    tabs()->setCurrentIndex(TKeyForm::SmartCardTab);
    bool ran = false;
    // ran is set only if the settings dialog opened modally and this lambda answered it.
    whenModal<TSmartCardSettingsForm>(
        [](TSmartCardSettingsForm *f) {
            QLineEdit *name = child<QLineEdit>(f, "Name");
            name->selectAll();
            QTest::keyClicks(name, QStringLiteral("Reader 1"));
            QTest::mouseClick(child<QPushButton>(f, "OKButton"), Qt::LeftButton);
        },
        &ran);
    QTest::mouseClick(w<QPushButton>("SettingsButton"), Qt::LeftButton);
    EXPECT_TRUE(ran);
    EXPECT_EQ(settings().SmartCardName, QStringLiteral("Reader 1"));
    // The key dialog stays open after the settings dialog closes.
    EXPECT_TRUE(form->isVisible());
}

TEST_F(KeyFormTest, OkRulesFollowTheTab)
{
    ASSERT_TRUE(test::writeAll(path(QStringLiteral("k")), "k"));
    open();
    // Agreeing keyboard entries enable OK only on the Keyboard tab, because the Swipe card and
    // File tabs judge their own entries. The Smart card tab leaves OK as the previous tab left it.
    typeBoth(QStringLiteral("ab"), QStringLiteral("ab"));
    EXPECT_TRUE(ok()->isEnabled());
    tabs()->setCurrentIndex(TKeyForm::SwipeCardTab);
    EXPECT_FALSE(ok()->isEnabled());
    tabs()->setCurrentIndex(TKeyForm::KeyboardTab);
    EXPECT_TRUE(ok()->isEnabled());
    tabs()->setCurrentIndex(TKeyForm::FileTab);
    EXPECT_FALSE(ok()->isEnabled());
    QTest::keyClicks(w("KeyFileName"), path(QStringLiteral("k")));
    EXPECT_TRUE(ok()->isEnabled());
    const EventLogMark log;
    tabs()->setCurrentIndex(TKeyForm::SmartCardTab);
    EXPECT_TRUE(ok()->isEnabled());
    // The switch to the Smart card tab logs a single Change sound.
    EXPECT_EQ(log.count(QStringLiteral("sound Change")), 1);
}

// The Keyring tab's own part, with a stand-in key ring.
class KeyRingTabTest : public KeyFormTest
{
protected:
    void SetUp() override
    {
        KeyFormTest::SetUp();
        // Installed after the base SetUp; the base TearDown clears it.
        setKeyRingSource(&ring);
    }

    // Enters the Keyring tab, answering the password dialog when it comes.
    bool enterKeyRing(const QString &password, bool okPassword = true)
    {
        bool asked = false;
        // Armed before the tab switch, because the switch opens the password dialog modally. With
        // okPassword false the dialog is answered with Esc. The return value tells whether the
        // dialog appeared at all.
        QPointer<QTimer> answer = whenModal<TPasswordForm>(
            [password, okPassword](TPasswordForm *f) {
                typeText(child<QLineEdit>(f, "Keyboard1"), password);
                typeText(child<QLineEdit>(f, "Keyboard2"), password);
                if (okPassword)
                    QTest::mouseClick(child<QPushButton>(f, "OKButton"), Qt::LeftButton);
                else
                    QTest::keyClick(child<QLineEdit>(f, "Keyboard2"), Qt::Key_Escape);
            },
            &asked);
        tabs()->setCurrentIndex(TKeyForm::KeyringTab);
        // An answer that was not needed must not answer a later dialog.
        delete answer.data();
        return asked;
    }

    // The OK, Add, Edit and Remove buttons and the three menu actions must all share one enabled
    // state.
    void expectControls(bool enabled)
    {
        for (QPushButton *b : {form->okButton(), form->addButton(), form->editButton(), form->removeButton()})
            EXPECT_EQ(b->isEnabled(), enabled) << b->objectName().toStdString();
        for (QAction *a : {form->addItem(), form->editItem(), form->removeItem()})
            EXPECT_EQ(a->isEnabled(), enabled) << a->objectName().toStdString();
    }

    FakeKeyRing ring;
};

TEST_F(KeyRingTabTest, AsksForThePasswordOpensTheRingAndEnablesItsControls)
{
    // The rows arrive as 2 then 1, yet list item 1 shows row 2, and the selection lands on row 1.
    ring.entries = {{QStringLiteral("2"), QStringLiteral("Second")}, {QStringLiteral("1"), QStringLiteral("First")}};
    open();
    EXPECT_TRUE(enterKeyRing(QStringLiteral("pass word")));
    EXPECT_EQ(ring.passwords, QStringList{QStringLiteral("pass word")});
    expectControls(true);
    // Focus is only required while the window is active, because an inactive window has no focused
    // child.
    EXPECT_TRUE(form->listBox()->hasFocus() || !form->isActiveWindow());
    EXPECT_EQ(form->selectedRowId(), QStringLiteral("1"));
    EXPECT_EQ(form->listBox()->item(1)->text(), QStringLiteral("2\tSecond"));

    // Leaving and coming back opens again without asking.
    tabs()->setCurrentIndex(TKeyForm::KeyboardTab);
    EXPECT_FALSE(enterKeyRing(QStringLiteral("x")));
    // The second entry reuses MainForm->KeyRingPassword: no dialog is shown, but the ring is
    // opened a second time.
    EXPECT_EQ(ring.opens, 2);
}

TEST_F(KeyRingTabTest, CancelledPasswordOpensNothing)
{
    open();
    EXPECT_TRUE(enterKeyRing(QStringLiteral("pw"), false));
    EXPECT_EQ(ring.opens, 0);
    EXPECT_TRUE(MainForm->KeyRingPassword.isEmpty());
    expectControls(false);
}

TEST_F(KeyRingTabTest, EmptyPasswordGivenWithOkOpensNothing)
{
    open();
    whenModal<TPasswordForm>([](TPasswordForm *f) {
        // Return with both entries empty gives an empty password, and an empty password opens
        // nothing.
        QTest::keyClick(child<QLineEdit>(f, "Keyboard1"), Qt::Key_Return);
    });
    tabs()->setCurrentIndex(TKeyForm::KeyringTab);
    EXPECT_EQ(ring.opens, 0);
    expectControls(false);
}

TEST_F(KeyRingTabTest, EntryWithoutRowIdentifierGivesNothing)
{
    ring.entries = {{QString(), QStringLiteral("No identifier")}};
    // With a password already stored, entering the tab asks for nothing and enterKeyRing's answer
    // is discarded.
    MainForm->KeyRingPassword = QStringLiteral("set");
    open();
    enterKeyRing(QString());
    ASSERT_EQ(form->listBox()->count(), 1);
    EXPECT_TRUE(form->selectedRowId().isEmpty());
    QTest::mouseClick(ok(), Qt::LeftButton);
    EXPECT_EQ(form->result(), 1);
    // An empty identifier selects nothing, so OK closes with result 1 without taking any key.
    EXPECT_TRUE(ring.taken.isEmpty());
    EXPECT_EQ(MainForm->KeyLength(), 0);
    EXPECT_TRUE(messages.ids().empty());
}

TEST_F(KeyRingTabTest, FailedOpeningClearsThePasswordSoItIsAskedAgain)
{
    ring.failOpen = true;
    open();
    EXPECT_TRUE(enterKeyRing(QStringLiteral("wrong")));
    // The failed open clears the stored password, which is why the next entry asks again.
    EXPECT_TRUE(MainForm->KeyRingPassword.isEmpty());
    expectControls(false);
    tabs()->setCurrentIndex(TKeyForm::KeyboardTab);
    ring.failOpen = false;
    EXPECT_TRUE(enterKeyRing(QStringLiteral("right")));
    EXPECT_EQ(MainForm->KeyRingPassword, QStringLiteral("right"));
    expectControls(true);
    // The list is empty: OK stays enabled by the opening.
    EXPECT_EQ(form->listBox()->count(), 0);
}

TEST_F(KeyRingTabTest, ChosenKeyIsCutToTheLimit)
{
    ring.entries = {{QStringLiteral("7"), QStringLiteral("Mine")}};
    for (bool international : {true, false}) {
        settings().International = international;
        MainForm->KeyRingPassword = QStringLiteral("set");
        open();
        EXPECT_FALSE(enterKeyRing(QString()));
        QTest::mouseClick(ok(), Qt::LeftButton);
        EXPECT_EQ(form->result(), 1);
        // The taken key is cut to 5 bytes with International on and kept at all 20 bytes with it
        // off.
        EXPECT_EQ(currentKey(), ring.value.left(international ? 5 : 20));
    }
    // The row identifier 7 is taken as the place, once per round.
    EXPECT_EQ(ring.taken, QStringList(2, QStringLiteral("7")));
    EXPECT_TRUE(messages.ids().empty());
}

TEST_F(KeyRingTabTest, FailedTakingShowsTheKeyError)
{
    ring.entries = {{QStringLiteral("7"), QStringLiteral("Mine")}};
    ring.failTake = true;
    MainForm->KeyRingPassword = QStringLiteral("set");
    open();
    enterKeyRing(QString());
    QTest::mouseClick(ok(), Qt::LeftButton);
    EXPECT_EQ(MainForm->KeyLength(), 0);
    EXPECT_EQ(messages.ids(), Ids({msg::RetrieveKey}));
}

TEST_F(KeyRingTabTest, DoubleClickOnTheEmptyListActsAsOk)
{
    MainForm->KeyRingPassword = QStringLiteral("set");
    open();
    enterKeyRing(QString());
    // OK is turned off by hand to show that a double-click on the empty list still closes the
    // dialog as OK.
    form->okButton()->setEnabled(false);
    QListWidget *list = form->listBox();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), 1);
    EXPECT_EQ(MainForm->KeyLength(), 0);
    EXPECT_TRUE(ring.taken.isEmpty());
    EXPECT_TRUE(messages.ids().empty());
}

TEST_F(KeyRingTabTest, WithoutAKeyRingTheTabOnlyAsksForThePassword)
{
    // Without a key ring, the password is still asked for and kept, but the controls stay off.
    setKeyRingSource(nullptr);
    open();
    EXPECT_TRUE(enterKeyRing(QStringLiteral("pw")));
    EXPECT_EQ(MainForm->KeyRingPassword, QStringLiteral("pw"));
    expectControls(false);
}

// The colour guard of the key fields.
TEST_F(KeyFormTest, TempestColoursAfterOneAndAfterSixTicks)
{
    settings().Tempest = true;
    open();
    const QColor system = QLineEdit().palette().color(QPalette::Base);
    // The keyboard entries start white, the other two fields keep the system colour, and the timer
    // ticks every 100 ms.
    EXPECT_EQ(baseOf(w("Keyboard1")), QColor(Qt::white));
    EXPECT_EQ(baseOf(w("Keyboard2")), QColor(Qt::white));
    EXPECT_EQ(baseOf(w("KeyFileName")), system);
    EXPECT_EQ(baseOf(w("SwipeCard")), system);
    EXPECT_TRUE(timer()->isActive());
    EXPECT_EQ(timer()->interval(), 100);

    // The timer is stopped and TimerFired is called by hand, so the colours can be checked after
    // exactly one tick and after six.
    timer()->stop();
    form->TimerFired();
    EXPECT_EQ(baseOf(w("Keyboard1")), QColor(255, 255, 0));
    for (const char *name : {"Keyboard2", "KeyFileName", "SwipeCard"})
        EXPECT_EQ(baseOf(w(name)), QColor(0, 255, 255)) << name;
    for (int i = 0; i < 5; ++i)
        form->TimerFired();
    EXPECT_EQ(baseOf(w("Keyboard1")), QColor(255, 255, 255));
    for (const char *name : {"Keyboard2", "KeyFileName", "SwipeCard"})
        EXPECT_EQ(baseOf(w(name)), QColor(255, 255, 0)) << name;
}

TEST_F(KeyFormTest, TempestRunsOnKeyboardFileAndSwipeTabsOnly)
{
    settings().Tempest = true;
    setKeyRingSource(nullptr);
    open();
    // The timer runs on the File, Swipe card and Keyboard tabs and stops on the Smart card and
    // Keyring tabs.
    const std::vector<std::pair<int, bool>> tabsAndRunning = {
        {TKeyForm::FileTab, true},      {TKeyForm::SmartCardTab, false}, {TKeyForm::SwipeCardTab, true},
        {TKeyForm::KeyringTab, false},  {TKeyForm::KeyboardTab, true}};
    for (const auto &[tab, running] : tabsAndRunning) {
        // With no key ring installed, entering the Keyring tab opens the password dialog; closing
        // it lets the switch finish.
        if (tab == TKeyForm::KeyringTab)
            whenModal<TPasswordForm>([](TPasswordForm *f) { f->close(); });
        tabs()->setCurrentIndex(tab);
        EXPECT_EQ(timer()->isActive(), running) << tab;
    }

    // The real timer steps the colours; on the Smart card tab they stand still.
    QSignalSpy ticks(timer(), &QTimer::timeout);
    // Waits for one real tick, after which Keyboard1 is no longer white.
    ASSERT_TRUE(ticks.wait());
    EXPECT_NE(baseOf(w("Keyboard1")), QColor(Qt::white));
    tabs()->setCurrentIndex(TKeyForm::SmartCardTab);
    const QColor still = baseOf(w("Keyboard1"));
    EXPECT_FALSE(timer()->isActive());
    QCoreApplication::processEvents();
    EXPECT_EQ(baseOf(w("Keyboard1")), still);

    // Closing stops it.
    tabs()->setCurrentIndex(TKeyForm::KeyboardTab);
    // Closing the dialog stops the running timer.
    form->close();
    EXPECT_FALSE(timer()->isActive());
}

TEST_F(KeyFormTest, TempestOffNeverRuns)
{
    open();
    // With Tempest off the timer never starts on any tab, and Keyboard1 stays white.
    for (int tab : {TKeyForm::FileTab, TKeyForm::SwipeCardTab, TKeyForm::KeyboardTab}) {
        tabs()->setCurrentIndex(tab);
        EXPECT_FALSE(timer()->isActive()) << tab;
    }
    EXPECT_EQ(baseOf(w("Keyboard1")), QColor(Qt::white));
}
