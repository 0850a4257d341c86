/*
 * Builds the "Archive Properties" dialog: a group box of four captioned values beside a fixed
 * panel holding Close and an animation. All values are filled once in the constructor from the
 * paths, flag and key length the owner passes, plus the owner's list. The text getters read those
 * labels back unchanged. Close and Esc both end the dialog with mrCancel after a click sound.
 * TArchiveForm::PropertiesClicked shows it modally.
 */
#include "archive/PropertiesWindow.h"

#include "archive/ArchiveWindow.h"
#include "widgets/DialogParts.h"
#include "widgets/KeyAnimation.h"
#include "resources/Strings.h"
#include "widgets/ExceptionWindow.h"
#include "widgets/PathLabel.h"
#include "widgets/SoundEffect.h"

#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace kryzel {
namespace {

const QString kModule = QStringLiteral("PropertiesWindow");
constexpr int kHelpTopic = 1000000704;

// The indent before every value: the empty text and eight blanks.
QString indent()
{
    QString text = loadString(1001);
    for (int i = 0; i < 8; ++i)
        text += loadString(1014);
    return text;
}

} // namespace

TPropertiesForm::TPropertiesForm(TArchiveForm *owner, const QString &originalPath, const QString &workingPath,
                                 bool encrypted, int keyLength)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("PropertiesForm"));
    setWindowTitle(QStringLiteral("Archive Properties"));
    setProperty("helpContext", kHelpTopic);
    setMinimumSize(333, 157);

    auto *outer = new QHBoxLayout(this);
    auto *box = new QGroupBox(this);
    box->setObjectName(QStringLiteral("Box1"));
    auto *grid = new QVBoxLayout(box);
    // Each row gives the caption label's name and text, the member that receives the value widget,
    // and that widget's object name; the loop creates the widget and stores it through the member
    // pointer.
    const struct
    {
        const char *name;
        const char *caption;
        QLabel **value;
        const char *valueName;
    } rows[] = {
        {"Label1", "  Name:", &Name, "Name"},
        {"Label3", "  Archive size:", &Size, "Size"},
        {"Label5", "  File count:", &FileCount, "FileCount"},
        {"Label4", "  Key Size:", &KeySize, "KeySize"},
    };
    for (const auto &row : rows) {
        auto *caption = new QLabel(QString::fromLatin1(row.caption), box);
        caption->setObjectName(QString::fromLatin1(row.name));
        QFont bold = caption->font();
        bold.setBold(true);
        caption->setFont(bold);
        caption->setStyleSheet(QStringLiteral("color: black"));
        // The path is elided in the middle when long; the other values show whole.
        *row.value = row.value == &Name ? new PathLabel(box) : new QLabel(box);
        (*row.value)->setObjectName(QString::fromLatin1(row.valueName));
        (*row.value)->setTextFormat(Qt::PlainText);
        // A value never gets less than its whole text's width in the window's font of the
        // time (no width fixed once); the path alone may be elided.
        if (row.value == &Name)
            (*row.value)->setMinimumWidth(234);
        else
            (*row.value)->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
        grid->addWidget(caption);
        grid->addWidget(*row.value);
    }
    // The group box gets stretch 1 and the panel a fixed width, so only the box grows when the
    // window widens.
    outer->addWidget(box, 1);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("ButtonPanel"));
    panel->setFixedWidth(80);
    auto *panelLayout = new QVBoxLayout(panel);
    // The 75-pixel button fits the 80-pixel panel.
    panelLayout->setContentsMargins(3, 0, 2, 0);
    CloseButton = new QPushButton(QStringLiteral("Close"), panel);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setDefault(true);
    CloseButton->setMinimumSize(75, 25);
    panelLayout->addWidget(CloseButton);
    panelLayout->addStretch();
    AnimatedImage1 = new KeyAnimation(panel, 8, 166);
    AnimatedImage1->setPicture(QStringLiteral("properties"));
    AnimatedImage1->setObjectName(QStringLiteral("AnimatedImage1"));
    AnimatedImage1->setFixedSize(32, 32);
    panelLayout->addWidget(AnimatedImage1, 0, Qt::AlignHCenter);
    outer->addWidget(panel);
    connect(CloseButton, &QPushButton::clicked, this, &TPropertiesForm::CloseClicked);

    // The filling runs inside guarded, tagged with this module and line, after every widget
    // exists.
    guarded(kModule, __LINE__, [&] {
        const QString pad = indent();
        // Each value first shows the indent followed by string 1800. Only a successful stat of the
        // working path replaces Size, FileCount and KeySize, so an empty or missing working path
        // leaves all three that way.
        const QString na = pad + loadString(1800);
        Size->setText(na);
        FileCount->setText(na);
        KeySize->setText(na);
        // An encrypted archive shows its original path, a plain one its working path.
        Name->setText(pad + (encrypted ? originalPath : workingPath));
        // The working zip at this moment: for an encrypted archive the decrypted zip,
        // not the ".kzd" file. Its whole 64-bit size.
        struct stat st;
        if (!workingPath.isEmpty() && ::stat(QFile::encodeName(workingPath).constData(), &st) == 0) {
            // The size is written from the stat result as an unsigned 64-bit number, followed by
            // string 1801.
            Size->setText(pad + QString::number(quint64(st.st_size)) + loadString(1801));
            // The count is the owner's number of top-level list rows, not a reading of the zip; it
            // is 0 without an owner or list.
            const int count = owner && owner->ListView ? owner->ListView->topLevelItemCount() : 0;
            FileCount->setText(pad + QString::number(count));
            // For example, keyLength 32 gives the indent, then 256, then string 1802. A plain
            // archive keeps the string 1800 text.
            if (encrypted)
                KeySize->setText(pad + QString::number(keyLength * 8) + loadString(1802));
        }
    });
    // Sizing follows the text filling so that the contents measured are the final ones; centring
    // comes after the size is known.
    fixSizeToContents(this, QSize(333, 157));
    centreOnScreen(this);
}

QString TPropertiesForm::nameText() const
{
    return Name->text();
}

QString TPropertiesForm::sizeText() const
{
    return Size->text();
}

QString TPropertiesForm::fileCountText() const
{
    return FileCount->text();
}

QString TPropertiesForm::keySizeText() const
{
    return KeySize->text();
}

// Esc goes through CloseClicked, so it also plays the click and ends with mrCancel rather than
// QDialog's own result.
void TPropertiesForm::reject()
{
    CloseClicked();
}

void TPropertiesForm::CloseClicked()
{
    PlaySoundEffect(Click);
    done(mrCancel);
}

} // namespace kryzel

namespace kryzel {

void TArchiveForm::PropertiesClicked()
{
    // The dialog lives on this stack frame and runs modally, so it shows the archive as it stood
    // at the moment it opened.
    guarded(QStringLiteral("ArchiveWindow"), 1290, [&] {
        PlaySoundEffect(Click);
        TPropertiesForm form(this, OriginalPath(), WorkingPath(), Encrypted(), KeyLength());
        form.exec();
    });
}

} // namespace kryzel
