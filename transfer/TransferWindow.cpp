/*
 * A fixed-size wizard holds four pages in a stacked widget and moves data one way or the other
 * between the clipboard and the host's current key. GetNextPage and GetPriorPage define the
 * navigation, skipping the text page when decrypting. showPage uses them to enable Back and Next,
 * then hands the page to turnPage with CheckButtons as the step that sets Finish and the focus. On
 * the last page Finish runs encryptingTransfer or decryptingTransfer according to the checked
 * radio button, with the button panel disabled while it runs.
 */
#include "transfer/TransferWindow.h"

#include "widgets/DialogParts.h"
#include "widgets/KeyAnimation.h"
#include "widgets/Dialogs.h"
#include "resources/Strings.h"
#include "widgets/ExceptionWindow.h"
#include "widgets/SoundEffect.h"
#include "widgets/WizardDialog.h"
#include "transfer/Transfer.h"
#include "transfer/TransferWindowParts.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kryzel {
namespace {

const QString kModule = QStringLiteral("TransferWindow");
constexpr int kHelpTopic = 1000000576;

// Pages are appended in call order, so the order of the makePage calls in the constructor fixes
// each page's index, and it must match the Page enum.
QWidget *makePage(QStackedWidget *notebook, const char *name, const QString &heading, const QString &text)
{
    auto *page = new QWidget(notebook);
    page->setObjectName(QString::fromLatin1(name));
    auto *title = makeLabel(page, heading, QRect(8, 8, 270, 20));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    QLabel *label = makeLabel(page, text, QRect(8, 34, 270, 48), true);
    // Room for every line of the wrapped text.
    label->resize(270, qMax(48, label->heightForWidth(270)));
    notebook->addWidget(page);
    return page;
}

// Every wizard button is 75 by 25 at y 8; only x differs.
QPushButton *makeWizardButton(QWidget *panel, const char *name, const QString &text, int x)
{
    QPushButton *button = makeButton(panel, QString::fromLatin1(name), text, QRect(x, 8, 75, 25), 0);
    // The focused button takes Enter, so Finish does once it has the focus.
    button->setAutoDefault(true);
    return button;
}

} // namespace

