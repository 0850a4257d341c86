/*
 * A fixed-size dialog takes typed text and, on OK, encrypts it with the host's current key, puts
 * the transfer text on the clipboard, shows it in the memo and closes with mrOk.
 * buildTransferFrame supplies the group box, memo and button panel, and the three buttons are
 * placed inside that panel. Every way out, whether OK, Cancel, Esc or the close box, ends in done,
 * which wipes the memo after the dialog has closed. The OK button tracks whether the memo holds
 * text.
 */
#include "transfer/TransferToWindow.h"

#include "widgets/DialogParts.h"
#include "widgets/KeyAnimation.h"
#include "widgets/Dialogs.h"
#include "resources/Strings.h"
#include "widgets/ExceptionWindow.h"
#include "widgets/HelpWindow.h"
#include "widgets/SoundEffect.h"
#include "transfer/Transfer.h"
#include "transfer/TransferWindowParts.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>

namespace kryzel {
namespace {

const QString kModule = QStringLiteral("TransferToWindow");
constexpr int kHelpTopic = 1000000800;
constexpr int kMemoHelp = 1000001664;

} // namespace

TTransferToForm::TTransferToForm(QWidget *owner, TransferHost host)
    : QDialog(owner, transferWindowFlags())
    , m_host(std::move(host))
{
    setObjectName(QStringLiteral("TransferToForm"));
    // The height drives the frame's geometry: with 218 the box is 218-8 = 210 high and the memo
    // 218-38 = 180.
    const TransferFrame frame =
        buildTransferFrame(this, QStringLiteral("Transfer To Clipboard"), 218, kHelpTopic,
                           QStringLiteral("Enter text to be transferred:"), QStringLiteral("EncryptText"),
                           QStringLiteral("Enter text to be encrypted|"), kMemoHelp);
    Box1 = frame.box;
    EncryptText = frame.memo;
    ButtonPanel = frame.buttons;
    OKButton = makeButton(ButtonPanel, QStringLiteral("OKButton"), QStringLiteral("OK"), QRect(4, 8, 75, 25),
                          OKHelpContext);
    CancelButton = makeButton(ButtonPanel, QStringLiteral("CancelButton"), QStringLiteral("Cancel"),
                              QRect(4, 36, 75, 25), CancelHelpContext);
    HelpButton = makeButton(ButtonPanel, QStringLiteral("HelpButton"), QStringLiteral("&Help"), QRect(4, 64, 75, 25),
                            HelpHelpContext);
    OKButton->setDefault(true);
    AnimatedImage1 = new KeyAnimation(ButtonPanel, 14, 166);
    AnimatedImage1->setPicture(QStringLiteral("transfer-to"));
    AnimatedImage1->setObjectName(QStringLiteral("AnimatedImage1"));
    AnimatedImage1->setGeometry(25, 150, 32, 32);

    setTabOrder(EncryptText, OKButton);
    setTabOrder(OKButton, CancelButton);
    setTabOrder(CancelButton, HelpButton);

    connect(OKButton, &QPushButton::clicked, this, &TTransferToForm::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TTransferToForm::CancelButtonClick);
    connect(HelpButton, &QPushButton::clicked, this, &TTransferToForm::HelpButtonClick);
    connect(EncryptText, &QPlainTextEdit::textChanged, this, &TTransferToForm::TextChange);
    centreOnScreen(this);
    EncryptText->setFocus();
}

// The window's close box and any Esc not caught in keyPressEvent end here, so they also pass
// through done and its wipe, though without the click sound.
void TTransferToForm::reject()
{
    done(mrCancel);
}

void TTransferToForm::done(int result)
{
    QDialog::done(result);
    // Nothing typed stays in the memo once the window has closed.
    wipeMemo(EncryptText);
}

// Only an unmodified Esc is caught here; with a modifier it falls through to the base handler,
// which reaches reject without the sound.
void TTransferToForm::keyPressEvent(QKeyEvent *event)
{
    // Esc is the Cancel button, sound included.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        CancelButtonClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

// stayOpen turns true only when the encryption fails on a non-empty text; in every other case the
// dialog closes with mrOk, including a failure on an empty memo.
void TTransferToForm::OKButtonClick()
{
    bool stayOpen = false;
    guarded(kModule, 138, [&] {
        PlaySoundEffect(Click);
        m_host.beginBusy();
        // Nothing may start the transfer again while the busy state lets events through.
        ButtonPanel->setEnabled(false);
        EncryptText->setReadOnly(true);
        // The copy is held only until the encryption has run and is then wiped.
        QString text = memoText(EncryptText);
        const TransferResult result = EncryptTextToTransfer(text, m_host.currentKey());
        // Taken before the wipe, because wipeOwnText empties the string.
        const bool typed = !text.isEmpty();
        wipeOwnText(text);
        ButtonPanel->setEnabled(true);
        EncryptText->setReadOnly(false);
        if (result.ok()) {
            // The clipboard gets the CR LF form unchanged, while the memo shows a copy with plain
            // LF line ends.
            QString shown = result.text;
            shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            EncryptText->setPlainText(shown);
            EncryptText->selectAll();
            copyTransferText(result.text);
            // Hiding first puts the message box over the owner rather than over this dialog; the
            // later done(mrOk) then wipes the memo, the shown result included.
            hide();
            messageBox(parentWidget(), loadString(1703), QMessageBox::Information);
        } else {
            // The typed text is kept, so nothing the user wrote is lost.
            stayOpen = typed;
        }
        m_host.endBusy();
    });
    if (!stayOpen)
        done(mrOk);
}

void TTransferToForm::CancelButtonClick()
{
    PlaySoundEffect(Click);
    done(mrCancel);
}

void TTransferToForm::HelpButtonClick()
{
    PlaySoundEffect(Click);
    HelpWindow::showHelp(kHelpTopic);
}

// Connected to textChanged, so it also runs when setPlainText or wipeMemo changes the memo.
void TTransferToForm::TextChange()
{
    OKButton->setEnabled(memoHasText(EncryptText));
}

} // namespace kryzel
