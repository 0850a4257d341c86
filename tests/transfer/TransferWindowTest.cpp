/*
 * Drives the transfer windows through the main window's File > Transfer menu and by building them
 * directly with a test host. The To window encrypts typed text onto the clipboard, the From window
 * decrypts the clipboard's text, and the wizard does either. A menu test first arms its handlers:
 * answerKeyDialog or cancelKeyDialog for the key prompt, and whenModal for the window. run then
 * triggers the menu action, which returns only once those modal windows have closed. Every test
 * gets a fresh TMPDIR, settings and main window, and judges outcomes by the clipboard, the
 * captured log events, the main form's KeyLength and the files left in the temp folder.
 */
#include "keys/KeyFormWindow.h"
#include "widgets/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "shell/MainWindow.h"
#include "shell/TipWindow.h"
#include "tests/keys/KeyGuiTestSupport.h"
#include "resources/Strings.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/TestSupport.h"
#include "transfer/Transfer.h"
#include "transfer/TransferFromWindow.h"
#include "transfer/TransferToWindow.h"
#include "transfer/TransferWindow.h"
#include "transfer/TransferWindowParts.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

using namespace kryzel;
using keytest::whenModal;
using test::answerKeyDialog;
using test::cancelKeyDialog;

namespace {

// The same marker line the text form opens and closes with, used to recognise a transfer text on
// the clipboard.
const QString kMarker = QStringLiteral("Kryzel - include this line\r\n");
const QString kPasswordQuestion = QStringLiteral(
    "Your keyring access password is currently set. If you leave this work station unauthorised users could "
    "access your keys.\\nDo you want to clear your password now?"); // as logged
// The transfer log events of a To run and then a From run that both succeeded.
const QStringList kBothDone{QStringLiteral("to done"), QStringLiteral("from done")};

QClipboard *clipboard()
{
    return QGuiApplication::clipboard();
}

bool clipboardHasImage()
{
    // The clipboard may hold no MIME data at all, hence the null check.
    const QMimeData *mime = clipboard()->mimeData();
    return mime && mime->hasImage();
}

// What the From window showed once its transfer had run.
struct FromOutcome
{
    // ran is set only if transferFinished fired, so a false value means the window closed without
    // running its transfer.
    bool ran = false;
    bool succeeded = false;
    QString memo;
};

// Waits in the From window for its transfer, notes the result and closes it.
void readFromWindow(FromOutcome *outcome)
{
    // The connection is made when the From window opens. The window runs its transfer by itself,
    // and the memo is read before Cancel closes the window.
    whenModal<TTransferFromForm>([outcome](TTransferFromForm *w) {
        QObject::connect(w, &TTransferFromForm::transferFinished, w, [w, outcome](bool ok) {
            outcome->ran = true;
            outcome->succeeded = ok;
            outcome->memo = memoText(w->decryptText());
            QTest::mouseClick(w->cancelButton(), Qt::LeftButton);
        });
    });
}

// Types the text into the To window and presses OK (or Cancel).
void typeIntoToWindow(const QString &text, bool ok = true)
{
    whenModal<TTransferToForm>([text, ok](TTransferToForm *w) {
        // Typed where plain keys can type it, else pasted.
        bool plain = true;
        // Only printable ASCII is typed key by key. Newlines and non-ASCII characters such as "é"
        // or "€" are inserted directly.
        for (QChar c : text)
            plain = plain && c.unicode() >= 0x20 && c.unicode() < 0x7F;
        if (plain)
            QTest::keyClicks(w->encryptText(), text);
        else
            w->encryptText()->insertPlainText(text);
        QTest::mouseClick(ok ? w->okButton() : w->cancelButton(), Qt::LeftButton);
    });
}

class TransferWindowTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        // Anything the transfer creates under TMPDIR lands in this test's folder, which leftovers
        // inspects.
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        qputenv("KRYZEL_BOX_ANSWER", "default");
        clearBoxAnswers();
        settings() = Settings();
        QDir().mkpath(home.path() + QStringLiteral("home"));
        // ShowTips=0 keeps the tip window from opening over the main window at start.
        test::writeAll(home.path() + QStringLiteral("home/Kryzel.ini"), "[TipOfTheDay]\nShowTips=0\n");
        form = std::make_unique<TMainForm>();
        form->setArguments({});
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // Startup must settle before the clipboard and the log are cleared, so startup events are
        // not counted.
        ASSERT_TRUE(test::reachSteadyState(form.get()));
        clipboard()->clear();
        log.clear();
    }

    void TearDown() override
    {
        // Closing is skipped when the main window has already run its exit sequence.
        if (form && !form->exitSequenceDone())
            form->close();
        form.reset();
        TTipForm::closeTip();
        clearBoxAnswers();
        qunsetenv("KRYZEL_BOX_ANSWER");
        qunsetenv("TMPDIR");
        settings() = Settings();
    }

    void run(const char *action)
    {
        // Actions are found by object name. trigger runs the command synchronously, and the
        // handlers armed beforehand act inside its modal loops.
        QAction *item = form->findChild<QAction *>(QString::fromLatin1(action));
        ASSERT_NE(item, nullptr) << action;
        item->trigger();
    }

    // Encrypts the text through File > Transfer > To Clipboard.
    QString encryptThroughTheMenu(const QString &text, const QString &key = QStringLiteral("abcde"))
    {
        // The key answer and the window script must be armed before run, because run does not
        // return until the windows have closed. After OK, the clipboard holds the transfer text.
        answerKeyDialog(key);
        typeIntoToWindow(text);
        run("FileTransferToItem");
        return clipboard()->text();
    }

    FromOutcome decryptThroughTheMenu(const QString &key = QStringLiteral("abcde"))
    {
        FromOutcome outcome;
        answerKeyDialog(key);
        readFromWindow(&outcome);
        run("FileTransferFromItem");
        return outcome;
    }

    QStringList leftovers() const
    {
        // Hidden and system files are listed too, so no temporary file of any kind goes unseen.
        return QDir(tempFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    // Declared before form so the home folder exists while the main window reads its ini file.
    test::TestHome home;
    test::EventLogCapture log;
    QTemporaryDir tmp;
    std::unique_ptr<TMainForm> form;
};

} // namespace

