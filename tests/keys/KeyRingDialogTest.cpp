// The Keyring tab of the key dialog over the real key ring (SQLCipher), driven through
// its widgets.
#include "keys/KeyFormWindow.h"
#include "keys/KeyRingStore.h"
#include "keys/KeyRingWindow.h"
#include "keys/PasswordWindow.h"
#include "widgets/Dialogs.h"
#include "platform/Settings.h"
#include "resources/Strings.h"
#include "shell/MainWindow.h"
#include "tests/keys/KeyGuiTestSupport.h"
#include "tests/keys/KeyRingTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QAbstractItemDelegate>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kryzel;
using namespace kryzel::keytest;
using Ids = std::vector<int>;

namespace {

// Runs the action on the next modal dialog of type T from a zero-delay timer, once the
// dialog's own event loop runs.
template <typename T, typename F>
void answerModal(F action, int turns = 100000)
{
    // Each turn posts a new zero-delay timer. If the active modal widget is not yet a visible T,
    // it tries again, and after `turns` tries it stops without acting. Because the timer fires
    // inside the dialog's own exec loop, callers can queue the answer before the click that opens
    // the dialog.
    QTimer::singleShot(0, [action, turns] {
        // qobject_cast yields null when no modal is active or the active one is of another type,
        // and that counts as not yet shown.
        T *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible())
            action(dialog);
        else if (turns > 0)
            answerModal<T>(action, turns - 1);
    });
}

void answerPassword(const QString &password)
{
    // The same text goes into both password fields before OK is clicked. The call must come before
    // the step that shows the password dialog.
    answerModal<TPasswordForm>([password](TPasswordForm *f) {
        typeText(child<QLineEdit>(f, "Keyboard1"), password);
        typeText(child<QLineEdit>(f, "Keyboard2"), password);
        QTest::mouseClick(child<QPushButton>(f, "OKButton"), Qt::LeftButton);
    });
}

SecretBytes bytesOf(const QByteArray &data)
{
    // Keeps the byte count of data, so embedded zero bytes are part of the key.
    return SecretBytes(reinterpret_cast<const unsigned char *>(data.constData()), std::size_t(data.size()));
}

class KeyRingDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // MainForm outlives every test, so its key, key ring password and settings are reset here
        // and again in TearDown. International stays off unless a test turns it on.
        ASSERT_TRUE(home.isValid());
        settings() = Settings();
        settings().International = false;
        MainForm->setKey(SecretBytes());
        MainForm->KeyRingPassword.clear();
        clearBoxAnswers();
        // Each test gets a fresh database path under its own TestHome, and the store for that path
        // becomes the key ring source the dialog uses.
        path = home.file(QStringLiteral("Kryzel.db"));
        store = std::make_unique<KeyRingStore>(path);
        setKeyRingSource(store.get());
    }

    void TearDown() override
    {
        // The dialog is destroyed before the key ring source is cleared.
        form.reset();
        setKeyRingSource(nullptr);
        clearBoxAnswers();
        MainForm->setKey(SecretBytes());
        MainForm->KeyRingPassword.clear();
        settings() = Settings();
    }

    void openDialog()
    {
        // Each call replaces and destroys any earlier dialog, so loops in the tests can reopen it.
        form = std::make_unique<TKeyForm>(MainForm, std::nullopt);
        form->show();
    }

    // In these tests, switching to the Keyring tab is what opens the key ring. It asks for a
    // password only when none is stored.
    void enterTab() { child<QTabWidget>(form.get(), "PageControl1")->setCurrentIndex(TKeyForm::KeyringTab); }
    void leaveTab() { child<QTabWidget>(form.get(), "PageControl1")->setCurrentIndex(TKeyForm::KeyboardTab); }

    // Puts keys into the key ring without the dialog.
    void seed(const std::vector<std::pair<QString, QByteArray>> &entries, const QString &password = QStringLiteral("pw"))
    {
        const SecretText secret(password);
        KeyRingRows rows;
        // Opening with the password creates the ring when the file is missing. The tests then
        // expect the entries to get identifiers 1, 2, and so on in the order given.
        ASSERT_EQ(store->OpenKeyRing(secret, &rows, {}), KeyRingStatus::Done);
        for (const auto &[description, key] : entries)
            ASSERT_EQ(store->AddKey(secret, description, bytesOf(key), {}), KeyRingStatus::Done);
        // Messages raised while seeding are dropped, so the checks see only the dialog's messages.
        messages.clear();
    }

    QStringList listed() const
    {
        QStringList texts;
        for (int i = 0; i < form->listBox()->count(); ++i)
            texts << form->listBox()->item(i)->text();
        return texts;
    }

    void expectControls(bool enabled)
    {
        // The four buttons and three actions must all share one enabled state.
        for (QPushButton *b : {form->okButton(), form->addButton(), form->editButton(), form->removeButton()})
            EXPECT_EQ(b->isEnabled(), enabled) << b->objectName().toStdString();
        for (QAction *a : {form->addItem(), form->editItem(), form->removeItem()})
            EXPECT_EQ(a->isEnabled(), enabled) << a->objectName().toStdString();
    }

    void addThroughTheDialog(const QString &description, const QString &key)
    {
        // The answer is queued first because the Add click runs the entry dialog modally and
        // returns only after it closes.
        answerModal<TKeyRingForm>([description, key](TKeyRingForm *f) {
            typeText(child<QLineEdit>(f, "Comment"), description);
            typeText(child<QLineEdit>(f, "Key"), key);
            QTest::mouseClick(child<QPushButton>(f, "OKButton"), Qt::LeftButton);
        });
        QTest::mouseClick(form->addButton(), Qt::LeftButton);
    }

    void selectEntry(const QString &prefix)
    {
        for (int i = 0; i < form->listBox()->count(); ++i) {
            // The first row whose text starts with the prefix is chosen. Prefixes such as "1\t"
            // include the tab, so "10\tKey 10" does not match.
            if (form->listBox()->item(i)->text().startsWith(prefix)) {
                form->listBox()->setCurrentRow(i);
                return;
            }
        }
        // FAIL() returns only from this helper; the calling test goes on and records the failure.
        FAIL() << "no entry " << prefix.toStdString();
    }

    QByteArray takeSelected()
    {
        // OK accepts the dialog (result 1), and the taken key is then read back from the main
        // window.
        QTest::mouseClick(form->okButton(), Qt::LeftButton);
        EXPECT_EQ(form->result(), 1);
        return currentKey();
    }

    test::TestHome home;
    test::MessageRecorder messages;
    test::EventLogCapture events;
    QString path;
    std::unique_ptr<KeyRingStore> store;
    std::unique_ptr<TKeyForm> form;
};

TEST_F(KeyRingDialogTest, FirstUseAsksForAPasswordAndCreatesAnEmptyKeyRing)
{
    openDialog();
    answerPassword(QStringLiteral("first use"));
    enterTab();
    // With no file yet, the password typed creates an empty ring, and the main window keeps that
    // password.
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_TRUE(MainForm->KeyRingPassword == QStringLiteral("first use"));
    EXPECT_EQ(form->listBox()->count(), 0);
    expectControls(true);
    EXPECT_TRUE(messages.ids().empty());

    // Edit and Remove have no entry to work on; OK closes with no key.
    QTest::mouseClick(form->editButton(), Qt::LeftButton);
    QTest::mouseClick(form->removeButton(), Qt::LeftButton);
    EXPECT_TRUE(messages.ids().empty());
    EXPECT_TRUE(takeSelected().isEmpty());
    // The keyring events must be exactly the creation and a listing of zero rows, in that order.
    EXPECT_EQ(events.events(QStringLiteral("keyring")), (QStringList{QStringLiteral("created"), QStringLiteral("listed 0")}));
}

TEST_F(KeyRingDialogTest, WrongPasswordShows1112ClearsItAndAsksAgain)
{
    seed({{QStringLiteral("Mine"), "abc"}}, QStringLiteral("right"));
    const QByteArray before = test::readAll(path);
    openDialog();
    // A wrong password must forget the password, disable every control and leave the file byte for
    // byte unchanged.
    answerPassword(QStringLiteral("wrong"));
    enterTab();
    EXPECT_EQ(messages.ids(), Ids({msg::OpenDatabase}));
    EXPECT_TRUE(MainForm->KeyRingPassword.isEmpty());
    expectControls(false);
    EXPECT_EQ(test::readAll(path), before);

    // Leaving and re-entering the tab prompts again, and the right password then lists the seeded
    // entry.
    leaveTab();
    answerPassword(QStringLiteral("right"));
    enterTab();
    expectControls(true);
    EXPECT_EQ(listed(), QStringList{QStringLiteral("1\tMine")});
}

