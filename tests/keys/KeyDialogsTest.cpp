/*
 * Drives the password, key-ring entry and card-reader dialogs, and parts of TKeyForm, with
 * simulated clicks, key presses and pastes. The tests check when OK is enabled, the length limits
 * on each entry, the dialog result, and what each dialog writes to MainForm or settings(). Each
 * dialog is built with MainForm as its owner, except one placement test. The fixture resets
 * settings() and MainForm->KeyRingPassword before and after every test, so values stored by one
 * test cannot reach another. A result() of 1 is the OK outcome and 2 is the outcome of every
 * cancel way. An EventLogMark counts only the sounds and help requests logged after it was made.
 */
#include "keys/KeyFormWindow.h"
#include "keys/KeyRingWindow.h"
#include "keys/PasswordWindow.h"
#include "keys/SmartCardSettingsWindow.h"
#include "widgets/HelpWindow.h"
#include "shell/MainWindow.h"
#include "platform/Settings.h"
#include "tests/keys/KeyGuiTestSupport.h"
#include "tests/support/LayoutCheck.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kryzel;
using namespace kryzel::keytest;

namespace {

// Copies the secret into a plain QByteArray so that EXPECT_EQ can compare it and print it when the
// check fails.
QByteArray bytesOf(const SecretBytes &key)
{
    return QByteArray(reinterpret_cast<const char *>(key.data()), qsizetype(key.size()));
}

// The three ways to leave a dialog without OK.
template <typename Dialog>
std::vector<std::pair<const char *, std::function<void(Dialog *)>>> cancelWays(const char *entry)
{
    // Each pair holds a label for failure messages and an action. entry is captured by value
    // because the lambdas run after this function has returned. Esc goes to the named line edit so
    // that the key press reaches the dialog through one of its children.
    return {
        {"Cancel", [](Dialog *d) { QTest::mouseClick(child<QPushButton>(d, "CancelButton"), Qt::LeftButton); }},
        {"Esc", [entry](Dialog *d) { QTest::keyClick(child<QLineEdit>(d, entry), Qt::Key_Escape); }},
        {"CloseBox", [](Dialog *d) { d->close(); }},
    };
}

class KeyDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // settings() and the main window's password are shared by the whole process, so every test
        // starts from defaults.
        settings() = Settings();
        MainForm->KeyRingPassword.clear();
    }
    void TearDown() override
    {
        // Cleared again so that a password stored by a test does not carry over into later suites.
        MainForm->KeyRingPassword.clear();
        settings() = Settings();
    }
};

} // namespace

// The key-ring password dialog.
struct PasswordCase
{
    const char *name;
    const char16_t *first;
    const char16_t *second;
    // The OK state expected after typing first into Keyboard1 and second into Keyboard2.
    bool okEnabled;
};

// Parameterised on PasswordCase; each generated test is named after the case's name field.
class PasswordRuleTest : public KeyDialogsTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordRuleTest, OkOnlyWhenBothEntriesAgree)
{
    const PasswordCase &c = GetParam();
    TPasswordForm form(MainForm);
    form.show();
    typeText(child<QLineEdit>(&form, "Keyboard1"), QString::fromUtf16(c.first));
    typeText(child<QLineEdit>(&form, "Keyboard2"), QString::fromUtf16(c.second));
    EXPECT_EQ(child<QPushButton>(&form, "OKButton")->isEnabled(), c.okEnabled);
}

// CaseDiffers shows that the comparison is case-sensitive. SecondEmpty shows that an entry filled
// on one side only keeps OK off.
INSTANTIATE_TEST_SUITE_P(Entries, PasswordRuleTest, ::testing::Values(
    PasswordCase{"Equal", u"Open sesame", u"Open sesame", true},
    PasswordCase{"Unequal", u"Open sesame", u"Open sesami", false},
    PasswordCase{"CaseDiffers", u"Open Sesame", u"Open sesame", false},
    PasswordCase{"SecondEmpty", u"pw", u"", false},
    PasswordCase{"Accented", u"caf\u00e9", u"caf\u00e9", true},
    // A character without a Windows-1252 byte is refused in both, so they agree.
    PasswordCase{"RefusedCharacter", u"p\u0394w", u"pw", true}),
    [](const ::testing::TestParamInfo<PasswordCase> &info) { return std::string(info.param.name); });