TEST_F(TransferWindowTest, MenusOfferTheThreeCommands)
{
    const struct
    {
        const char *item;
        QKeySequence keys;
    } items[] = {
        {"FileTransferToItem", QKeySequence(QStringLiteral("Ctrl+T"))},
        {"FileTransferFromItem", QKeySequence(QStringLiteral("Ctrl+F"))},
        {"FileTransferWizardItem", QKeySequence(QStringLiteral("Ctrl+Shift+T"))},
    };
    for (const auto &i : items) {
        QAction *a = form->findChild<QAction *>(QString::fromLatin1(i.item));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->shortcut(), i.keys) << i.item;
    }
    QStringList file;
    for (QAction *a : form->fileMenu()->actions())
        file << a->text();
    // In the File menu, Wizards comes before Archive and Transfer directly after it; the popup
    // menu has the same order, with names lacking the '&'.
    EXPECT_LT(file.indexOf(QStringLiteral("Wi&zards")), file.indexOf(QStringLiteral("&Archive...")));
    EXPECT_EQ(file.indexOf(QStringLiteral("&Transfer")), file.indexOf(QStringLiteral("&Archive...")) + 1);
    QStringList popup;
    for (QAction *a : form->popupMenu()->actions())
        popup << a->text();
    EXPECT_LT(popup.indexOf(QStringLiteral("Wizards")), popup.indexOf(QStringLiteral("Archive")));
    EXPECT_EQ(popup.indexOf(QStringLiteral("Transfer")), popup.indexOf(QStringLiteral("Archive")) + 1);
}