TEST_F(KeyRingDialogTest, CancelledPasswordOpensAndCreatesNothing)
{
    openDialog();
    answerModal<TPasswordForm>([](TPasswordForm *f) {
        QTest::mouseClick(child<QPushButton>(f, "CancelButton"), Qt::LeftButton);
    });
    enterTab();
    // Cancel must leave neither a file nor a stored password.
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(MainForm->KeyRingPassword.isEmpty());
    expectControls(false);
}

TEST_F(KeyRingDialogTest, EntriesAreSortedAsTextWithTheFirstSelected)
{
    std::vector<std::pair<QString, QByteArray>> entries;
    // Eleven entries show that identifiers sort as text: 10 and 11 come between 1 and 2.
    for (int i = 1; i <= 11; ++i)
        entries.push_back({QStringLiteral("Key %1").arg(i), QByteArray::number(i)});
    seed(entries);
    // With the password already stored, entering the tab opens the ring without a prompt.
    MainForm->KeyRingPassword = QStringLiteral("pw");
    openDialog();
    enterTab();
    const QStringList texts = listed();
    ASSERT_EQ(texts.size(), 11);
    EXPECT_EQ(texts[0], QStringLiteral("1\tKey 1"));
    EXPECT_EQ(texts[1], QStringLiteral("10\tKey 10"));
    EXPECT_EQ(texts[2], QStringLiteral("11\tKey 11"));
    EXPECT_EQ(texts[3], QStringLiteral("2\tKey 2"));
    EXPECT_EQ(form->selectedRowId(), QStringLiteral("1"));
    EXPECT_EQ(events.events(QStringLiteral("keyring")).last(), QStringLiteral("listed 11"));
}

TEST_F(KeyRingDialogTest, TakenKeyIsCutWhileInternationalIsOn)
{
    const QByteArray key = "0123456789\xe9\xff\x80jklmnopq";
    seed({{QStringLiteral("Twenty"), key}});
    // Each pass opens a new dialog over the same ring. With International on, only the first five
    // bytes of the key reach the main window; with it off, the whole key does.
    for (bool international : {true, false}) {
        settings().International = international;
        MainForm->KeyRingPassword = QStringLiteral("pw");
        openDialog();
        enterTab();
        EXPECT_EQ(takeSelected(), international ? key.left(5) : key) << international;
    }
    EXPECT_TRUE(messages.ids().empty());
}

TEST_F(KeyRingDialogTest, AddEditRemoveAndTakeThroughTheDialog)
{
    openDialog();
    answerPassword(QStringLiteral("pw"));
    enterTab();

    // Add: the new row's identifier, a tab and the description; it is selected.
    addThroughTheDialog(QStringLiteral("Work"), QString::fromUtf8("k\u00e9y\u20ac"));
    EXPECT_EQ(listed(), QStringList{QStringLiteral("1\tWork")});
    EXPECT_EQ(form->selectedRowId(), QStringLiteral("1"));
    addThroughTheDialog(QStringLiteral("Home"), QStringLiteral("second"));
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("1\tWork"), QStringLiteral("2\tHome")}));

    // Edit shows the entry and stores what was changed.
    selectEntry(QStringLiteral("1\t"));
    QString shownComment, shownKey;
    // Records what the edit dialog shows, then replaces both fields. selectAll makes the typed
    // text overwrite the old text instead of adding to it.
    answerModal<TKeyRingForm>([&](TKeyRingForm *f) {
        shownComment = child<QLineEdit>(f, "Comment")->text();
        shownKey = child<QLineEdit>(f, "Key")->text();
        child<QLineEdit>(f, "Comment")->selectAll();
        typeText(child<QLineEdit>(f, "Comment"), QStringLiteral("Office"));
        child<QLineEdit>(f, "Key")->selectAll();
        typeText(child<QLineEdit>(f, "Key"), QStringLiteral("newkey"));
        QTest::mouseClick(child<QPushButton>(f, "OKButton"), Qt::LeftButton);
    });
    QTest::mouseClick(form->editButton(), Qt::LeftButton);
    EXPECT_EQ(shownComment, QStringLiteral("Work"));
    EXPECT_EQ(shownKey, QString::fromUtf8("k\u00e9y\u20ac"));
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("1\tOffice"), QStringLiteral("2\tHome")}));

    // Edit cancelled: nothing changes.
    selectEntry(QStringLiteral("2\t"));
    answerModal<TKeyRingForm>([](TKeyRingForm *f) {
        QTest::mouseClick(child<QPushButton>(f, "CancelButton"), Qt::LeftButton);
    });
    // Edit is started through the action rather than the button, and Cancel must leave the list
    // unchanged.
    form->editItem()->trigger();
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("1\tOffice"), QStringLiteral("2\tHome")}));

    // Remove answered No keeps the entry; Yes removes it.
    selectEntry(QStringLiteral("2\t"));
    // setNextBoxAnswer answers only the next confirmation box. The entry is selected again before
    // the second Remove.
    setNextBoxAnswer(QMessageBox::No);
    QTest::mouseClick(form->removeButton(), Qt::LeftButton);
    EXPECT_EQ(listed().size(), 2);
    selectEntry(QStringLiteral("2\t"));
    setNextBoxAnswer(QMessageBox::Yes);
    QTest::mouseClick(form->removeButton(), Qt::LeftButton);
    EXPECT_EQ(listed(), QStringList{QStringLiteral("1\tOffice")});
    EXPECT_TRUE(messages.ids().empty());

    // The edited key is taken.
    EXPECT_EQ(takeSelected(), QByteArray("newkey"));

    // Nothing secret reached the event log.
    const QString log = events.lines().join(QLatin1Char('\n'));
    // The log is checked for every description, both keys and the password, and none may appear.
    for (const char *secret : {"Office", "Work", "Home", "newkey", "second", "pw\n"})
        EXPECT_FALSE(log.contains(QString::fromUtf8(secret))) << secret;
    // Only counts are checked here: two additions, one edit and one removal.
    EXPECT_EQ(events.events(QStringLiteral("keyring")).filter(QStringLiteral("added")).size(), 2);
    EXPECT_EQ(events.events(QStringLiteral("keyring")).filter(QStringLiteral("edited")).size(), 1);
    EXPECT_EQ(events.events(QStringLiteral("keyring")).filter(QStringLiteral("removed")).size(), 1);
}