TEST_F(KeyDialogsTest, PasswordTakesNoTwentyFirstCharacter)
{
    TPasswordForm form(MainForm);
    form.show();
    // Twenty-one letters: each entry keeps only the first 20, and OK stores exactly those 20
    // characters as the key-ring password.
    const QString twentyOne = QStringLiteral("abcdefghijklmnopqrstu");
    typeText(child<QLineEdit>(&form, "Keyboard1"), twentyOne);
    typeText(child<QLineEdit>(&form, "Keyboard2"), twentyOne);
    EXPECT_EQ(child<QLineEdit>(&form, "Keyboard1")->text(), twentyOne.left(20));
    EXPECT_EQ(child<QLineEdit>(&form, "Keyboard2")->text(), twentyOne.left(20));
    QTest::mouseClick(child<QPushButton>(&form, "OKButton"), Qt::LeftButton);
    EXPECT_EQ(form.result(), 1);
    EXPECT_EQ(MainForm->KeyRingPassword, twentyOne.left(20));
    // The entries keep no copy.
    EXPECT_TRUE(child<QLineEdit>(&form, "Keyboard1")->text().isEmpty());
    EXPECT_TRUE(child<QLineEdit>(&form, "Keyboard2")->text().isEmpty());
}

TEST_F(KeyDialogsTest, PasswordOkBeforeTypingGivesAnEmptyPassword)
{
    TPasswordForm form(MainForm);
    form.show();
    // OK starts enabled because two empty entries agree. Return in Keyboard1 then accepts, storing
    // an empty password.
    ASSERT_TRUE(child<QPushButton>(&form, "OKButton")->isEnabled());
    QTest::keyClick(child<QLineEdit>(&form, "Keyboard1"), Qt::Key_Return);
    EXPECT_EQ(form.result(), 1);
    EXPECT_TRUE(MainForm->KeyRingPassword.isEmpty());
}

TEST_F(KeyDialogsTest, PasswordCancelledStoresNothing)
{
    // For each cancel way, a stored password "before" must survive after "after" has been typed
    // into both entries.
    for (const auto &way : cancelWays<TPasswordForm>("Keyboard2")) {
        MainForm->KeyRingPassword = QStringLiteral("before");
        TPasswordForm form(MainForm);
        form.show();
        typeText(child<QLineEdit>(&form, "Keyboard1"), QStringLiteral("after"));
        typeText(child<QLineEdit>(&form, "Keyboard2"), QStringLiteral("after"));
        way.second(&form);
        EXPECT_FALSE(form.isVisible()) << way.first;
        // Cancel, Esc and the close box all give result 2 and leave the dialog hidden.
        EXPECT_EQ(form.result(), 2) << way.first;
        EXPECT_EQ(MainForm->KeyRingPassword, QStringLiteral("before")) << way.first;
        // The entry is emptied even when the dialog is cancelled.
        EXPECT_TRUE(child<QLineEdit>(&form, "Keyboard1")->text().isEmpty()) << way.first;
    }
}

TEST_F(KeyDialogsTest, PasswordDialogSitsBelowAnOwnerOtherThanTheMainWindow)
{
    TKeyForm owner(MainForm);
    owner.move(200, 150);
    owner.show();
    TPasswordForm form(&owner);
    // The dialog is placed relative to the owner it was given, not relative to MainForm: 25 pixels
    // right of and below the owner's frame corner.
    EXPECT_EQ(form.pos(), owner.frameGeometry().topLeft() + QPoint(25, 25));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Password"));
}

// The key-ring entry dialog.
TEST_F(KeyDialogsTest, KeyRingEntryAddOpensEmptyWithOkEnabled)
{
    TKeyRingForm form(MainForm);
    form.show();
    EXPECT_TRUE(child<QLineEdit>(&form, "Comment")->text().isEmpty());
    EXPECT_TRUE(child<QLineEdit>(&form, "Key")->text().isEmpty());
    // OK is enabled on opening even though both fields are empty. Pressing it returns an empty
    // comment and an empty key.
    ASSERT_TRUE(child<QPushButton>(&form, "OKButton")->isEnabled());
    QTest::mouseClick(child<QPushButton>(&form, "OKButton"), Qt::LeftButton);
    EXPECT_EQ(form.result(), 1);
    EXPECT_TRUE(form.comment().isEmpty());
    EXPECT_TRUE(form.keyText().isEmpty());
}