TEST_F(TransferWindowTest, EncryptedTextDecryptsBackThroughTheClipboard)
{
    // Newlines, accented letters, a euro sign and a no-break space force the pasted path and must
    // survive encryption unchanged.
    const QString text = QString::fromUtf8("Account 1234\nPIN caf\u00e9 \u20ac\u00a0\u00ff\n\nend");
    const QString transfer = encryptThroughTheMenu(text);
    EXPECT_TRUE(transfer.startsWith(kMarker));
    EXPECT_TRUE(transfer.endsWith(QStringLiteral("`\r\n") + kMarker));
    // The key is cleared again once the transfer ends.
    EXPECT_EQ(form->KeyLength(), 0);

    // Pasted from a mail with other text around it.
    clipboard()->setText(QStringLiteral("Hello,\n\n") + transfer + QStringLiteral("\nRegards"));
    const FromOutcome from = decryptThroughTheMenu();
    ASSERT_TRUE(from.ran && from.succeeded);
    EXPECT_EQ(from.memo, text);
    const QMimeData *mime = clipboard()->mimeData();
    EXPECT_EQ(mime->text(), text);
    // The decrypted text carries the KDE password-manager hint marking it as secret for clipboard
    // managers.
    EXPECT_EQ(mime->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    EXPECT_EQ(form->KeyLength(), 0);
    EXPECT_TRUE(leftovers().isEmpty());

    EXPECT_EQ(log.events(QStringLiteral("transfer")), kBothDone);
    const QStringList boxes = log.events(QStringLiteral("box"));
    EXPECT_TRUE(boxes.contains(QStringLiteral("The text you have entered has been encrypted and is now on the "
                                              "clipboard.")));
    EXPECT_TRUE(boxes.contains(QStringLiteral("The text on the clipboard has been decrypted and pasted back on the "
                                              "clipboard.")));
    // The plain text must appear in no log line.
    EXPECT_FALSE(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("Account")));
}

// A text with padding in its last block (13 bytes) opened with another key: told in the
// transfer's own words, nothing shown, the transfer text stays on the clipboard.
TEST_F(TransferWindowTest, WrongKeyIsToldAndTheClipboardKept)
{
    const QString transfer = encryptThroughTheMenu(QStringLiteral("the real text"));
    log.clear();
    const FromOutcome from = decryptThroughTheMenu(QStringLiteral("vwxyz"));
    ASSERT_TRUE(from.ran);
    EXPECT_FALSE(from.succeeded);
    EXPECT_TRUE(from.memo.isEmpty());
    EXPECT_EQ(clipboard()->text(), transfer);
    // Only message 1196 is logged and no box appears, so the failure is reported once.
    EXPECT_EQ(log.events(QStringLiteral("message")), QStringList{QStringLiteral("1196")});
    EXPECT_TRUE(loadString(1196).contains(QStringLiteral("decrypt the text on the clipboard")));
    EXPECT_TRUE(log.events(QStringLiteral("box")).isEmpty());
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(TransferWindowTest, ClipboardWithoutTransferTextIsLeftAlone)
{
    // Six clipboard states, none holding a complete transfer text: empty, an image, plain mail,
    // quoted lines without a closing line, a short data line, and 50 MiB of junk.
    const auto setEmpty = [] { clipboard()->clear(); };
    const auto setPicture = [] {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        clipboard()->setImage(image);
    };
    const auto setMail = [] { clipboard()->setText(QStringLiteral("Dear Bob,\nno secrets here.\n")); };
    const auto setQuoted = [] {
        clipboard()->setText(QStringLiteral("> Kryzel - include this line\r\n> #86)C\r\n> `\r\n"));
    };
    // The 'M' claims 45 bytes but only 12 characters follow, and no closing line comes after.
    const auto setCut = [] { clipboard()->setText(kMarker + QStringLiteral("M86)C86)C86)C\r\n")); };
    const auto setHuge = [] {
        // 50 MiB of printable junk in lines, the marker nowhere.
        QByteArray junk(50 << 20, Qt::Uninitialized);
        quint32 x = 12345;
        for (char &c : junk) {
            // A linear congruential step using the well-known C rand constants. Each character
            // falls in 0x20..0x7E, 95 printable values.
            x = x * 1103515245u + 12345u;
            c = char(0x20 + (x >> 16) % 0x5F);
        }
        // Every 71st byte becomes '\n', which gives lines of 70 characters.
        for (qsizetype i = 70; i < junk.size(); i += 71)
            junk[i] = '\n';
        clipboard()->setText(QString::fromLatin1(junk));
    };
    const std::function<void()> cases[] = {setEmpty, setPicture, setMail, setQuoted, setCut, setHuge};
    for (const auto &setClipboard : cases) {
        setClipboard();
        const QString before = clipboard()->text();
        const bool hadImage = clipboardHasImage();
        log.clear();
        const FromOutcome from = decryptThroughTheMenu();
        ASSERT_TRUE(from.ran);
        EXPECT_FALSE(from.succeeded);
        EXPECT_TRUE(from.memo.isEmpty());
        // Neither the clipboard's text nor its image may change when nothing was decrypted.
        EXPECT_EQ(clipboard()->text(), before);
        EXPECT_EQ(clipboardHasImage(), hadImage);
        EXPECT_TRUE(log.events(QStringLiteral("box")).isEmpty());
        EXPECT_TRUE(log.events(QStringLiteral("message")).isEmpty());
        EXPECT_TRUE(leftovers().isEmpty());
        EXPECT_EQ(form->KeyLength(), 0);
    }
}

TEST_F(TransferWindowTest, PasswordQuestionFollowsTheWindowsResult)
{
    // To closed with OK: the question; Yes clears the password.
    form->KeyRingPassword = QStringLiteral("ringpass");
    // Queued answers are used in the order the boxes appear: the confirmation first, then the
    // password question.
    setNextBoxAnswer(QMessageBox::Ok);  // the confirmation
    setNextBoxAnswer(QMessageBox::Yes); // the question
    encryptThroughTheMenu(QStringLiteral("x"));
    EXPECT_TRUE(log.events(QStringLiteral("box")).contains(kPasswordQuestion));
    EXPECT_TRUE(form->KeyRingPassword.isEmpty());

    // To cancelled: no question, the key is cleared all the same.
    form->KeyRingPassword = QStringLiteral("ringpass");
    log.clear();
    answerKeyDialog(QStringLiteral("abcde"));
    typeIntoToWindow(QStringLiteral("never sent"), false);
    // Set after the window is armed but before run, so a cancelled To window must leave it
    // untouched.
    clipboard()->setText(QStringLiteral("unchanged"));
    run("FileTransferToItem");
    EXPECT_FALSE(log.events(QStringLiteral("box")).contains(kPasswordQuestion));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("unchanged"));
    EXPECT_EQ(form->KeyLength(), 0);

    // From closed in any way: the question; No keeps the password.
    setNextBoxAnswer(QMessageBox::No);
    // The clipboard still holds "unchanged", so this From transfer fails, yet the question is
    // still asked.
    decryptThroughTheMenu();
    EXPECT_TRUE(log.events(QStringLiteral("box")).contains(kPasswordQuestion));
    EXPECT_EQ(form->KeyRingPassword, QStringLiteral("ringpass"));
}