TEST_F(KeyRingDialogTest, EnterInTheListTakesTheSelectedKey)
{
    seed({{QStringLiteral("Enter"), "abc"}});
    openDialog();
    answerPassword(QStringLiteral("pw"));
    enterTab();
    // Return in the list must accept the dialog just as OK does.
    QTest::keyClick(form->listBox(), Qt::Key_Return);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), 1);
    EXPECT_EQ(currentKey(), QByteArray("abc"));
}

TEST_F(KeyRingDialogTest, RemovingTheOnlyEntryDisablesEditRemoveAndOk)
{
    seed({{QStringLiteral("Only"), "abc"}});
    MainForm->KeyRingPassword = QStringLiteral("pw");
    openDialog();
    enterTab();
    setNextBoxAnswer(QMessageBox::Yes);
    // After the last entry is removed, only Add stays enabled.
    form->removeItem()->trigger();
    EXPECT_EQ(form->listBox()->count(), 0);
    for (QPushButton *b : {form->okButton(), form->editButton(), form->removeButton()})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(form->addButton()->isEnabled());
}

// OK pressed at once in a fresh Keyring dialog stores an empty entry: it is listed (its
// number, a tab, the empty description) and can be removed.
TEST_F(KeyRingDialogTest, AnEmptyEntryIsListedAndCanBeRemoved)
{
    // An empty seed list only creates the ring with the password "pw".
    seed({});
    MainForm->KeyRingPassword = QStringLiteral("pw");
    openDialog();
    enterTab();
    // OK with both fields left empty still stores a row, and it gets identifier 1.
    answerModal<TKeyRingForm>([](TKeyRingForm *f) { QTest::mouseClick(child<QPushButton>(f, "OKButton"), Qt::LeftButton); });
    QTest::mouseClick(form->addButton(), Qt::LeftButton);
    EXPECT_EQ(listed(), QStringList{QStringLiteral("1\t")});
    setNextBoxAnswer(QMessageBox::Yes);
    form->removeItem()->trigger();
    EXPECT_EQ(form->listBox()->count(), 0);
    EXPECT_TRUE(messages.ids().empty());
}

