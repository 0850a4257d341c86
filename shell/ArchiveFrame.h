#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>

#include <functional>

class QMdiArea;
class QMdiSubWindow;

namespace kryzel {

// The main window's client area and its child windows: tiling, cascading, the
// minimised windows' icons along the bottom, and laying the children out again after
// every change of the area or of a child's state in the way they were last arranged.
// While a child is maximised its caption stands in the frame's title, fitted to it.
class ArchiveFrame : public QObject
{
    Q_OBJECT
public:
    // canLayOut tells whether the frame is on screen and not closing: a change of the
    // area lays the children out again only then.
    ArchiveFrame(QMdiArea *area, std::function<bool()> canLayOut, QObject *parent = nullptr);

    QMdiArea *area() const { return m_area; }

    // The open children side by side, each the full height above the icons.
    void tile();
    // The open children one step apart, each the same usable size.
    void cascade();
    // The minimised children in rows along the bottom edge, above every other child.
    void arrangeIcons();
    // Lays the children out again once the area has settled after a change.
    void scheduleLayout();

    // Where the open children go: the client area less the rows of icons.
    QRect openArea() const;

    // Takes the platform's own key bindings off a child window's system menu: the main
    // menu's short-cuts (Ctrl+W among them) and Ctrl+F4 are the frame's.
    static void dropChildShortcuts(QMdiSubWindow *child);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Arrangement { Tile, Cascade };

    struct IconPlace
    {
        QMdiSubWindow *window;
        QPoint at;
    };
    QRect clientArea() const;
    // Where each minimised child goes, and the height of their rows.
    QList<IconPlace> iconPlaces(int *height) const;
    void placeIcons();
    QList<QMdiSubWindow *> openChildren(bool stackingOrder) const;
    void layOut();
    // The frame's title as its window shows it: a maximised child's caption fitted to
    // the frame's width so its file name shows; the title itself stays whole.
    void fitFrameTitle();

    QMdiArea *m_area;
    std::function<bool()> m_canLayOut;
    Arrangement m_arrangement = Arrangement::Tile;
    bool m_layoutPending = false;
    bool m_titleFitted = false;
};

} // namespace kryzel
