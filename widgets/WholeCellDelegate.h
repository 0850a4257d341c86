#pragma once

#include <QList>
#include <QPointer>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QHeaderView;

namespace kryzel {

// The cells of a list that may scroll sideways. A column kept whole (numbers, time
// stamps) shows a cell's text only when all of it lies within the view: a number cut at
// an edge reads as another ("370" for "37,000"). A text the column shortens shows whole
// as the cell's tooltip. In a tree view, a sideways scroll repaints the cells of those
// columns that lie across an edge of the view before or after it: the view moves its
// pixels and paints only the strip that came into view, which would leave part of a
// number, or part of an empty cell beside it.
class WholeCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    WholeCellDelegate(QAbstractItemView *view, const QList<int> &wholeColumns);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    // After the view's own handling of a sideways scroll.
    void scrolled();

    // Where the cell's text is drawn, in the view's viewport; `cut` when the column
    // shortens it.
    QRect textPlace(const QStyleOptionViewItem &option, bool *cut) const;

    QAbstractItemView *m_view;
    QList<int> m_whole;
    QPointer<QHeaderView> m_header;
    int m_offset = 0;   // the header's offset the viewport's pixels were painted at
};

} // namespace kryzel