// A damaged key ring shows 1112 and stays as it is; it never lists as a shorter ring.
TEST_F(KeyRingDialogTest, DamagedKeyRingShows1112AndIsLeftAlone)
{
    std::vector<std::pair<QString, QByteArray>> entries;
    // Eleven entries, each with a 300-character description of one repeated letter, starting from
    // 'a'.
    for (int i = 0; i < 11; ++i)
        entries.push_back({QString(300, QChar(u'a' + i)), "key"});
    seed(entries);
    QByteArray damaged = test::readAll(path);
    // One bit of one byte is flipped and the damaged file is written back. The dialog must then
    // report msg::OpenDatabase, list nothing and leave the file exactly as damaged.
    damaged[1024 + 512] = char(damaged[1024 + 512] ^ 0x01);
    ASSERT_TRUE(test::writeAll(path, damaged));
    MainForm->KeyRingPassword = QStringLiteral("pw");
    openDialog();
    enterTab();
    EXPECT_EQ(messages.ids(), Ids({msg::OpenDatabase}));
    EXPECT_EQ(form->listBox()->count(), 0);
    expectControls(false);
    EXPECT_EQ(test::readAll(path), damaged);
}

TEST_F(KeyRingDialogTest, KeyRingThatCannotBeOpenedWhenTakingGives1187)
{
    seed({{QStringLiteral("Gone"), "abc"}});
    MainForm->KeyRingPassword = QStringLiteral("pw");
    openDialog();
    enterTab();
    // The file is removed after the list is shown, so taking the key yields nothing and reports
    // msg::RetrieveKey.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(takeSelected().isEmpty());
    EXPECT_EQ(messages.ids(), Ids({msg::RetrieveKey}));
    // Taking leaves the password set.
    EXPECT_FALSE(MainForm->KeyRingPassword.isEmpty());
}

TEST_F(KeyRingDialogTest, KeyRingMadeByTheSqlcipherShellIsListedAndGivesItsKeys)
{
    if (!haveSqlcipherShell())
        GTEST_SKIP() << "no sqlcipher shell";
    // The ring is written by the shell with table Keys(ObjId, Comment, Key), bypassing
    // KeyRingStore.
    sqlcipherShell(path, "shell pw",
                   "CREATE TABLE Keys(ObjId INTEGER PRIMARY KEY, Comment text, Key text);"
                   "INSERT INTO Keys VALUES(3, 'From the shell', 'sh\xc3\xa9ll');"
                   "INSERT INTO Keys VALUES(40, 'No key', NULL);");
    openDialog();
    answerPassword(QStringLiteral("shell pw"));
    enterTab();
    // A row without a key is listed too, so it can be removed.
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("3\tFrom the shell"), QStringLiteral("40\tNo key")}));
    // The first listed row, identifier 3, is selected by default, and OK takes its key.
    EXPECT_EQ(takeSelected(), QByteArray("sh\xe9ll"));
    EXPECT_TRUE(messages.ids().empty());
}

// A ring as the stock shell makes it: no column types, so an ObjId may be text or repeat
// and a key may be stored as any kind. The entry chosen in the list gives its own key (a
// BLOB its bytes, a text the code page's bytes of its characters); one without a key
// says so.
TEST_F(KeyRingDialogTest, AnEntryOfAShellMadeRingGivesItsOwnKeyOrSaysWhy)
{
    // Unlike the previous test, a missing shell fails this test instead of skipping it.
    ASSERT_TRUE(haveSqlcipherShell());
    struct Case
    {
        // Each case gives the list text to select, the row's SQL values, the bytes expected and
        // the message ids expected.
        const char *entry;   // as listed
        const char *row;     // the row's values as the shell stores them
        QByteArray key;      // taken; empty: none
        Ids messages;
    };
    const Case cases[] = {
        {"1\tinteger id", "1, 'integer id', 'kint'", "kint", {}},
        {"t9\ttext id", "'t9', 'text id', 'ktext'", "ktext", {}},
        {"4\tdup id a", "4, 'dup id a', 'kydpa'", "kydpa", {}},
        {"4\tdup id b", "4, 'dup id b', 'kydpb'", "kydpb", {}},
        {"4\tdup id c", "'4', 'dup id c', 'kydpc'", "kydpc", {}},
        {"5\tnull key", "5, 'null key', NULL", {}, {msg::RetrieveKey}},
        {"6\tempty key", "6, 'empty key', ''", {}, {msg::RetrieveKey}},
        {"7\tempty blob", "7, 'empty blob', x''", {}, {msg::RetrieveKey}},
        {"8\ttext key", "8, 'text key', 'sh' || char(233) || 'll ' || char(8364)", "sh\xe9ll \x80", {}},
        {"9\tnumber key", "9, 'number key', 12345", "12345", {}},
        {"10\tutf-8 blob", "10, 'utf-8 blob', x'c3a9616263'", "\xc3\xa9" "abc", {}},
        {"11\tblob key", "11, 'blob key', x'6b3500ff'", QByteArray("k5\0\xff", 4), {}},
    };
    // Columns without types keep each value as inserted, whether integer, text, NULL or blob.
    QByteArray sql = "CREATE TABLE Keys(ObjId, Comment, Key);";
    for (const Case &c : cases)
        sql += QByteArray("INSERT INTO Keys VALUES(") + c.row + ");";
    sqlcipherShell(path, "shell pw", sql);
    MainForm->KeyRingPassword = QStringLiteral("shell pw");
    // Every case opens a fresh dialog over the same ring. All twelve rows must be listed with no
    // message before one is selected.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        openDialog();
        enterTab();
        ASSERT_EQ(listed().size(), qsizetype(std::size(cases)));
        ASSERT_TRUE(messages.ids().empty());
        // The whole entry text is used as the prefix, so the three rows with ObjId 4 are told
        // apart by description.
        selectEntry(QString::fromUtf8(c.entry));
        EXPECT_EQ(takeSelected(), c.key);
        EXPECT_EQ(messages.ids(), c.messages);
        // Messages are cleared so that each case checks only its own.
        messages.clear();
    }
}

