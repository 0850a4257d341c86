#include "widgets/WholeCellDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace kryzel {

WholeCellDelegate::WholeCellDelegate(QAbstractItemView *view, const QList<int> &wholeColumns)
    : QStyledItemDelegate(view)
    , m_view(view)
    , m_whole(wholeColumns)
{
}

QRect WholeCellDelegate::textPlace(const QStyleOptionViewItem &option, bool *cut) const
{
    const QWidget *widget = option.widget ? option.widget : m_view;
    QStyle *style = widget ? widget->style() : QApplication::style();
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
    // The style keeps a margin inside the text area on each side.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, widget) + 1;
    const QRect inside = area.adjusted(margin, 0, -margin, 0);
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
    initStyleOption(&cell, index);
    bool cut = false;
    const QRect place = textPlace(cell, &cut);
    const int right = m_view->viewport()->width();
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
    if (cut || !own.isEmpty()) {
        QToolTip::showText(event->globalPos(), own.isEmpty() ? cell.text : own, view->viewport(), option.rect);
        return true;
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

} // namespace kryzel
