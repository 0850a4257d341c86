#pragma once

#include <QList>
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace kryzel {

// The cells of a list that may scroll sideways. A column kept whole (numbers, time
// stamps) shows a cell's text only when all of it lies within the view: a number cut at
// an edge reads as another ("370" for "37,000"). A text the column shortens shows whole
// as the cell's tooltip.
class WholeCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    WholeCellDelegate(QAbstractItemView *view, const QList<int> &wholeColumns);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    // Where the cell's text is drawn, in the view's viewport; `cut` when the column
    // shortens it.
    QRect textPlace(const QStyleOptionViewItem &option, bool *cut) const;

    QAbstractItemView *m_view;
    QList<int> m_whole;
};

} // namespace kryzel