TEST_F(TransferWindowTest, KeyDialogCancelledOpensNoWindow)
{
    // With the key dialog cancelled, none of the three commands opens a window or logs a transfer,
    // and no key stays set.
    for (const char *item : {"FileTransferToItem", "FileTransferFromItem", "FileTransferWizardItem"}) {
        log.clear();
        cancelKeyDialog();
        run(item);
        EXPECT_EQ(form->KeyLength(), 0) << item;
        EXPECT_TRUE(log.events(QStringLiteral("transfer")).isEmpty()) << item;
    }
}

TEST_F(TransferWindowTest, ToWindowOkAndItsFailures)
{
    // OK starts enabled; with an empty memo it closes with OK and sends nothing.
    clipboard()->setText(QStringLiteral("unchanged"));
    bool okEnabled = false;
    answerKeyDialog(QStringLiteral("abcde"));
    whenModal<TTransferToForm>([&okEnabled](TTransferToForm *w) {
        // OK is enabled on opening even with an empty memo, and clearing typed text disables it.
        okEnabled = w->okButton()->isEnabled();
        QTest::keyClicks(w->encryptText(), QStringLiteral("a"));
        QTest::keyClick(w->encryptText(), Qt::Key_Backspace);
        EXPECT_FALSE(w->okButton()->isEnabled());
        // Re-enabled by hand to press OK on an empty memo. The window closes, logs "to failed
        // encrypt" and leaves the clipboard alone.
        w->okButton()->setEnabled(true);
        QTest::mouseClick(w->okButton(), Qt::LeftButton);
    });
    run("FileTransferToItem");
    EXPECT_TRUE(okEnabled);
    EXPECT_EQ(clipboard()->text(), QStringLiteral("unchanged"));
    EXPECT_EQ(log.events(QStringLiteral("transfer")), QStringList{QStringLiteral("to failed encrypt")});

    // When the transfer cannot run, the typed text stays in the open window.
    QTemporaryDir broken;
    qputenv("TMPDIR", QFile::encodeName(broken.path()));
    // A plain file at the kryzel-<uid> name in TMPDIR makes the transfer fail, which is how the
    // failure path is reached.
    test::writeAll(broken.path() + QStringLiteral("/kryzel-") + QString::number(::getuid()), "not a folder");
    bool stayed = false;
    QString kept;
    answerKeyDialog(QStringLiteral("abcde"));
    whenModal<TTransferToForm>([&](TTransferToForm *w) {
        QTest::keyClicks(w->encryptText(), QStringLiteral("my long letter"));
        QTest::mouseClick(w->okButton(), Qt::LeftButton);
        // Read inside the handler right after the click, while the window should still be open.
        stayed = w->isVisible();
        kept = memoText(w->encryptText());
        QTest::mouseClick(w->cancelButton(), Qt::LeftButton);
    });
    run("FileTransferToItem");
    EXPECT_TRUE(stayed);
    EXPECT_EQ(kept, QStringLiteral("my long letter"));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("unchanged"));
}

