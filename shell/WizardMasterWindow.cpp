/*
 * Builds the wizard chooser as a fixed-size tool dialog: a raised picture panel on the left and,
 * on the right, a bold title over a black rule with one button and one description per choice,
 * laid out from a table. Each wizard button ends the modal loop with its own result through
 * WizardSelected. Close, Esc and the window's close all go through CloseButtonClick and end with
 * CloseResult. A show asked for by the program plays an opening sound, and every choice plays a
 * click before the dialog finishes.
 */
#include "shell/WizardMasterWindow.h"

#include "widgets/DialogParts.h"
#include "widgets/ExceptionWindow.h"
#include "widgets/SoundEffect.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

namespace kryzel {

namespace {

const QString kModule = QStringLiteral("WizardMasterWindow");
// One help topic, set on the dialog and passed to every button made in the loop below.
constexpr int kHelpTopic = 1000000528;

} // namespace

TWizardMaster::TWizardMaster(QWidget *owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    ensureResources();
    setObjectName(QStringLiteral("WizardMaster"));
    setWindowTitle(QStringLiteral("Wizard Master"));
    setFixedSize(427, 238);
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);
    setHelpContext(this, kHelpTopic);

    auto *left = new QFrame(this);
    left->setObjectName(QStringLiteral("Panel1"));
    left->setFrameShape(QFrame::Panel);
    left->setFrameShadow(QFrame::Raised);
    left->setGeometry(0, 0, 129, 238);
    auto *picture = new QLabel(left);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setPixmap(QPixmap(QStringLiteral(":/pictures/wizard-master.png")));
    picture->setAlignment(Qt::AlignCenter);
    picture->setGeometry(left->rect());

    auto *right = new QWidget(this);
    // The right side takes the 298 pixels that the 129-pixel panel leaves of the 427-pixel width.
    right->setGeometry(129, 0, 427 - 129, 238);
    QLabel *title = makeLabel(right, QStringLiteral("Select a Wizard..."), QRect(8, 16, 280, 16));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto *rule = new QFrame(right);
    rule->setGeometry(8, 34, 277, 2);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    rule->setLineWidth(2);
    QPalette black = rule->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    rule->setPalette(black);

    // Each row names the member that receives its button, so the loop fills ArchiveWizardButton
    // through CloseButton in the order listed.
    const struct
    {
        QPushButton **button;
        const char *name;
        const char *caption;
        int result;
        const char *description;
    } rows[] = {
        {&ArchiveWizardButton, "ArchiveWizardButton", "&Archive...", ArchiveResult,
         "Work with encrypted and Zip archives containing multiple files."},
        {&TransferWizardButton, "TransferWizardButton", "&Transfer...", TransferResult,
         "Transfer information to and from the clipboard in a secure plaintext form."},
        {&WipeWizardButton, "WipeWizardButton", "&Wipe...", WipeResult,
         "Remove files and prevent their recovery for maximum privacy."},
        {&SettingsWizardButton, "SettingsWizardButton", "&Settings...", SettingsResult,
         "Configure Kryzel to suit your personal preferences."},
        {&CloseButton, "CloseButton", "Close", CloseResult,
         "Close the Wizard Master and return to Kryzel without starting any wizards."},
    };
    // Rows start at 44 and step by 38, so the buttons sit at 44, 82, 120, 158 and 196; the last
    // ends at 221, inside the 238-pixel height.
    int y = 44;
    for (const auto &row : rows) {
        *row.button = makeButton(right, QString::fromLatin1(row.name), QString::fromLatin1(row.caption),
                                 QRect(12, y, 75, 25), kHelpTopic);
        (*row.button)->setAutoDefault(true);
        // The label starts 4 pixels above its button, so its 40-pixel height straddles the
        // 25-pixel button. Its object name swaps "Button" for "Label", e.g. "CloseButton" becomes
        // "CloseLabel".
        QLabel *description = makeLabel(right, QString::fromLatin1(row.description), QRect(92, y - 4, 202, 40), true);
        description->setObjectName(QString::fromLatin1(row.name).replace(QLatin1String("Button"),
                                                                          QLatin1String("Label")));
        // Copied out of the row so the lambda holds the value itself.
        const int result = row.result;
        // Close keeps its own slot so that it and reject() share one path.
        if (result == CloseResult)
            connect(*row.button, &QPushButton::clicked, this, &TWizardMaster::CloseButtonClick);
        else
            connect(*row.button, &QPushButton::clicked, this, [this, result] { WizardSelected(result); });
        y += 38;
    }
    // Archive is the default button and starts with the focus, so Enter picks it.
    ArchiveWizardButton->setDefault(true);
    ArchiveWizardButton->setFocus(Qt::OtherFocusReason);
    centreOnScreen(this);
}

void TWizardMaster::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, as when the window is restored, and stays
    // silent.
    if (!event->spontaneous())
        FormShow();
}

void TWizardMaster::FormShow()
{
    PlaySoundEffect(Whoosh);
}

void TWizardMaster::WizardSelected(int result)
{
    // The click and done(result) run through guarded under this module's name. done ends exec()
    // with the chosen wizard's number.
    guarded(kModule, 45, [&] {
        PlaySoundEffect(Click);
        done(result);
    });
}

void TWizardMaster::CloseButtonClick()
{
    PlaySoundEffect(Click);
    done(CloseResult);
}

// Going through the Close button gives Esc and the title bar's close the click sound and
// CloseResult (2), not QDialog's Rejected (0).
void TWizardMaster::reject()
{
    CloseButtonClick();
}

} // namespace kryzel