// The layout fills the fixed 427 by 273: the side panel spans 0 to 129, the notebook 133 + 294 =
// 427, and the button panel sits at y 231 with height 42, giving 273.
TTransferWizard::TTransferWizard(QWidget *owner, TransferHost host)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_host(std::move(host))
{
    setObjectName(QStringLiteral("TransferWizard"));
    setWindowTitle(QStringLiteral("Transfer Wizard"));
    setFixedSize(427, 273);
    setHelpContext(this, kHelpTopic);

    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(0, 0, 129, 231);
    RxGIFAnimator1 = new KeyAnimation(Panel2, 12, 166);
    RxGIFAnimator1->setPicture(QStringLiteral("transfer-wizard"));
    RxGIFAnimator1->setObjectName(QStringLiteral("RxGIFAnimator1"));
    RxGIFAnimator1->setGeometry(32, 83, 64, 64);

    Notebook = new QStackedWidget(this);
    Notebook->setObjectName(QStringLiteral("Notebook"));
    Notebook->setGeometry(133, 0, 294, 231);
    // Creation order gives Welcome index 0, ToFrom 1, To 2 and Finished 3.
    makePage(Notebook, "Welcome", QStringLiteral("Welcome to the Transfer Wizard"),
             QStringLiteral("The transfer wizard is used to transfer information to or from the clipboard. Select the "
                            "Next button to continue or the Cancel button to exit."));
    QWidget *toFrom = makePage(Notebook, "ToFrom", QStringLiteral("Direction"),
                               QStringLiteral("Choose the direction you wish to transfer the information. Select the "
                                              "Next button to continue."));
    Direction = new QGroupBox(QStringLiteral("&Direction:"), toFrom);
    Direction->setObjectName(QStringLiteral("Direction"));
    Direction->setGeometry(8, 90, 270, 80);
    Direction->setToolTip(QStringLiteral("Select transfer direction"));
    auto *items = new QVBoxLayout(Direction);
    // The index of each radio button equals the direction value it stands for, which direction()
    // and CheckButtons rely on.
    const char *const itemTexts[2] = {"Encrypt and transfer to clipboard", "Transfer from clipboard and decrypt"};
    for (int i = 0; i < 2; ++i) {
        m_directionItems[i] = new QRadioButton(QString::fromLatin1(itemTexts[i]), Direction);
        m_directionItems[i]->setObjectName(QStringLiteral("DirectionItem%1").arg(i));
        items->addWidget(m_directionItems[i]);
    }
    // Encrypting is the default direction.
    m_directionItems[0]->setChecked(true);
    // Room for the caption and both items in the platform's style.
    Direction->resize(270, qMax(80, Direction->minimumSizeHint().height()));
    QWidget *to = makePage(Notebook, "To", QStringLiteral("Encrypt To Clipboard"),
                           QStringLiteral("Enter the text you wish to have encrypted and transferred to the clipboard. "
                                          "Select the Next button to continue."));
    EncryptText = makeTransferMemo(to, QStringLiteral("EncryptText"), QStringLiteral("Enter text to be encrypted|"));
    EncryptText->setGeometry(8, 86, 278, 138);
    QWidget *finished = makePage(Notebook, "Finished", QStringLiteral("Finished"),
                                 QStringLiteral("Select the Finish button to transfer the information."));
    // The system is named generally, not as Windows.
    makeLabel(finished, QStringLiteral("Once the information is placed back onto the clipboard, you may paste it into "
                                       "any application."),
              QRect(8, 90, 270, 48), true);

    ButtonPanel = new QWidget(this);
    ButtonPanel->setObjectName(QStringLiteral("ButtonPanel"));
    ButtonPanel->setGeometry(0, 231, 427, 42);
    CancelButton = makeWizardButton(ButtonPanel, "CancelButton", QStringLiteral("Cancel"), 8);
    BackButton = makeWizardButton(ButtonPanel, "BackButton", QStringLiteral("<< &Back"), 184);
    NextButton = makeWizardButton(ButtonPanel, "NextButton", QStringLiteral("&Next >>"), 262);
    FinishButton = makeWizardButton(ButtonPanel, "FinishButton", QStringLiteral("&Finish"), 344);
    NextButton->setDefault(true);
    // Tab goes from a page's controls to Back, Next and Finish before Cancel.
    setTabOrder(BackButton, NextButton);
    setTabOrder(NextButton, FinishButton);
    setTabOrder(FinishButton, CancelButton);

    connect(CancelButton, &QPushButton::clicked, this, &TTransferWizard::CancelClicked);
    connect(BackButton, &QPushButton::clicked, this, &TTransferWizard::BackButtonClick);
    connect(NextButton, &QPushButton::clicked, this, &TTransferWizard::NextButtonClick);
    connect(FinishButton, &QPushButton::clicked, this, &TTransferWizard::Finished);
    connect(EncryptText, &QPlainTextEdit::textChanged, this, &TTransferWizard::EncryptTextChange);

    // The page manager always starts on the first page.
    showPage(WelcomePage);
    centreOnScreen(this);
}

int TTransferWizard::currentPage() const
{
    return Notebook->currentIndex();
}

// Any state other than the second item being checked reads as 0.
int TTransferWizard::direction() const
{
    return m_directionItems[1]->isChecked() ? 1 : 0;
}

// Any value other than 1 selects encrypting.
void TTransferWizard::setDirection(int direction)
{
    m_directionItems[direction == 1 ? 1 : 0]->setChecked(true);
}

// Esc and the close box both act as the Cancel button. While the button panel is disabled, Cancel
// counts as disabled too, so reject then leaves the dialog open.
void TTransferWizard::reject()
{
    // Esc is the Cancel button.
    if (CancelButton->isEnabled())
        CancelButton->click();
}

// Only a show event sent by the program plays the sound; spontaneous ones from the window system,
// such as restoring a minimised window, do not.
void TTransferWizard::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TTransferWizard::FormShow()
{
    PlaySoundEffect(Whoosh);
}

void TTransferWizard::CancelClicked()
{
    PlaySoundEffect(Close);
    done(mrCancel);
    // The memo is wiped after the dialog has closed.
    wipeMemo(EncryptText);
}

void TTransferWizard::BackButtonClick()
{
    PlaySoundEffect(Click);
    const int page = GetPriorPage(currentPage());
    if (page >= 0)
        showPage(page);
}