TEST_F(TransferWindowTest, WizardEncryptsAndDecrypts)
{
    // Encrypt: Welcome, ToFrom, To (Next only with text), Finished.
    QList<int> pages;
    answerKeyDialog(QStringLiteral("abcde"));
    // Pages are numbered 0 Welcome, 1 ToFrom, 2 To and 3 Finished. Next stays disabled on the To
    // page until text is typed, and Finish is enabled only on Finished.
    whenModal<TTransferWizard>([&pages](TTransferWizard *w) {
        pages << w->currentPage();
        QTest::mouseClick(w->nextButton(), Qt::LeftButton);
        pages << w->currentPage();
        QTest::mouseClick(w->nextButton(), Qt::LeftButton);
        pages << w->currentPage();
        EXPECT_FALSE(w->nextButton()->isEnabled());
        QTest::keyClicks(w->encryptText(), QStringLiteral("wizard text"));
        EXPECT_TRUE(w->nextButton()->isEnabled());
        EXPECT_FALSE(w->finishButton()->isEnabled());
        QTest::mouseClick(w->nextButton(), Qt::LeftButton);
        pages << w->currentPage();
        EXPECT_FALSE(w->nextButton()->isEnabled());
        EXPECT_TRUE(w->finishButton()->isEnabled());
        QTest::mouseClick(w->finishButton(), Qt::LeftButton);
    });
    run("FileTransferWizardItem");
    EXPECT_EQ(pages, (QList<int>{0, 1, 2, 3}));
    const QString transfer = clipboard()->text();
    ASSERT_TRUE(transfer.startsWith(kMarker));
    EXPECT_EQ(form->KeyLength(), 0);

    // Decrypt: the page "To" is skipped both ways.
    pages.clear();
    answerKeyDialog(QStringLiteral("abcde"));
    whenModal<TTransferWizard>([&pages](TTransferWizard *w) {
        QTest::mouseClick(w->nextButton(), Qt::LeftButton);
        // DirectionItem1 chooses decryption, so Next from ToFrom goes straight to Finished and
        // Back returns to ToFrom.
        w->findChild<QRadioButton *>(QStringLiteral("DirectionItem1"))->click();
        QTest::mouseClick(w->nextButton(), Qt::LeftButton);
        pages << w->currentPage();
        QTest::mouseClick(w->backButton(), Qt::LeftButton);
        pages << w->currentPage();
        QTest::mouseClick(w->nextButton(), Qt::LeftButton);
        pages << w->currentPage();
        QTest::mouseClick(w->finishButton(), Qt::LeftButton);
    });
    run("FileTransferWizardItem");
    EXPECT_EQ(pages, (QList<int>{3, 1, 3}));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("wizard text"));
    // The wizard's decrypted text carries the same secret hint as the From window's.
    EXPECT_EQ(clipboard()->mimeData()->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_EQ(log.events(QStringLiteral("transfer")), kBothDone);
}

