/*
 * Builds the fixed-size dialog for one key-ring entry: a description field and a masked key field,
 * with OK enabled only while both hold text. Callers fill it with setEntry, then read comment(),
 * keyText() or keyBytes() after it closes. On OK, done() copies the fields into m_comment and
 * m_key, or wipes those copies otherwise. It then sets m_closed and wipes the fields, so the
 * getters answer from the copies. A key longer than the typing limit shows a note and makes the
 * window taller to fit it.
 */
#include "keys/KeyRingWindow.h"

#include "widgets/DialogParts.h"
#include "widgets/KeyAnimation.h"
#include "keys/KeyEdit.h"
#include "keys/KeyText.h"
#include "widgets/ExceptionWindow.h"
#include "widgets/HelpWindow.h"
#include "platform/Settings.h"
#include "widgets/SoundEffect.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace kryzel {
namespace {

const QString kModule = QStringLiteral("KeyRingWindow");
// Help topic for the window and its Help button; kEntryHelp serves both entry fields.
constexpr int kHelpTopic = 1000000640;
constexpr int kEntryHelp = 1000001600;

QLabel *makeBoldLabel(QWidget *parent, const QString &text, const QRect &geometry)
{
    QLabel *label = makeLabel(parent, text, geometry);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

} // namespace

TKeyRingForm::TKeyRingForm(QWidget *owner)
    : KeyDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint)
{
    setObjectName(QStringLiteral("KeyRingForm"));
    setWindowTitle(QStringLiteral("Keyring"));
    // The size changes again only when showKeyLengthNote needs more height.
    setFixedSize(377, 173);
    setHelpContext(this, kHelpTopic);

    auto *group = m_group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    group->setGeometry(6, 2, 287, 165);
    auto *label10 = makeLabel(group,
                              QStringLiteral("Enter a description and the key you wish to use. Descriptions allow you "
                                             "to quickly identify a key. Some examples are:"),
                              QRect(10, 10, 268, 46), true);
    label10->setObjectName(QStringLiteral("Label10"));
    // The two examples side by side when the font lets them, else one under the other.
    QLabel *example1 = makeBoldLabel(group, QStringLiteral("\"General purpose key\""), QRect(10, 58, 134, 16));
    example1->setObjectName(QStringLiteral("Label3"));
    QLabel *example2 = makeBoldLabel(group, QStringLiteral("\"My business key\""), QRect(148, 58, 130, 16));
    example2->setObjectName(QStringLiteral("Label4"));
    const QSize need1 = example1->sizeHint();
    const QSize need2 = example2->sizeHint();
    // The examples sit side by side when both widths plus the 8-pixel gap fit the 268-pixel text
    // width. For example, 120 + 8 + 110 = 238 fits; otherwise they are stacked from y 56.
    if (need1.width() + 8 + need2.width() <= 268) {
        example1->setGeometry(10, 58, need1.width(), need1.height());
        example2->setGeometry(10 + need1.width() + 8, 58, need2.width(), need2.height());
    } else {
        example1->setGeometry(10, 56, need1.width(), need1.height());
        example2->setGeometry(10, 56 + need1.height(), need2.width(), need2.height());
    }
    auto *label12 = makeLabel(group, QStringLiteral("&Description:"), QRect(10, 97, 80, 16));
    label12->setObjectName(QStringLiteral("Label12"));
    Comment = new KeyEdit(group, CommentLimit, false);
    Comment->setObjectName(QStringLiteral("Comment"));
    Comment->setGeometry(94, 94, 182, 21);
    Comment->setToolTip(QStringLiteral("Enter an easily identifiable key description"));
    setHelpContext(Comment, kEntryHelp);
    label12->setBuddy(Comment);
    auto *label11 = makeLabel(group, QStringLiteral("&Key:"), QRect(10, 129, 80, 16));
    label11->setObjectName(QStringLiteral("Label11"));
    // The field holds up to FullKeyLimit characters; the typing limit set below is the count that
    // the note reports as used.
    Key = new KeyEdit(group, FullKeyLimit, true);
    Key->setObjectName(QStringLiteral("Key"));
    Key->setGeometry(94, 126, 182, 21);
    Key->setEchoMode(QLineEdit::Password);
    Key->setToolTip(QStringLiteral("Enter the key to store"));
    setHelpContext(Key, kEntryHelp);
    label11->setBuddy(Key);

    // Below the key, hidden until a key longer than the typing limit appears.
    KeyLengthNote = makeLabel(group, QString(), QRect(10, 152, 268, 30), true);
    KeyLengthNote->setObjectName(QStringLiteral("KeyLengthNote"));
    KeyLengthNote->hide();
    connect(Key, &KeyEdit::limitReached, this, &TKeyRingForm::showKeyLengthNote);

    QWidget *panel = addButtonPanel(QRect(297, 0, 80, 173));
    AnimatedImage1 = new KeyAnimation(panel, 8, 166);
    AnimatedImage1->setPicture(QStringLiteral("keyring"));
    AnimatedImage1->setObjectName(QStringLiteral("AnimatedImage1"));
    AnimatedImage1->setGeometry(44, 137, 32, 32);

    setTabOrder(Comment, Key);
    setTabOrder(Key, OKButton);
    setTabOrder(OKButton, CancelButton);
    setTabOrder(CancelButton, HelpButton);

    connect(OKButton, &QPushButton::clicked, this, &TKeyRingForm::OKClicked);
    connect(CancelButton, &QPushButton::clicked, this, &TKeyRingForm::CancelClicked);
    connect(HelpButton, &QPushButton::clicked, this, &TKeyRingForm::HelpButtonClick);
    // Both fields drive KeyChange, so OK follows every edit.
    connect(Comment, &QLineEdit::textChanged, this, &TKeyRingForm::KeyChange);
    connect(Key, &QLineEdit::textChanged, this, &TKeyRingForm::KeyChange);

    // When reading the setting throws, the exception is reported and the typing limit is left as
    // KeyEdit had it.
    try {
        Key->setTypingLimit(keyLimit(settings().International));
    } catch (const std::exception &e) {
        ReportException(e, kModule, __LINE__);
    }
    Comment->setFocus();
}

