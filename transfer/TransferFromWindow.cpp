/*
 * Dialog that runs one decrypting transfer from the clipboard after it is shown. A show the
 * program causes starts the timer. The first tick stops it, marks the host busy and decrypts the
 * clipboard text with the host's key at that moment. On success it shows, selects and copies the
 * plain text, then reports through transferFinished. Every way of closing passes through done,
 * which stops the timer and wipes the memo.
 */
#include "transfer/TransferFromWindow.h"

#include "widgets/DialogParts.h"
#include "widgets/KeyAnimation.h"
#include "widgets/Dialogs.h"
#include "resources/Strings.h"
#include "widgets/ExceptionWindow.h"
#include "widgets/HelpWindow.h"
#include "widgets/SoundEffect.h"
#include "transfer/Transfer.h"
#include "transfer/TransferWindowParts.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

namespace kryzel {
namespace {

const QString kModule = QStringLiteral("TransferFromWindow");
constexpr int kHelpTopic = 1000000816;
constexpr int kMemoHelp = 1000001648;

} // namespace

TTransferFromForm::TTransferFromForm(QWidget *owner, TransferHost host)
    : QDialog(owner, transferWindowFlags())
    , m_host(std::move(host))
{
    setObjectName(QStringLiteral("TransferFromForm"));
    const TransferFrame frame =
        buildTransferFrame(this, QStringLiteral("Transfer From Clipboard"), 217, kHelpTopic,
                           QStringLiteral("Retrieved text:"), QStringLiteral("DecryptText"),
                           QStringLiteral("Decrypted text|"), kMemoHelp);
    Box1 = frame.box;
    DecryptText = frame.memo;
    ButtonPanel = frame.buttons;
    DecryptText->installEventFilter(this);
    CancelButton = makeButton(ButtonPanel, QStringLiteral("CancelButton"), QStringLiteral("Close"),
                              QRect(4, 8, 75, 25), CancelHelpContext);
    HelpButton = makeButton(ButtonPanel, QStringLiteral("HelpButton"), QStringLiteral("&Help"), QRect(4, 36, 75, 25),
                            HelpHelpContext);
    // Enter presses Close, since it is the default button.
    CancelButton->setDefault(true);
    AnimatedImage1 = new KeyAnimation(ButtonPanel, 12, 166);
    AnimatedImage1->setPicture(QStringLiteral("transfer-from"));
    AnimatedImage1->setObjectName(QStringLiteral("AnimatedImage1"));
    AnimatedImage1->setGeometry(25, 150, 32, 32);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(250);

    connect(CancelButton, &QPushButton::clicked, this, &TTransferFromForm::CancelButtonClick);
    connect(HelpButton, &QPushButton::clicked, this, &TTransferFromForm::HelpButtonClick);
    connect(Timer1, &QTimer::timeout, this, &TTransferFromForm::TimerFired);
    centreOnScreen(this);
    CancelButton->setFocus();
}

void TTransferFromForm::reject()
{
    // Esc and the close box close it like Close does.
    done(mrCancel);
}

// Close, Esc, the close box and reject() all end here.
void TTransferFromForm::done(int result)
{
    // A transfer that has not started yet never starts once the window closes.
    Timer1->stop();
    // The memo is wiped after the window has closed.
    QDialog::done(result);
    // The decrypted text leaves the memo with the window.
    wipeMemo(DecryptText);
}

void TTransferFromForm::keyPressEvent(QKeyEvent *event)
{
    // Esc is the Close button, sound included.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        CancelButtonClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TTransferFromForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A show the window system causes, such as a restore, does not start the timer again.
    if (!event->spontaneous())
        FormShow();
}

bool TTransferFromForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DecryptText && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, this, &TTransferFromForm::TextEntered);
    return QDialog::eventFilter(watched, event);
}

void TTransferFromForm::FormShow()
{
    guarded(kModule, 51, [&] { Timer1->start(); });
}

void TTransferFromForm::TimerFired()
{
    // Stays false unless the body reaches the success branch.
    bool succeeded = false;
    guarded(kModule, 155, [&] {
        // The transfer runs once.
        Timer1->stop();
        m_host.beginBusy();
        ButtonPanel->setEnabled(false);
        DecryptText->clear();
        QString pasted = clipboardText();
        TransferResult result = DecryptTransferText(pasted, m_host.currentKey());
        // The clipboard copy is wiped as soon as the transfer has used it.
        wipeOwnText(pasted);
        // Buttons come back before the message box, so Close works after it.
        ButtonPanel->setEnabled(true);
        if (result.ok()) {
            DecryptText->setPlainText(result.text);
            DecryptText->selectAll();
            copySecretText(result.text);
            messageBox(this, loadString(1704), QMessageBox::Information);
            succeeded = true;
        }
        // Wiped on success and failure alike; the memo and clipboard hold their own copies.
        wipeOwnText(result.text);
        m_host.endBusy();
    });
    // Emitted outside the guarded body, so every tick reports once.
    Q_EMIT transferFinished(succeeded);
}

void TTransferFromForm::TextEntered()
{
    // The memo never keeps the focus.
    if (DecryptText->hasFocus())
        CancelButton->setFocus();
}

void TTransferFromForm::CancelButtonClick()
{
    // The same sound and result as Esc.
    PlaySoundEffect(Click);
    done(mrCancel);
}

void TTransferFromForm::HelpButtonClick()
{
    PlaySoundEffect(Click);
    HelpWindow::showHelp(kHelpTopic);
}

} // namespace kryzel
