/*
 * Paints the label's text elided in the middle to fit the current contents width, while text()
 * keeps the whole path. It also caps the width the label asks layouts for. The tooltip handler
 * compares the painted text with the whole text, so the whole path appears only when something was
 * cut and no tooltip of its own is set.
 */
#include "widgets/PathLabel.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace kryzel {
namespace {

// The widest a path label asks to be; a longer path is elided.
constexpr int kMaxHintWidth = 360;

} // namespace

PathLabel::PathLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QString PathLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

QSize PathLabel::sizeHint() const
{
    const QSize full = QLabel::sizeHint();
    return QSize(qMin(full.width(), kMaxHintWidth), full.height());
}

QSize PathLabel::minimumSizeHint() const
{
    const QSize full = QLabel::minimumSizeHint();
    // However long the path, the label may shrink to about the width of "M...M", so a few
    // characters and the ellipsis stay visible.
    return QSize(qMin(full.width(), fontMetrics().horizontalAdvance(QStringLiteral("M...M"))), full.height());
}

void PathLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shownText(), foregroundRole());
}

bool PathLabel::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (shownText() != text())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        // The event is handled here in both branches, so it never reaches the base class.
        return true;
    }
    return QLabel::event(event);
}

} // namespace kryzel
