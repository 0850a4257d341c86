/*
 * Builds the smart card settings dialog, which edits the stored reader name. The help texts sit in
 * a column inside a group. The group's height at a fixed width decides the dialog's height and
 * where the panel's picture goes. Each show the program asks for loads settings().SmartCardName
 * into the entry. NameChange keeps OK enabled only while the entry is not empty, and OKClicked
 * writes the entry back before closing with mrOk.
 */
#include "keys/SmartCardSettingsWindow.h"

#include "widgets/DialogParts.h"
#include "widgets/KeyAnimation.h"
#include "widgets/ExceptionWindow.h"
#include "widgets/HelpWindow.h"
#include "platform/Settings.h"
#include "widgets/SoundEffect.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QPushButton>

namespace kryzel {
namespace {

const QString kModule = QStringLiteral("SmartCardSettingsWindow");
constexpr int kHelpTopic = 1000000672;
constexpr int kNameHelp = 1000001632;

} // namespace

TSmartCardSettingsForm::TSmartCardSettingsForm(QWidget *owner)
    : KeyDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint)
{
    setObjectName(QStringLiteral("SmartCardSettingsForm"));
    setWindowTitle(QStringLiteral("Smart Card Settings"));
    setHelpContext(this, kHelpTopic);

    // The texts wrap at the group's width; the dialog grows as tall as they need (its
    // width stays 361).
    auto *group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    auto *column = new QVBoxLayout(group);
    column->setContentsMargins(6, 6, 6, 8);
    auto *memo1 = new QLabel(
        QStringLiteral("Kryzel supports smart card readers that adhere to the ISO7816-3 international standard "
                       "through PC/SC. You will need to set up your reader with pcscd and the reader's driver "
                       "(for example libccid) before you can use the drive. The drive name is the reader's name "
                       "as pcsc_scan lists it; \".\" takes the first reader holding a card.\n\n"
                       "Kryzel currently supports any ISO7816-3 memory card based on the I2C protocol, such as "
                       "M2 and M4 cards."),
        group);
    memo1->setObjectName(QStringLiteral("Memo1"));
    memo1->setWordWrap(true);
    // Plain text, so nothing in the message is taken as rich-text markup.
    memo1->setTextFormat(Qt::PlainText);
    column->addWidget(memo1);
    auto *memo2 = new QLabel(QStringLiteral("Consult your smart card reader's documentation for more information."),
                             group);
    memo2->setObjectName(QStringLiteral("Memo2"));
    memo2->setWordWrap(true);
    memo2->setAlignment(Qt::AlignHCenter);
    QFont bold = memo2->font();
    bold.setBold(true);
    memo2->setFont(bold);
    column->addWidget(memo2);

    auto *row = new QHBoxLayout;
    auto *label2 = new QLabel(QStringLiteral("&Drive name:"), group);
    label2->setObjectName(QStringLiteral("Label2"));
    row->addWidget(label2);
    Name = new QLineEdit(group);
    Name->setObjectName(QStringLiteral("Name"));
    Name->setToolTip(QStringLiteral("As specified by smart card driver software"));
    setHelpContext(Name, kNameHelp);
    label2->setBuddy(Name);
    row->addWidget(Name, 1);
    column->addSpacing(4);
    column->addLayout(row);

    constexpr int groupWidth = 271;
    // The group is as tall as its layout needs at 271 pixels wide, but never under 209. Example:
    // texts needing 240 give a 240 group and a 248 dialog; texts needing 180 give 209 and 217.
    const int groupHeight = qMax(209, group->layout()->totalHeightForWidth(groupWidth));
    group->setGeometry(6, 2, groupWidth, groupHeight);
    // Eight pixels below the group: 209 plus 8 is the 217 floor.
    const int height = qMax(217, groupHeight + 8);
    setFixedSize(361, height);

    // The panel starts at 281, so its 80 pixels reach the fixed width of 361, and it is as tall as
    // the dialog.
    QWidget *panel = addButtonPanel(QRect(281, 0, 80, height));
    AnimatedImage1 = new KeyAnimation(panel, 8, 166);
    AnimatedImage1->setPicture(QStringLiteral("smartcard"));
    AnimatedImage1->setObjectName(QStringLiteral("AnimatedImage1"));
    // Anchored to the bottom: height minus 36 leaves 4 pixels under the 32-pixel picture, whatever
    // the height.
    AnimatedImage1->setGeometry(44, height - 36, 32, 32);

    setTabOrder(Name, OKButton);
    setTabOrder(OKButton, CancelButton);
    setTabOrder(CancelButton, HelpButton);

    connect(OKButton, &QPushButton::clicked, this, &TSmartCardSettingsForm::OKClicked);
    connect(CancelButton, &QPushButton::clicked, this, &TSmartCardSettingsForm::CancelClicked);
    connect(HelpButton, &QPushButton::clicked, this, &TSmartCardSettingsForm::HelpButtonClick);
    connect(Name, &QLineEdit::textChanged, this, &TSmartCardSettingsForm::NameChange);
    Name->setFocus();
}

void TSmartCardSettingsForm::showEvent(QShowEvent *event)
{
    // Centred anew on each show, before the base class shows it.
    centreOnScreen(this);
    QDialog::showEvent(event);
    // Only shows the program asks for reload the setting; a spontaneous show from the window
    // system keeps whatever was typed.
    if (!event->spontaneous())
        FormShow();
}

void TSmartCardSettingsForm::FormShow()
{
    guarded(kModule, __LINE__, [&] {
        // Setting a different text emits textChanged, so loading also runs NameChange and sets OK
        // from the stored name.
        Name->setText(settings().SmartCardName);
    });
}

void TSmartCardSettingsForm::NameChange()
{
    PlaySoundEffect(Click);
    // An empty name disables OK; Cancel, Esc and the close box still close the dialog without
    // storing.
    OKButton->setEnabled(!Name->text().isEmpty());
}

void TSmartCardSettingsForm::OKClicked()
{
    guarded(kModule, __LINE__, [&] {
        PlaySoundEffect(Click);
        // The name is stored as typed, with no trimming.
        settings().SmartCardName = Name->text();
    });
    done(mrOk);
}

void TSmartCardSettingsForm::CancelClicked()
{
    PlaySoundEffect(Click);
    done(mrCancel);
}

void TSmartCardSettingsForm::HelpButtonClick()
{
    PlaySoundEffect(Click);
    HelpWindow::showHelp(kHelpTopic);
}

} // namespace kryzel