// Both the edit fields and the copies kept after closing are wiped.
TKeyRingForm::~TKeyRingForm()
{
    wipeEntries();
    wipeText(m_key);
    wipeText(m_comment);
}

void TKeyRingForm::setEntry(const QString &comment, const QString &key)
{
    Comment->setText(comment);
    Key->setText(key);
    // A stored key past the typing limit shows the note straight away.
    if (key.size() > Key->typingLimit())
        showKeyLengthNote();
}

void TKeyRingForm::showKeyLengthNote()
{
    // The note is set up once; later calls while it is shown do nothing.
    if (KeyLengthNote->isVisibleTo(this))
        return;
    const int limit = Key->typingLimit();
    KeyLengthNote->setText(QStringLiteral("Only the first %1 characters of a key are used: this is a %2-bit key.")
                               .arg(limit)
                               .arg(limit * 8));
    const int noteHeight = KeyLengthNote->heightForWidth(KeyLengthNote->width());
    KeyLengthNote->resize(KeyLengthNote->width(), noteHeight);
    // The window grows to make room for the note under the key.
    const int extra = KeyLengthNote->y() + noteHeight + 6 - m_group->height();
    if (extra > 0) {
        m_group->resize(m_group->width(), m_group->height() + extra);
        setFixedSize(width(), height() + extra);
    }
    KeyLengthNote->show();
}

QString TKeyRingForm::comment() const
{
    // After closing, the fields have been wiped, so the copy made in done() is returned.
    return m_closed ? m_comment : Comment->text();
}

QString TKeyRingForm::keyText() const
{
    return m_closed ? m_key : Key->text();
}

bool TKeyRingForm::keyBytes(SecretBytes *key) const
{
    // The result and the bytes are those of keyTextToBytes for the current key text.
    return keyTextToBytes(keyText(), key);
}

void TKeyRingForm::OKClicked()
{
    try {
        PlaySoundEffect(Click);
    } catch (const std::exception &e) {
        ReportException(e, kModule, __LINE__);
    }
    done(mrOk);
}

void TKeyRingForm::CancelClicked()
{
    try {
        PlaySoundEffect(Click);
    } catch (const std::exception &e) {
        ReportException(e, kModule, __LINE__);
    }
    done(mrCancel);
}

void TKeyRingForm::KeyChange()
{
    // OK is enabled only while neither field is empty.
    OKButton->setEnabled(!Comment->text().isEmpty() && !Key->text().isEmpty());
}

void TKeyRingForm::HelpButtonClick()
{
    PlaySoundEffect(Click);
    HelpWindow::showHelp(kHelpTopic);
}

void TKeyRingForm::showEvent(QShowEvent *event)
{
    // Reset so that, when the dialog is shown again, the getters read the live fields.
    m_closed = false;
    centreOnScreen(this);
    QDialog::showEvent(event);
}

// The order matters: the text is copied before QDialog::done and the fields are wiped after it.
void TKeyRingForm::done(int result)
{
    // The caller reads the entry after the dialog has closed; the entries are emptied.
    if (result == mrOk) {
        m_comment = Comment->text();
        m_key = Key->text();
    } else {
        wipeText(m_comment);
        wipeText(m_key);
    }
    m_closed = true;
    QDialog::done(result);
    wipeEntries();
}

void TKeyRingForm::wipeEntries()
{
    Comment->wipe();
    Key->wipe();
}

} // namespace kryzel