TEST_F(KeyDialogsTest, KeyRingEntryNeedsBothFields)
{
    TKeyRingForm form(MainForm);
    form.show();
    QLineEdit *comment = child<QLineEdit>(&form, "Comment");
    QLineEdit *key = child<QLineEdit>(&form, "Key");
    QPushButton *ok = child<QPushButton>(&form, "OKButton");
    // OK needs both fields filled. The comment alone keeps it off and adding the key turns it on.
    // Deleting the key's three characters, or clearing the comment, turns it off again.
    typeText(comment, QStringLiteral("Mine"));
    EXPECT_FALSE(ok->isEnabled());
    typeText(key, QStringLiteral("k\u00e9y"));
    EXPECT_TRUE(ok->isEnabled());
    QTest::keyClick(key, Qt::Key_Backspace);
    QTest::keyClick(key, Qt::Key_Backspace);
    QTest::keyClick(key, Qt::Key_Backspace);
    EXPECT_FALSE(ok->isEnabled());
    typeText(key, QStringLiteral("k\u00e9y"));
    comment->clear();
    EXPECT_FALSE(ok->isEnabled());
    typeText(comment, QStringLiteral("Mine"));
    QTest::keyClick(key, Qt::Key_Return);
    EXPECT_EQ(form.result(), 1);
    EXPECT_EQ(form.comment(), QStringLiteral("Mine"));
    EXPECT_EQ(form.keyText(), QStringLiteral("k\u00e9y"));
    SecretBytes bytes;
    // keyBytes gives the key as Windows-1252 bytes, so é becomes the single byte 0xE9.
    ASSERT_TRUE(form.keyBytes(&bytes));
    EXPECT_EQ(bytesOf(bytes), QByteArray("k\xe9y"));
    // After OK the key entry is emptied, while keyText() still returns the accepted text.
    EXPECT_TRUE(key->text().isEmpty());
}

TEST_F(KeyDialogsTest, KeyRingEntryLongKeyIsShownAndReturnedWhole)
{
    // International on sets the key entry's typing limit to 5 characters, yet a 20-character
    // stored key is still shown whole.
    settings().International = true;
    const QString stored = QStringLiteral("0123456789abcdefghij");
    TKeyRingForm form(MainForm);
    form.setEntry(QStringLiteral("Twenty"), stored);
    form.show();
    QLineEdit *key = child<QLineEdit>(&form, "Key");
    EXPECT_EQ(key->text(), stored);
    // Typing cannot make it longer, but it can be shortened.
    typeText(key, QStringLiteral("X"));
    EXPECT_EQ(key->text(), stored);
    QTest::keyClick(key, Qt::Key_Backspace);
    EXPECT_EQ(key->text(), stored.left(19));
    typeText(key, QStringLiteral("j"));
    EXPECT_EQ(key->text(), stored.left(19));
    // setEntry puts back the full key, so OK returns all 20 characters.
    form.setEntry(QStringLiteral("Twenty"), stored);
    QTest::mouseClick(child<QPushButton>(&form, "OKButton"), Qt::LeftButton);
    EXPECT_EQ(form.result(), 1);
    EXPECT_EQ(form.keyText(), stored);
    EXPECT_EQ(form.comment(), QStringLiteral("Twenty"));
}

TEST_F(KeyDialogsTest, KeyRingEntryTypingLimitFollowsInternational)
{
    for (bool international : {true, false}) {
        settings().International = international;
        TKeyRingForm form(MainForm);
        form.show();
        // Sixty "k"s followed by a Δ. The key entry keeps 5 characters with International on and
        // 56 with it off, so the Δ is never reached. The comment entry keeps 56 characters in both
        // cases.
        typeText(child<QLineEdit>(&form, "Key"), QString(60, QLatin1Char('k')) + QStringLiteral("\u0394"));
        EXPECT_EQ(child<QLineEdit>(&form, "Key")->text().size(), international ? 5 : 56);
        typeText(child<QLineEdit>(&form, "Comment"), QString(60, QLatin1Char('c')));
        EXPECT_EQ(child<QLineEdit>(&form, "Comment")->text().size(), 56);
        // Closes this round's dialog before the next pass of the loop builds another.
        form.close();
    }
}

TEST_F(KeyDialogsTest, KeyRingEntryCancelledGivesNothing)
{
    for (const auto &way : cancelWays<TKeyRingForm>("Key")) {
        TKeyRingForm form(MainForm);
        form.setEntry(QStringLiteral("Old"), QStringLiteral("oldkey"));
        form.show();
        way.second(&form);
        EXPECT_FALSE(form.isVisible()) << way.first;
        EXPECT_EQ(form.result(), 2) << way.first;
        EXPECT_TRUE(form.keyText().isEmpty()) << way.first;
        EXPECT_TRUE(child<QLineEdit>(&form, "Key")->text().isEmpty()) << way.first;
    }
}