TEST_F(TransferWindowTest, WizardCancelAndFailedDecryptClose)
{
    const SecretBytes key(reinterpret_cast<const unsigned char *>("abcde"), 5);
    int busy = 0;
    // A host is a key getter and two callbacks that mark the busy state as entered and left. A
    // count back at 0 shows every enter was matched by a leave.
    const TransferHost host{[&key]() -> const SecretBytes & { return key; }, [&busy] { ++busy; }, [&busy] { --busy; }};
    {
        TTransferWizard wizard(form.get(), host);
        QTimer::singleShot(0, &wizard, [&wizard] {
            QTest::mouseClick(wizard.nextButton(), Qt::LeftButton);
            QTest::mouseClick(wizard.cancelButton(), Qt::LeftButton);
        });
        // exec returns 2 when the window is cancelled and 1 when it is finished.
        EXPECT_EQ(wizard.exec(), 2);
    }
    {
        clipboard()->setText(QStringLiteral("nothing to decrypt"));
        TTransferWizard wizard(form.get(), host);
        // setDirection(1) chooses decryption without the radio button.
        wizard.setDirection(1);
        QTimer::singleShot(0, &wizard, [&wizard] {
            QTest::mouseClick(wizard.nextButton(), Qt::LeftButton);
            QTest::mouseClick(wizard.nextButton(), Qt::LeftButton);
            QTest::mouseClick(wizard.finishButton(), Qt::LeftButton);
        });
        EXPECT_EQ(wizard.exec(), 1);
        EXPECT_EQ(busy, 0);
        EXPECT_EQ(clipboard()->text(), QStringLiteral("nothing to decrypt"));
    }
    // Only the second wizard logs a transfer; the first was cancelled on the ToFrom page before
    // any transfer ran.
    EXPECT_EQ(log.events(QStringLiteral("transfer")), QStringList{QStringLiteral("from failed decode")});
    EXPECT_TRUE(log.events(QStringLiteral("box")).isEmpty());
}

// A test host: a key of its own and a count of the busy state.
struct TestHost
{
    SecretBytes key{reinterpret_cast<const unsigned char *>("abcde"), 5};
    int busy = 0;
    // The lambdas capture this, so a TestHost must outlive every window given its host(). The
    // tests declare it before their windows for that reason.
    TransferHost host()
    {
        return TransferHost{[this]() -> const SecretBytes & { return key; }, [this] { ++busy; },
                            [this] { --busy; }};
    }
};

TEST_F(TransferWindowTest, WizardPagesShowWholeAndTabFromTheTextReachesBackBeforeCancel)
{
    TestHost host;
    TTransferWizard wizard(form.get(), host.host());
    wizard.show();
    auto *pages = wizard.findChild<QStackedWidget *>(QStringLiteral("Notebook"));
    ASSERT_TRUE(pages);
    EXPECT_EQ(test::missingNamedButtons(&wizard), "");
    // Each wizard page is shown in turn and checked for clipped controls.
    for (int page = 0; page < TTransferWizard::PageCount; ++page) {
        pages->setCurrentIndex(page);
        QCoreApplication::processEvents();
        EXPECT_EQ(test::clippedControls(pages->currentWidget()), "") << page;
    }
    TTransferToForm to(form.get(), host.host());
    TTransferFromForm from(form.get(), host.host());
    for (QDialog *d : std::initializer_list<QDialog *>{&to, &from}) {
        d->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(test::clippedControls(d), "") << d->objectName().toStdString();
        d->hide();
    }
    const QList<QWidget *> buttons{wizard.cancelButton(), wizard.backButton(), wizard.nextButton(),
                                   wizard.finishButton()};
    // Tabbing from the memo must reach Back, Next and Finish before Cancel, named by object name.
    EXPECT_EQ(test::tabOrder(wizard.encryptText(), buttons),
              (QStringList{"BackButton", "NextButton", "FinishButton", "CancelButton"}));
}

TEST_F(TransferWindowTest, WizardKeepsTheTextWhenEncryptionFails)
{
    QTemporaryDir broken;
    qputenv("TMPDIR", QFile::encodeName(broken.path()));
    test::writeAll(broken.path() + QStringLiteral("/kryzel-") + QString::number(::getuid()), "not a folder");
    TestHost host;
    TTransferWizard wizard(form.get(), host.host());
    bool stayed = false;
    QString kept;
    QTimer::singleShot(0, &wizard, [&] {
        QTest::mouseClick(wizard.nextButton(), Qt::LeftButton);
        QTest::mouseClick(wizard.nextButton(), Qt::LeftButton);
        QTest::keyClicks(wizard.encryptText(), QStringLiteral("long typed text"));
        QTest::mouseClick(wizard.nextButton(), Qt::LeftButton);
        QTest::mouseClick(wizard.finishButton(), Qt::LeftButton);
        // When Finish fails, the wizard stays open on the Finished page with the typed text still
        // in its memo.
        stayed = wizard.isVisible() && wizard.currentPage() == TTransferWizard::FinishedPage;
        kept = memoText(wizard.encryptText());
        QTest::mouseClick(wizard.cancelButton(), Qt::LeftButton);
    });
    EXPECT_EQ(wizard.exec(), 2);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(kept, QStringLiteral("long typed text"));
    // The busy state is left even when encryption fails.
    EXPECT_EQ(host.busy, 0);
}