// Of two entries with one ObjId, Edit and Remove reach the chosen one only.
TEST_F(KeyRingDialogTest, EditAndRemoveReachOnlyTheChosenOfTwoEntriesWithOneObjId)
{
    ASSERT_TRUE(haveSqlcipherShell());
    sqlcipherShell(path, "shell pw",
                   "CREATE TABLE Keys(ObjId, Comment, Key);"
                   "INSERT INTO Keys VALUES(4, 'dup id a', 'kydpa'), (4, 'dup id b', 'kydpb');");
    MainForm->KeyRingPassword = QStringLiteral("shell pw");
    openDialog();
    enterTab();
    // The second of two rows sharing ObjId 4 is chosen, so the test shows that Edit and Remove act
    // on that row and not on the identifier.
    selectEntry(QStringLiteral("4\tdup id b"));
    QString shownComment, shownKey;
    answerModal<TKeyRingForm>([&](TKeyRingForm *f) {
        shownComment = child<QLineEdit>(f, "Comment")->text();
        shownKey = child<QLineEdit>(f, "Key")->text();
        child<QLineEdit>(f, "Comment")->selectAll();
        typeText(child<QLineEdit>(f, "Comment"), QStringLiteral("dup id b2"));
        child<QLineEdit>(f, "Key")->selectAll();
        typeText(child<QLineEdit>(f, "Key"), QStringLiteral("kydpb2"));
        QTest::mouseClick(child<QPushButton>(f, "OKButton"), Qt::LeftButton);
    });
    QTest::mouseClick(form->editButton(), Qt::LeftButton);
    EXPECT_EQ(shownComment, QStringLiteral("dup id b"));
    EXPECT_EQ(shownKey, QStringLiteral("kydpb"));
    // Only the chosen row changes; the other keeps its description and key, and that key is later
    // taken.
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("4\tdup id a"), QStringLiteral("4\tdup id b2")}));

    selectEntry(QStringLiteral("4\tdup id b2"));
    setNextBoxAnswer(QMessageBox::Yes);
    QTest::mouseClick(form->removeButton(), Qt::LeftButton);
    EXPECT_EQ(listed(), QStringList{QStringLiteral("4\tdup id a")});
    EXPECT_EQ(takeSelected(), QByteArray("kydpa"));
    EXPECT_TRUE(messages.ids().empty());
}

} // namespace

TEST_F(KeyRingDialogTest, TheListShowsAUsualDescriptionWhole)
{
    seed({{QStringLiteral("\"My business key\" 2024"), QByteArray("k")}});
    MainForm->KeyRingPassword = QStringLiteral("pw");
    openDialog();
    enterTab();
    QListWidget *list = form->listBox();
    ASSERT_EQ(list->count(), 1);
    // The option is initialised from the list, so the font and style match the view.
    QStyleOptionViewItem option;
    option.initFrom(list);
    const QModelIndex index = list->model()->index(0, 0);
    // The width the delegate asks for must fit within the viewport, so the description is shown
    // whole rather than cut.
    EXPECT_LE(list->itemDelegate()->sizeHint(option, index).width(), list->viewport()->width());
}
