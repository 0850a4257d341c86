/*
 * An item delegate that, for the listed columns, draws a cell's text only when it fits whole
 * inside its text area and inside the viewport; otherwise the cell is left blank. It offers the
 * text as a tooltip when it was cut. textPlace computes where the style puts the text and whether
 * it overflows, and both paint and helpEvent rely on it. For tree views, scrolled() repaints
 * listed columns that cross a viewport edge before or after a horizontal scroll, because scrolling
 * only moves pixels and would keep stale text or blanks.
 */
#include "widgets/WholeCellDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QTreeView>

#include <utility>

namespace kryzel {

WholeCellDelegate::WholeCellDelegate(QAbstractItemView *view, const QList<int> &wholeColumns)
    : QStyledItemDelegate(view)
    , m_view(view)
    , m_whole(wholeColumns)
{
    if (auto *tree = qobject_cast<QTreeView *>(view)) {
        m_header = tree->header();
        // The offset is remembered so that scrolled() can compute how far the columns moved since
        // the last call.
        m_offset = m_header->offset();
        // Connected after the view's own scrolling: the pixels have moved when it runs.
        connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, &WholeCellDelegate::scrolled);
    }
}

void WholeCellDelegate::scrolled()
{
    if (!m_header)
        return;
    const int offset = m_header->offset();
    int shift = m_offset - offset;
    m_offset = offset;
    // In right-to-left layout the pixels move the other way, so the sign is flipped.
    if (m_view->isRightToLeft())
        shift = -shift;
    if (shift == 0)
        return;
    // A cell within the view before and after shows the same and moved with its pixels;
    // one that lies across an edge on either side may change between shown and empty.
    QWidget *viewport = m_view->viewport();
    const QRect view = viewport->rect();
    QRegion stale;
    for (const int column : std::as_const(m_whole)) {
        if (m_header->isSectionHidden(column) || m_header->sectionSize(column) <= 0)
            continue;
        const QRect now(m_header->sectionViewportPosition(column), view.top(), m_header->sectionSize(column),
                        view.height());
        // For example, with a viewport of 0–599, a shift of 50 and a column now at 560 with width
        // 100, the column crosses the right edge. Its visible part, 560–599, is repainted.
        if (!view.contains(now) || !view.contains(now.translated(-shift, 0)))
            stale += now.intersected(view);
    }
    if (!stale.isEmpty())
        viewport->update(stale);
}

QRect WholeCellDelegate::textPlace(const QStyleOptionViewItem &option, bool *cut) const
{
    const QWidget *widget = option.widget ? option.widget : m_view;
    QStyle *style = widget ? widget->style() : QApplication::style();
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
    // The style keeps a margin inside the text area on each side.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, widget) + 1;
    const QRect inside = area.adjusted(margin, 0, -margin, 0);
    // This is the whole text's width in the cell's font. cut is set when it exceeds the inset
    // area, and the returned rectangle is clamped to that area.
    const int width = option.fontMetrics.horizontalAdvance(option.text);
    *cut = width > inside.width();
    return QStyle::alignedRect(option.direction, option.displayAlignment,
                               QSize(qMin(width, inside.width()), inside.height()), inside);
}

void WholeCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!m_whole.contains(index.column())) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem cell = option;
    // initStyleOption fills in the text, font and alignment from the model, which textPlace needs.
    initStyleOption(&cell, index);
    bool cut = false;
    const QRect place = textPlace(cell, &cut);
    const int right = m_view->viewport()->width();
    // The text is also blanked when it would start left of the viewport or end past its right
    // edge, as in a column scrolled half out of view.
    if (cut || place.left() < 0 || place.right() >= right)
        cell.text.clear();
    const QWidget *widget = option.widget ? option.widget : m_view;
    widget->style()->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
}

bool WholeCellDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    bool cut = false;
    textPlace(cell, &cut);
    const QString own = index.data(Qt::ToolTipRole).toString();
    // The model's own tooltip wins. Otherwise the cell text is shown only when cut, tied to
    // option.rect so the tooltip hides once the cursor leaves the cell.
    if (cut || !own.isEmpty()) {
        QToolTip::showText(event->globalPos(), own.isEmpty() ? cell.text : own, view->viewport(), option.rect);
        return true;
    }
    // With nothing to show, any old tooltip is hidden, yet the event is still reported as handled.
    QToolTip::hideText();
    event->ignore();
    return true;
}

} // namespace kryzel