void TTransferWizard::NextButtonClick()
{
    PlaySoundEffect(Click);
    const int page = GetNextPage(currentPage());
    if (page >= 0)
        showPage(page);
}

// Worked cases: from page 1, direction 0 gives 2 and direction 1 gives 3; page 2 gives 3; page 3
// gives -1, because 4 is not below PageCount.
int TTransferWizard::GetNextPage(int page) const
{
    int next = -1;
    guarded(kModule, 287, [&] {
        if (page == ToFromPage)
            next = direction() == 0 ? ToPage : FinishedPage;
        else if (page + 1 < PageCount)
            next = page + 1;
    });
    return next;
}

// Worked cases: from page 3, direction 0 gives 2 and direction 1 gives 1, mirroring GetNextPage;
// page 0 gives -1.
int TTransferWizard::GetPriorPage(int page) const
{
    int prior = -1;
    guarded(kModule, 306, [&] {
        if (page == FinishedPage)
            prior = direction() == 0 ? ToPage : ToFromPage;
        else if (page > 0)
            prior = page - 1;
    });
    return prior;
}

// Back and Next are set from the page passed in. On the text page, CheckButtons may then disable
// Next again.
void TTransferWizard::showPage(int page)
{
    Notebook->setCurrentIndex(page);
    BackButton->setEnabled(GetPriorPage(page) >= 0);
    NextButton->setEnabled(GetNextPage(page) >= 0);
    turnPage(Notebook->currentWidget(), {BackButton, NextButton, FinishButton, CancelButton},
             [this] { CheckButtons(); });
}

// Finish is enabled only on the last page. On the text page, Next also depends on the memo holding
// text; each page also gets its focus here.
void TTransferWizard::CheckButtons()
{
    guarded(kModule, 268, [&] {
        FinishButton->setEnabled(false);
        switch (currentPage()) {
        case ToFromPage:
            // direction() doubles as the index of the checked radio button.
            m_directionItems[direction()]->setFocus();
            break;
        case ToPage:
            NextButton->setEnabled(memoHasText(EncryptText));
            EncryptText->setFocus();
            break;
        case FinishedPage:
            FinishButton->setEnabled(true);
            FinishButton->setFocus();
            break;
        default:
            NextButton->setFocus();
            break;
        }
    });
}

// Limited to the text page, so a wipe or an edit while another page is shown never changes Next
// there.
void TTransferWizard::EncryptTextChange()
{
    guarded(kModule, 323, [&] {
        if (currentPage() == ToPage)
            NextButton->setEnabled(memoHasText(EncryptText));
    });
}

// Only encryptingTransfer can set stayOpen; a failed decryption still closes with mrOk.
void TTransferWizard::Finished()
{
    bool stayOpen = false;
    guarded(kModule, 241, [&] {
        PlaySoundEffect(Close);
        m_host.beginBusy();
        // Nothing may start the transfer again while the busy state lets events through.
        ButtonPanel->setEnabled(false);
        if (direction() == 0)
            encryptingTransfer(&stayOpen);
        else
            decryptingTransfer();
        ButtonPanel->setEnabled(true);
        m_host.endBusy();
    });
    if (!stayOpen)
        done(mrOk);
}

void TTransferWizard::encryptingTransfer(bool *stayOpen)
{
    QString text = memoText(EncryptText);
    const TransferResult result = EncryptTextToTransfer(text, m_host.currentKey());
    // Computed before the wipe, which empties the string.
    const bool typed = !text.isEmpty();
    wipeOwnText(text);
    if (!result.ok()) {
        // The typed text is kept, so nothing the user wrote is lost.
        *stayOpen = typed;
        return;
    }
    // On success the typed text leaves the memo before the transfer text reaches the clipboard.
    wipeMemo(EncryptText);
    copyTransferText(result.text);
    messageBox(this, loadString(1703), QMessageBox::Information);
}

// The pasted text is wiped right after decrypting. The plain result goes to the clipboard marked
// as secret, and the local copy is then wiped.
void TTransferWizard::decryptingTransfer()
{
    QString pasted = clipboardText();
    TransferResult result = DecryptTransferText(pasted, m_host.currentKey());
    wipeOwnText(pasted);
    if (!result.ok())
        return;
    copySecretText(result.text);
    wipeOwnText(result.text);
    messageBox(this, loadString(1704), QMessageBox::Information);
}

} // namespace kryzel
