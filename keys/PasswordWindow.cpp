/*
 * Builds the fixed-size key-ring password dialog: two masked entries, a button panel with an
 * animated picture, and the click handlers. TextChange keeps OK enabled only while both entries
 * hold the same non-empty text. OKClicked runs inside a busy bracket: it copies the first entry
 * into the key host's password, then closes with mrOk. done() wipes both entries after every
 * close, and the destructor wipes them again.
 */
#include "keys/PasswordWindow.h"

#include "widgets/DialogParts.h"
#include "widgets/KeyAnimation.h"
#include "keys/KeyEdit.h"
#include "keys/KeyText.h"
#include "widgets/BusyHost.h"
#include "widgets/KeyHost.h"
#include "widgets/ExceptionWindow.h"
#include "widgets/HelpWindow.h"
#include "widgets/SoundEffect.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace kryzel {
namespace {

const QString kModule = QStringLiteral("PasswordWindow");
constexpr int kHelpTopic = 1000000640;
constexpr int kEntryHelp = 1000001616;

} // namespace

TPasswordForm::TPasswordForm(QWidget *owner)
    : KeyDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint)
{
    setObjectName(QStringLiteral("PasswordForm"));
    setWindowTitle(QStringLiteral("Password"));
    setFixedSize(377, 133);
    setHelpContext(this, kHelpTopic);

    auto *group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    group->setGeometry(6, 2, 287, 125);
    auto *label10 = makeLabel(group, QStringLiteral("Enter your keyring access password. Select the OK button to continue."),
                              QRect(10, 12, 268, 32), true);
    label10->setObjectName(QStringLiteral("Label10"));
    auto *label11 = makeLabel(group, QStringLiteral("&Password:"), QRect(10, 57, 84, 16));
    label11->setObjectName(QStringLiteral("Label11"));
    Keyboard1 = new KeyEdit(group, PasswordLimit, true);
    Keyboard1->setObjectName(QStringLiteral("Keyboard1"));
    Keyboard1->setGeometry(98, 54, 178, 21);
    label11->setBuddy(Keyboard1);
    auto *label12 = makeLabel(group, QStringLiteral("&Confirmation:"), QRect(10, 89, 84, 16));
    label12->setObjectName(QStringLiteral("Label12"));
    Keyboard2 = new KeyEdit(group, PasswordLimit, true);
    Keyboard2->setObjectName(QStringLiteral("Keyboard2"));
    Keyboard2->setGeometry(98, 86, 178, 21);
    label12->setBuddy(Keyboard2);
    Keyboard1->setToolTip(QStringLiteral("Enter password to create or access keyring"));
    Keyboard2->setToolTip(QStringLiteral("Re-enter password to confirm text"));
    for (KeyEdit *e : {Keyboard1, Keyboard2}) {
        e->setEchoMode(QLineEdit::Password);
        setHelpContext(e, kEntryHelp);
    }

    // The panel spans x 297 to 377, the dialog's fixed width, and the full 133 height.
    QWidget *panel = addButtonPanel(QRect(297, 0, 80, 133));
    AnimatedImage1 = new KeyAnimation(panel, 8, 166);
    AnimatedImage1->setPicture(QStringLiteral("password"));
    AnimatedImage1->setObjectName(QStringLiteral("AnimatedImage1"));
    // At y 97 the 32-pixel picture ends at 129, inside the panel's 133.
    AnimatedImage1->setGeometry(44, 97, 32, 32);

    setTabOrder(Keyboard1, Keyboard2);
    setTabOrder(Keyboard2, OKButton);
    setTabOrder(OKButton, CancelButton);
    setTabOrder(CancelButton, HelpButton);

    connect(OKButton, &QPushButton::clicked, this, &TPasswordForm::OKClicked);
    connect(CancelButton, &QPushButton::clicked, this, &TPasswordForm::CancelClicked);
    connect(HelpButton, &QPushButton::clicked, this, &TPasswordForm::HelpButtonClick);
    // Both entries feed TextChange, so editing either one rechecks the match.
    connect(Keyboard1, &QLineEdit::textChanged, this, &TPasswordForm::TextChange);
    connect(Keyboard2, &QLineEdit::textChanged, this, &TPasswordForm::TextChange);

    // A failure while placing the dialog is reported, and the dialog still opens with focus given
    // below.
    try {
        // Over another window of ours: just below and right of its corner; else centred.
        BusyHost *host = busyHost();
        if (owner && (!host || owner != host->hostWidget())) {
            QWidget *window = owner->window();
            move(window->frameGeometry().topLeft() + QPoint(25, 25));
        } else {
            centreOnScreen(this);
        }
    } catch (const std::exception &e) {
        ReportException(e, kModule, __LINE__);
    }
    Keyboard1->setFocus();
}

TPasswordForm::~TPasswordForm()
{
    // Wiping again here covers a dialog destroyed without passing through done().
    Keyboard1->wipe();
    Keyboard2->wipe();
}

void TPasswordForm::OKClicked()
{
    // busyHost() is asked again before EndBusy, and the busy state spans both storing the password
    // and closing.
    if (busyHost())
        busyHost()->BeginBusy();
    try {
        // An exception while storing is reported, and the dialog still closes with mrOk.
        PlaySoundEffect(Click);
        if (keyHost()) {
            QString typed = Keyboard1->text();
            keyHost()->keyRingPassword() = typed;
            // wipeText zeroes the local copy only when it alone owns its characters; either way it
            // then lets the copy go.
            wipeText(typed);
        }
    } catch (const std::exception &e) {
        ReportException(e, kModule, __LINE__);
    }
    done(mrOk);
    if (busyHost())
        busyHost()->EndBusy();
}

void TPasswordForm::CancelClicked()
{
    PlaySoundEffect(Click);
    done(mrCancel);
}

void TPasswordForm::TextChange()
{
    try {
        const QString first = Keyboard1->text();
        // Example: "abc" and "abc" enable OK; "abc" and "abd", or two empty entries, disable it.
        OKButton->setEnabled(!first.isEmpty() && first == Keyboard2->text());
    } catch (const std::exception &e) {
        ReportException(e, kModule, __LINE__);
        // When the check cannot be made, OK is left disabled rather than in its previous state.
        OKButton->setEnabled(false);
    }
}

void TPasswordForm::HelpButtonClick()
{
    PlaySoundEffect(Click);
    HelpWindow::showHelp(kHelpTopic);
}

void TPasswordForm::done(int result)
{
    // Esc and the close box reach done() through QDialog's reject, so every way of closing wipes
    // the entries.
    QDialog::done(result);
    // The typed password leaves no copy in the entries once the dialog has closed.
    Keyboard1->wipe();
    Keyboard2->wipe();
}

} // namespace kryzel
