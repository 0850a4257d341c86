/*
 * Shows a modal warning box with a bold message, a Close button and a pair of detail buttons,
 * above a lower panel of read-only Description and Action memos. The constructor lays out fixed
 * geometry, wires the buttons, fills the texts from string resources and plays a sound. FormCreate
 * then leaves the box rolled up to the button band. MoreButtonClick flips m_rolledUp, swaps which
 * detail button is visible and animates the height through rollTo. An event filter sends focus
 * back to Close whenever a memo would take it.
 */
#include "shell/MessageWindow.h"

#include "platform/Dialogs.h"
#include "resources/Strings.h"
#include "shell/SoundEffect.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVariantAnimation>

namespace kryzel {
namespace {

// Builds a read-only memo that never takes focus, with a white background and black text set in
// its palette whatever the style.
QPlainTextEdit *makeMemo(QWidget *parent, const QRect &geometry)
{
    auto *memo = new QPlainTextEdit(parent);
    memo->setGeometry(geometry);
    memo->setReadOnly(true);
    memo->setFocusPolicy(Qt::NoFocus);
    QPalette pal = memo->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    memo->setPalette(pal);
    return memo;
}

// The caption is 56 pixels wide from x=7 and right-aligned, so its text ends just left of the
// memos that start at x=68.
QLabel *makeCaption(QWidget *parent, const QString &text, int y)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(7, y, 56, 16);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    return label;
}

} // namespace

