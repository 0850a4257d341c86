/*
 * Builds the modal message window from three loaded strings. A top band holds an icon, a bold
 * message and the buttons; below it, a panel holds the Description and Action texts and rolls out
 * and back. The constructor fills the texts, layOut computes the two heights, and FormCreate
 * starts the window rolled up. The detail buttons swap places and animate the window's fixed
 * height between those two heights. showTriple builds one from three consecutive ids and runs it
 * unless dialogs are auto-answered.
 */
#include "widgets/MessageWindow.h"

#include "widgets/Dialogs.h"
#include "platform/MessageHook.h"
#include "resources/Strings.h"
#include "widgets/SoundEffect.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace kryzel {
namespace {

// Read-only black-on-white text that wraps at the widget width and never takes focus.
QPlainTextEdit *makeMemo(QWidget *parent)
{
    auto *memo = new QPlainTextEdit(parent);
    memo->setReadOnly(true);
    memo->setFocusPolicy(Qt::NoFocus);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QPalette pal = memo->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    memo->setPalette(pal);
    return memo;
}

QLabel *makeCaption(QWidget *parent, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    return label;
}

// The height a memo of the given outer width needs to show all of its text.
int memoHeightFor(const QPlainTextEdit *memo, int width)
{
    const int frame = memo->frameWidth();
    const int margin = int(memo->document()->documentMargin());
    // Room for a vertical scroll bar is always set aside, so the text never wraps wider than it
    // could with one. An outer width of 300 with frame 1, margin 4 and a 16-wide bar leaves 274.
    const int inner = qMax(1, width - 2 * frame - 2 * margin - memo->verticalScrollBar()->sizeHint().width());
    const QFontMetrics fm(memo->font());
    // A box 2^20 px high lets the wrapped text take all the height it needs. One font descent is
    // added on top of the frames and margins.
    const QRect text = fm.boundingRect(QRect(0, 0, inner, 1 << 20), Qt::TextWordWrap, memo->toPlainText());
    return text.height() + 2 * frame + 2 * margin + fm.descent();
}

} // namespace

