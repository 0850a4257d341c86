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
#include <QPlainTextEdit>
#include <QPushButton>

namespace kryzel {
namespace {

const QString kModule = QStringLiteral("SmartCardSettingsWindow");
constexpr int kHelpTopic = 1000000672;
constexpr int kNameHelp = 1000001632;

QPlainTextEdit *makeMemo(QWidget *parent, const QStringList &lines, const QRect &geometry)
{
    auto *memo = new QPlainTextEdit(parent);
    memo->setGeometry(geometry);
    memo->setReadOnly(true);
    memo->setFrameShape(QFrame::NoFrame);
    memo->setFocusPolicy(Qt::NoFocus);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setTextInteractionFlags(Qt::NoTextInteraction);
    QPalette pal = memo->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Window));
    memo->setPalette(pal);
    memo->setPlainText(lines.join(QLatin1Char('\n')));
    return memo;
}

} // namespace

TSmartCardSettingsForm::TSmartCardSettingsForm(QWidget *owner)
    : KeyDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint)
{
    setObjectName(QStringLiteral("SmartCardSettingsForm"));
    setWindowTitle(QStringLiteral("Smart Card Settings"));
    setFixedSize(361, 217);
    setHelpContext(this, kHelpTopic);

    auto *group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    group->setGeometry(6, 2, 271, 209);
    auto *memo1 = makeMemo(group,
                           {QStringLiteral("Kryzel currently supports the Aladdin ASE series of "),
                            QStringLiteral("smart card drives. These adhere to the ISO7816-3 "),
                            QStringLiteral("international standard. You will need to configure your "),
                            QStringLiteral("system with the Aladdin ASEManager application "),
                            QStringLiteral("before you can use the drive."), QString(),
                            QStringLiteral("Kryzel currently supports any ISO7816-3 memory card "),
                            QStringLiteral("based on the I2C protocol. In the Aladdin range these "),
                            QStringLiteral("are known as M2 and M4 cards.")},
                           QRect(6, 10, 259, 116));
    memo1->setObjectName(QStringLiteral("Memo1"));
    auto *memo2 = makeMemo(group,
                           {QStringLiteral("Consult your Aladdin smart card "),
                            QStringLiteral("documentation for more information.")},
                           QRect(6, 128, 259, 36));
    memo2->setObjectName(QStringLiteral("Memo2"));
    QFont bold = memo2->font();
    bold.setBold(true);
    memo2->setFont(bold);
    QTextOption centred = memo2->document()->defaultTextOption();
    centred.setAlignment(Qt::AlignHCenter);
    memo2->document()->setDefaultTextOption(centred);
    memo2->setPlainText(memo2->toPlainText());

    auto *label2 = makeLabel(group, QStringLiteral("&Drive name:"), QRect(8, 177, 76, 16));
    label2->setObjectName(QStringLiteral("Label2"));
    Name = new QLineEdit(group);
    Name->setObjectName(QStringLiteral("Name"));
    Name->setGeometry(88, 174, 175, 21);
    Name->setToolTip(QStringLiteral("As specified by smart card driver software"));
    setHelpContext(Name, kNameHelp);
    label2->setBuddy(Name);

    QWidget *panel = addButtonPanel(QRect(281, 0, 80, 217));
    AnimatedImage1 = new KeyAnimation(panel, 8, 166);
    AnimatedImage1->setPicture(QStringLiteral("smartcard"));
    AnimatedImage1->setObjectName(QStringLiteral("AnimatedImage1"));
    AnimatedImage1->setGeometry(44, 181, 32, 32);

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
    centreOnScreen(this);
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TSmartCardSettingsForm::FormShow()
{
    guarded(kModule, __LINE__, [&] {
        Name->setText(settings().SmartCardName);
    });
}

void TSmartCardSettingsForm::NameChange()
{
    PlaySoundEffect(Click);
    OKButton->setEnabled(!Name->text().isEmpty());
}

void TSmartCardSettingsForm::OKClicked()
{
    guarded(kModule, __LINE__, [&] {
        PlaySoundEffect(Click);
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