// CustomizeWindowHint with only WindowTitleHint gives a tool window with a title bar but none of
// the default title-bar buttons.
TMessageForm::TMessageForm(QWidget *owner, int messageId, int descriptionId, int actionId)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("MessageForm"));
    // Only the width is fixed here; FormCreate fixes the height and the roll animation changes it,
    // so the user can never resize the box.
    setFixedWidth(427);
    setModal(true);

    ButtonPanel = new QWidget(this);
    ButtonPanel->setObjectName(QStringLiteral("ButtonPanel"));
    // The button band fills the top RolledUpHeight pixels, which is all that shows while rolled
    // up.
    ButtonPanel->setGeometry(0, 0, 427, RolledUpHeight);

    auto *picture = new QLabel(ButtonPanel);
    picture->setObjectName(QStringLiteral("RxGIFAnimator1"));
    picture->setGeometry(0, 1, 48, 83);
    picture->setAlignment(Qt::AlignCenter);
    // The standard warning icon is drawn at 32×32, centred in a 48×83 cell to the left of the
    // message.
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));

    Message = new QLabel(ButtonPanel);
    Message->setObjectName(QStringLiteral("Message"));
    Message->setGeometry(56, 4, 365, 41);
    Message->setWordWrap(true);
    Message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont bold = Message->font();
    bold.setBold(true);
    Message->setFont(bold);
    QPalette black = Message->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    Message->setPalette(black);

    CloseButton = new QPushButton(QStringLiteral("Close"), ButtonPanel);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setGeometry(347, 51, 75, 25);
    // MoreButton and LessButton share one spot once FormCreate moves LessButton onto MoreButton,
    // and only one of them is visible at a time.
    MoreButton = new QPushButton(QStringLiteral("&Details >>"), ButtonPanel);
    MoreButton->setObjectName(QStringLiteral("MoreButton"));
    MoreButton->setGeometry(268, 51, 75, 25);
    MoreButton->setToolTip(QStringLiteral("Display more information..."));
    LessButton = new QPushButton(QStringLiteral("<< &Details"), ButtonPanel);
    LessButton->setObjectName(QStringLiteral("LessButton"));
    LessButton->setToolTip(QStringLiteral("Reduce window back to normal size..."));
    LessButton->hide();
    // With auto-default off on every button, moving focus between them never changes which one
    // Enter presses, so Close stays the default.
    for (QPushButton *b : {CloseButton, MoreButton, LessButton})
        b->setAutoDefault(false);
    CloseButton->setDefault(true);
    setTabOrder(CloseButton, MoreButton);
    setTabOrder(MoreButton, LessButton);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // Panel1 covers exactly the height between RolledUpHeight and FullHeight that rolling down
    // reveals.
    Panel1->setGeometry(0, RolledUpHeight, 427, FullHeight - RolledUpHeight);
    makeCaption(Panel1, QStringLiteral("Description:"), 5);
    makeCaption(Panel1, QStringLiteral("Action:"), 39);
    Description = makeMemo(Panel1, QRect(68, 5, 352, 32));
    Description->setObjectName(QStringLiteral("Description"));
    Action = makeMemo(Panel1, QRect(68, 39, 352, 151));
    Action->setObjectName(QStringLiteral("Action"));
    // The viewport is filtered as well because mouse presses on a QPlainTextEdit arrive at its
    // viewport rather than at the editor itself.
    Description->installEventFilter(this);
    Description->viewport()->installEventFilter(this);
    Action->installEventFilter(this);

    // Close rejects, so exec returns QDialog::Rejected.
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(MoreButton, &QPushButton::clicked, this, &TMessageForm::MoreButtonClick);
    // Both detail buttons reach one slot, which chooses the direction from m_rolledUp rather than
    // from the button that sent the click.
    connect(LessButton, &QPushButton::clicked, this, &TMessageForm::MoreButtonClick);

    // Each animation step fixes the height to the interpolated value, so the minimum and maximum
    // height stay equal all through the 120 ms roll.
    m_roll = new QVariantAnimation(this);
    m_roll->setDuration(120);
    connect(m_roll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { setFixedHeight(v.toInt()); });

    // Must come after the buttons exist, since it moves LessButton and focuses Close.
    FormCreate();

    setWindowTitle(loadString(1000));
    Message->setText(loadString(messageId));
    // CRLF line ends in the loaded text become plain LF before the memo shows it.
    Description->setPlainText(loadString(descriptionId).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    Action->setPlainText(loadString(actionId).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    PlaySoundResource(QStringLiteral("Boom"));
}

void TMessageForm::FormCreate()
{
    // Rolled up to the bottom of the button band; the two detail buttons share one spot.
    m_rolledUp = true;
    setFixedHeight(RolledUpHeight);
    LessButton->move(MoreButton->pos());
    CloseButton->setFocus();
}

// Stopping first and starting from the current height lets a click during a roll turn back from
// where the box is now, with no jump.
void TMessageForm::rollTo(int height)
{
    m_roll->stop();
    m_roll->setStartValue(this->height());
    m_roll->setEndValue(height);
    m_roll->start();
}

void TMessageForm::MoreButtonClick()
{
    // m_rolledUp flips at once, not when the roll ends, so a second click during the roll already
    // goes the other way.
    if (m_rolledUp) {
        MoreButton->hide();
        LessButton->show();
        m_rolledUp = false;
        rollTo(FullHeight);
    } else {
        MoreButton->show();
        LessButton->hide();
        m_rolledUp = true;
        rollTo(RolledUpHeight);
    }
    // Focus returns to Close because the clicked detail button has just been hidden.
    CloseButton->setFocus();
}

bool TMessageForm::eventFilter(QObject *watched, QEvent *event)
{
    // The memos can be read but never keep the focus.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress)
        CloseButton->setFocus();
    // The filter only moves focus and never consumes the event, so the memo still receives it.
    return QDialog::eventFilter(watched, event);
}

// The three ids are consecutive: firstId is the message, +1 the description, +2 the action (e.g.
// 500 gives 500, 501, 502). When autoAnswerDialogs() holds, the form is built but exec is never
// called.
void TMessageForm::showTriple(QWidget *owner, int firstId)
{
    TMessageForm form(owner, firstId, firstId + 1, firstId + 2);
    if (autoAnswerDialogs())
        return;
    form.exec();
}

} // namespace kryzel