TMessageForm::TMessageForm(QWidget *owner, int messageId, int descriptionId, int actionId)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("MessageForm"));
    setModal(true);

    ButtonPanel = new QWidget(this);
    ButtonPanel->setObjectName(QStringLiteral("ButtonPanel"));

    auto *picture = new QLabel(ButtonPanel);
    picture->setObjectName(QStringLiteral("RxGIFAnimator1"));
    picture->setFixedWidth(48);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));

    Message = new QLabel(ButtonPanel);
    Message->setObjectName(QStringLiteral("Message"));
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
    MoreButton = new QPushButton(QStringLiteral("&Details >>"), ButtonPanel);
    MoreButton->setObjectName(QStringLiteral("MoreButton"));
    MoreButton->setToolTip(QStringLiteral("Display more information..."));
    LessButton = new QPushButton(QStringLiteral("<< &Details"), ButtonPanel);
    LessButton->setObjectName(QStringLiteral("LessButton"));
    LessButton->setToolTip(QStringLiteral("Reduce window back to normal size..."));
    LessButton->hide();
    for (QPushButton *b : {CloseButton, MoreButton, LessButton}) {
        b->setAutoDefault(false);
        b->setMinimumSize(75, 25);
    }
    // The two detail buttons share one spot: whichever shows is as wide as the wider.
    const int detailsWidth = qMax(MoreButton->sizeHint().width(), LessButton->sizeHint().width());
    MoreButton->setMinimumWidth(qMax(75, detailsWidth));
    LessButton->setMinimumWidth(qMax(75, detailsWidth));
    CloseButton->setDefault(true);
    setTabOrder(CloseButton, MoreButton);
    setTabOrder(MoreButton, LessButton);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addStretch(1);
    buttons->addWidget(MoreButton);
    buttons->addWidget(LessButton);
    buttons->addWidget(CloseButton);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(Message, 1);
    texts->addLayout(buttons);
    auto *band = new QHBoxLayout(ButtonPanel);
    band->setContentsMargins(0, 4, 5, 8);
    band->setSpacing(8);
    band->addWidget(picture);
    band->addLayout(texts, 1);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *descriptionCaption = makeCaption(Panel1, QStringLiteral("Description:"));
    auto *actionCaption = makeCaption(Panel1, QStringLiteral("Action:"));
    Description = makeMemo(Panel1);
    Description->setObjectName(QStringLiteral("Description"));
    Action = makeMemo(Panel1);
    Action->setObjectName(QStringLiteral("Action"));
    auto *grid = new QGridLayout(Panel1);
    grid->setContentsMargins(7, 5, 7, 8);
    grid->setHorizontalSpacing(5);
    grid->setVerticalSpacing(2);
    grid->addWidget(descriptionCaption, 0, 0);
    grid->addWidget(Description, 0, 1);
    grid->addWidget(actionCaption, 1, 0);
    grid->addWidget(Action, 1, 1);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);
    // Filtered so that focus or a click on either memo hands focus back to Close. The
    // Description's viewport is filtered as well, because it is the widget that receives mouse
    // presses.
    Description->installEventFilter(this);
    Description->viewport()->installEventFilter(this);
    Action->installEventFilter(this);

    // The window's height is one of its two states; the layout fills what they give.
    auto *layout = new QVBoxLayout(this);
    // With no constraint the layout does not impose the window's size. The height is left to
    // setFixedHeight in FormCreate and in the roll.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ButtonPanel);
    layout->addWidget(Panel1, 1);

    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(MoreButton, &QPushButton::clicked, this, &TMessageForm::MoreButtonClick);
    connect(LessButton, &QPushButton::clicked, this, &TMessageForm::MoreButtonClick);

    m_roll = new QVariantAnimation(this);
    m_roll->setDuration(120);
    // Each step of the 120 ms roll sets the window's fixed height, so it grows or shrinks
    // gradually.
    connect(m_roll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { setFixedHeight(v.toInt()); });
    // When a roll ends, the panel is hidden if rolled up. On rolling out it was already shown
    // before the roll started.
    connect(m_roll, &QVariantAnimation::finished, this, [this] { Panel1->setVisible(!m_rolledUp); });

    setWindowTitle(loadString(1000));
    // The cause the system gave for the failure being told, in its own words.
    const QString cause = causeText(messageCause());
    Message->setText(cause.isEmpty() ? loadString(messageId)
                                     : loadString(messageId) + QLatin1Char('\n') + cause + QLatin1Char('.'));
    Description->setPlainText(loadString(descriptionId).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    Action->setPlainText(loadString(actionId).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    // The texts must be set first, because layOut measures the heights from them.
    layOut();
    FormCreate();
    PlaySoundResource(QStringLiteral("Boom"));
}

void TMessageForm::layOut()
{
    // As wide as the design, wider only when the buttons need it; every text then
    // gets the height it needs at this width.
    const int width = qMax(427, ButtonPanel->layout()->totalMinimumSize().width());
    setFixedWidth(width);
    auto *grid = static_cast<QGridLayout *>(Panel1->layout());
    const QMargins margins = grid->contentsMargins();
    int captionWidth = 0;
    for (int row = 0; row < 2; ++row)
        captionWidth = qMax(captionWidth, grid->itemAtPosition(row, 0)->widget()->sizeHint().width());
    // The memos get what is left after the grid margins, the spacing and the widest caption. At
    // width 427 with margins 7 and 7, spacing 5 and a 70-wide caption, that leaves 338.
    const int memoWidth = width - margins.left() - margins.right() - grid->horizontalSpacing() - captionWidth;
    const int captionHeight = grid->itemAtPosition(0, 0)->widget()->sizeHint().height();
    // The description is fixed at its text's height, at least 32 and at least the caption's
    // height. The action gets only a minimum, so the spare height of the stretching row goes to
    // it.
    Description->setFixedHeight(std::max({32, captionHeight, memoHeightFor(Description, memoWidth)}));
    Action->setMinimumHeight(std::max(captionHeight, memoHeightFor(Action, memoWidth)));

    // The message label wraps, so the band's height depends on the width whenever the layout can
    // report it.
    const int bandHeight = ButtonPanel->layout()->hasHeightForWidth()
        ? ButtonPanel->layout()->totalHeightForWidth(width)
        : ButtonPanel->layout()->totalSizeHint().height();
    // The rolled-up height is the band's height or RolledUpHeight, whichever is larger. The full
    // height adds the grid's minimum height to it and is never less than FullHeight.
    m_rolledUpHeight = qMax(RolledUpHeight, bandHeight);
    ButtonPanel->setFixedHeight(m_rolledUpHeight);
    m_fullHeight = qMax(FullHeight, m_rolledUpHeight + grid->totalMinimumSize().height());
}

void TMessageForm::FormCreate()
{
    // Rolled up to the bottom of the button band.
    m_rolledUp = true;
    Panel1->hide();
    setFixedHeight(m_rolledUpHeight);
    CloseButton->setFocus();
}

void TMessageForm::rollTo(int height)
{
    // Stopping first and starting from the current height lets a click during a roll reverse from
    // wherever the window is.
    m_roll->stop();
    m_roll->setStartValue(this->height());
    m_roll->setEndValue(height);
    m_roll->start();
}

void TMessageForm::MoreButtonClick()
{
    if (m_rolledUp) {
        MoreButton->hide();
        LessButton->show();
        m_rolledUp = false;
        // The panel is shown before rolling out, so it is uncovered as the window grows. On the
        // way back it stays until the roll's finished handler hides it.
        Panel1->show();
        rollTo(m_fullHeight);
    } else {
        MoreButton->show();
        LessButton->hide();
        m_rolledUp = true;
        rollTo(m_rolledUpHeight);
    }
    // Focus returns to Close, since the button just clicked has been hidden.
    CloseButton->setFocus();
}

bool TMessageForm::eventFilter(QObject *watched, QEvent *event)
{
    // The memos can be read but never keep the focus.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress)
        CloseButton->setFocus();
    // The event is not consumed: the memo still receives it after the focus has moved.
    return QDialog::eventFilter(watched, event);
}

void TMessageForm::showTriple(QWidget *owner, int firstId)
{
    // The ids are consecutive: firstId 500 gives message 500, description 501 and action 502.
    // Building the form already plays its sound, even when it is then not shown.
    TMessageForm form(owner, firstId, firstId + 1, firstId + 2);
    if (autoAnswerDialogs())
        return;
    form.exec();
}

} // namespace kryzel