TEST_F(TransferWindowTest, HandlersPlayTheirSoundsAndOpenTheirHelp)
{
    // Sound must be on for the sound events to be logged.
    settings().Sound = true;
    TestHost host;
    {
        TTransferToForm to(form.get(), host.host());
        QTimer::singleShot(0, &to, [&to] {
            QTest::mouseClick(to.findChild<QPushButton *>(QStringLiteral("HelpButton")), Qt::LeftButton);
            QTest::mouseClick(to.cancelButton(), Qt::LeftButton);
        });
        EXPECT_EQ(to.exec(), 2);
    }
    {
        // Esc is Cancel, its sound included.
        TTransferToForm to(form.get(), host.host());
        QTimer::singleShot(0, &to, [&to] { QTest::keyClick(&to, Qt::Key_Escape); });
        EXPECT_EQ(to.exec(), 2);
    }
    {
        TTransferFromForm from(form.get(), host.host());
        QTimer::singleShot(0, &from, [&from] {
            QTest::mouseClick(from.findChild<QPushButton *>(QStringLiteral("HelpButton")), Qt::LeftButton);
            QTest::keyClick(&from, Qt::Key_Escape);
        });
        EXPECT_EQ(from.exec(), 2);
    }
    {
        TTransferWizard wizard(form.get(), host.host());
        QTimer::singleShot(0, &wizard, [&wizard] {
            QTest::mouseClick(wizard.nextButton(), Qt::LeftButton);
            QTest::mouseClick(wizard.backButton(), Qt::LeftButton);
            QTest::mouseClick(wizard.cancelButton(), Qt::LeftButton);
        });
        EXPECT_EQ(wizard.exec(), 2);
    }
    // Only the To and From help buttons open help, in that order.
    EXPECT_EQ(log.events(QStringLiteral("help")),
              (QStringList{QStringLiteral("1000000800"), QStringLiteral("1000000816")}));
    // The sounds are listed in the order the actions above play them.
    EXPECT_EQ(log.events(QStringLiteral("sound")),
              (QStringList{QStringLiteral("Click"), QStringLiteral("Click"), QStringLiteral("Click"),
                           QStringLiteral("Click"), QStringLiteral("Click"), QStringLiteral("Whoosh"),
                           QStringLiteral("Click"), QStringLiteral("Click"), QStringLiteral("Close")}));
    // A From window closed before its timer fired never ran its transfer.
    EXPECT_TRUE(log.events(QStringLiteral("transfer")).isEmpty());
}

// Once a window has closed, its memo holds nothing of the text, nor its undo history.
TEST_F(TransferWindowTest, MemosAreEmptiedWhenTheWindowsClose)
{
    TestHost host;
    // OK runs first, so the clipboard holds a transfer text for the From window below; the
    // cancelled pass leaves it there.
    for (const bool ok : {true, false}) {
        TTransferToForm to(form.get(), host.host());
        QTimer::singleShot(0, &to, [&to, ok] {
            QTest::keyClicks(to.encryptText(), QStringLiteral("typed secret"));
            QTest::mouseClick(ok ? to.okButton() : to.cancelButton(), Qt::LeftButton);
        });
        EXPECT_EQ(to.exec(), ok ? 1 : 2);
        // Both the text and the undo history must be gone after exec returns, whichever button
        // closed the window.
        EXPECT_TRUE(to.encryptText()->document()->isEmpty()) << ok;
        EXPECT_FALSE(to.encryptText()->document()->isUndoAvailable()) << ok;
    }
    const QString transfer = clipboard()->text();
    ASSERT_TRUE(transfer.startsWith(kMarker));
    TTransferFromForm from(form.get(), host.host());
    QString shown;
    // The From window decrypts the clipboard by itself after opening. The handler records the
    // shown text before Cancel closes the window.
    QObject::connect(&from, &TTransferFromForm::transferFinished, &from, [&](bool) {
        shown = memoText(from.decryptText());
        QTest::mouseClick(from.cancelButton(), Qt::LeftButton);
    });
    EXPECT_EQ(from.exec(), 2);
    EXPECT_EQ(shown, QStringLiteral("typed secret"));
    EXPECT_TRUE(from.decryptText()->document()->isEmpty());
    EXPECT_FALSE(from.decryptText()->document()->isUndoAvailable());
}