// The card-reader dialog.
TEST_F(KeyDialogsTest, CardReaderDialogWritesSmartCardName)
{
    settings().SmartCardName = QStringLiteral(".");
    TSmartCardSettingsForm form(MainForm);
    // Made before show(), so the mark counts the single Click that opening the dialog plays.
    const EventLogMark opening;
    form.show();
    QLineEdit *name = child<QLineEdit>(&form, "Name");
    QPushButton *ok = child<QPushButton>(&form, "OKButton");
    EXPECT_EQ(name->text(), QStringLiteral("."));
    EXPECT_EQ(opening.count(QStringLiteral("sound Click")), 1);
    EXPECT_TRUE(ok->isEnabled());

    const EventLogMark typing;
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClicks(name, QStringLiteral("ACS"));
    // One Backspace and three typed letters log four Clicks, one for each key press; selectAll
    // logs none.
    EXPECT_EQ(typing.count(QStringLiteral("sound Click")), 4);
    EXPECT_TRUE(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(form.result(), 1);
    // OK writes the typed name into settings().SmartCardName.
    EXPECT_EQ(settings().SmartCardName, QStringLiteral("ACS"));
}

TEST_F(KeyDialogsTest, CardReaderDialogCancelledLeavesTheName)
{
    for (const auto &way : cancelWays<TSmartCardSettingsForm>("Name")) {
        settings().SmartCardName = QStringLiteral("Reader");
        TSmartCardSettingsForm form(MainForm);
        form.show();
        // Appends " 2" to the name before cancelling; the stored setting must still read "Reader".
        QTest::keyClicks(child<QLineEdit>(&form, "Name"), QStringLiteral(" 2"));
        way.second(&form);
        EXPECT_EQ(form.result(), 2) << way.first;
        EXPECT_EQ(settings().SmartCardName, QStringLiteral("Reader")) << way.first;
    }
}

// Each Help button plays "Click" and opens its dialog's topic.
TEST_F(KeyDialogsTest, HelpButtonsOpenTheirTopics)
{
    TKeyForm keyForm(MainForm);
    QWidget *first = child<QWidget>(&keyForm, "Keyboard1");
    const QList<QWidget *> keyboardTab{first, child<QWidget>(&keyForm, "Keyboard2"),
                                       child<QWidget>(&keyForm, "OKButton"), child<QWidget>(&keyForm, "CancelButton"),
                                       child<QWidget>(&keyForm, "HelpButton")};
    // Typing the same letter into both entries enables OK. A disabled button cannot take focus, so
    // it would drop out of the tab order.
    typeText(first, QStringLiteral("k"));
    typeText(keyboardTab[1], QStringLiteral("k"));
    EXPECT_EQ(test::tabOrder(first, keyboardTab),
              (QStringList{"Keyboard1", "Keyboard2", "OKButton", "CancelButton", "HelpButton"}));
    TPasswordForm password(MainForm);
    TKeyRingForm entry(MainForm);
    TSmartCardSettingsForm reader(MainForm);
    // Each dialog is paired with the help topic its Help button must request. The password and
    // entry dialogs share the same topic.
    const std::vector<std::pair<QDialog *, int>> dialogs = {
        {&keyForm, 1000000608}, {&password, 1000000640}, {&entry, 1000000640}, {&reader, 1000000672}};
    for (const auto &[dialog, topic] : dialogs) {
        dialog->show();
        const EventLogMark log;
        QTest::mouseClick(child<QPushButton>(dialog, "HelpButton"), Qt::LeftButton);
        // Exactly two log lines, in this order: the Click sound, then the help request. The dialog
        // stays open afterwards.
        EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("sound Click"), QStringLiteral("help %1").arg(topic)}))
            << dialog->objectName().toStdString();
        EXPECT_TRUE(dialog->isVisible());
        dialog->close();
    }
    // Closes the help window the clicks opened, so that it does not outlive the test.
    HelpWindow::quitHelp();
}

TEST_F(KeyDialogsTest, EveryKeyDialogShowsItsTextsWhole)
{
    TKeyForm keyForm(MainForm, QStringLiteral("Letters.kzd"));
    keyForm.show();
    QTabWidget *tabs = child<QTabWidget>(&keyForm, "PageControl1");
    // Pages not shown yet take the shown page's size (showing the key ring's asks for a password).
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->widget(i)->resize(tabs->currentWidget()->size());
        // An empty string from test::clippedControls is the passing result; the tab's text labels
        // any failure.
        EXPECT_EQ(test::clippedControls(tabs->widget(i)), "") << tabs->tabText(i).toStdString();
    }
    TPasswordForm password(MainForm);
    TKeyRingForm entry(MainForm);
    TSmartCardSettingsForm reader(MainForm);
    for (QDialog *d : std::initializer_list<QDialog *>{&password, &entry, &reader}) {
        d->show();
        // Processing events lets the newly shown dialog lay out its widgets before they are
        // measured.
        QCoreApplication::processEvents();
        EXPECT_EQ(test::clippedControls(d), "") << d->windowTitle().toStdString();
        d->hide();
    }
}

// The key dialog has OK, Cancel and Help: each tab tells the user to go on with OK.
TEST_F(KeyDialogsTest, EveryTabNamesTheOkButtonTheDialogHas)
{
    // The dialog is built without an archive name and never shown; the texts are read straight
    // from each tab's labels.
    TKeyForm keyForm(MainForm, std::nullopt);
    EXPECT_EQ(test::missingNamedButtons(&keyForm), "");
    QTabWidget *tabs = child<QTabWidget>(&keyForm, "PageControl1");
    const std::pair<int, const char *> texts[] = {
        {TKeyForm::KeyboardTab, "Enter the key you wish to use. Select the OK button to continue."},
        {TKeyForm::KeyringTab, "Choose the key you wish to use. You may also add or edit additional keys. Select the "
                               "OK button to continue."},
        {TKeyForm::FileTab, "Choose the file you wish to use as the new key. Select the OK button to continue."},
        {TKeyForm::SmartCardTab, "Ensure your smart card reader is powered on, your smart card is inserted and select "
                                 "the Read button. Choose the OK button to continue."},
    };
    for (const auto &[tab, text] : texts) {
        QStringList labels;
        for (QLabel *label : tabs->widget(tab)->findChildren<QLabel *>())
            labels << label->text();
        EXPECT_TRUE(labels.contains(QString::fromLatin1(text))) << labels.join(QLatin1Char('|')).toStdString();
        // No tab's labels may mention a Next button, because the dialog has only OK, Cancel and
        // Help.
        EXPECT_FALSE(labels.join(QLatin1Char(' ')).contains(QStringLiteral("Next"))) << tab;
    }
    TPasswordForm password(MainForm);
    TKeyRingForm entry(MainForm);
    TSmartCardSettingsForm reader(MainForm);
    for (QDialog *d : std::initializer_list<QDialog *>{&password, &entry, &reader})
        EXPECT_EQ(test::missingNamedButtons(d), "") << d->windowTitle().toStdString();
}

TEST_F(KeyDialogsTest, APastedKeyLongerThanTheLimitIsCutToItNotRefused)
{
    // As with typing, a paste may fill the entry up to the limit; the rest is left out.
    for (bool international : {false, true}) {
        settings().International = international;
        // The limit is 5 with International on and 56 with it off; the 60-digit clipboard text is
        // cut to that length.
        const int limit = international ? 5 : 56;
        TKeyForm form(MainForm, std::nullopt);
        form.show();
        QLineEdit *first = child<QLineEdit>(&form, "Keyboard1");
        QLineEdit *second = child<QLineEdit>(&form, "Keyboard2");
        const QString pasted = QStringLiteral("0123456789").repeated(6);
        QGuiApplication::clipboard()->setText(pasted);
        for (QLineEdit *entry : {first, second}) {
            entry->setFocus();
            QTest::keyClick(entry, Qt::Key_V, Qt::ControlModifier);
            EXPECT_EQ(entry->text(), pasted.left(limit)) << limit;
        }
        // Both entries hold the same cut text, so they agree and OK is enabled.
        EXPECT_TRUE(child<QPushButton>(&form, "OKButton")->isEnabled());
        // Pasted into the middle of a text, what would pass the limit is cut from the paste.
        first->setText(QString());
        typeText(first, QStringLiteral("ab"));
        first->setCursorPosition(1);
        QTest::keyClick(first, Qt::Key_V, Qt::ControlModifier);
        // With "ab" in the entry and the cursor after "a", the paste inserts limit − 2 characters.
        // With a limit of 5 that gives "a012b", and the cursor ends at 4, just after the pasted
        // text.
        EXPECT_EQ(first->text(), QStringLiteral("a") + pasted.left(limit - 2) + QStringLiteral("b"));
        EXPECT_EQ(first->cursorPosition(), limit - 1);
    }
}
