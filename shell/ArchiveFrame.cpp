#include "shell/ArchiveFrame.h"

#include "widgets/ExceptionWindow.h"
#include "widgets/SubWindowCaption.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStyle>
#include <QTimer>
#include <QWindow>

namespace kryzel {

ArchiveFrame::ArchiveFrame(QMdiArea *area, std::function<bool()> canLayOut, QObject *parent)
    : QObject(parent)
    , m_area(area)
    , m_canLayOut(std::move(canLayOut))
{
    // Every change of the client area (a bar moved, shown or hidden, the frame resized)
    // lays the children out again; new children lose their own short-cuts.
    m_area->installEventFilter(this);
    m_area->viewport()->installEventFilter(this);
    // The frame's title follows its width and the maximised child.
    m_area->window()->installEventFilter(this);
}

QRect ArchiveFrame::clientArea() const
{
    // The whole area, as it is once the children fit and the scroll bars are gone.
    return QRect(QPoint(0, 0), m_area->contentsRect().size());
}

QList<ArchiveFrame::IconPlace> ArchiveFrame::iconPlaces(int *height) const
{
    // Rows from the left, as many as the icons need, the last along the bottom edge;
    // never more than half the area.
    const QRect area = clientArea();
    QList<IconPlace> places;
    int x = 0;
    int y = 0;
    int row = 0;
    for (QMdiSubWindow *w : m_area->subWindowList()) {
        if (!w->isVisible() || !w->isMinimized())
            continue;
        const QSize size = w->size();
        if (x > 0 && x + size.width() > area.width()) {
            x = 0;
            y += row;
            row = 0;
        }
        places.append({w, QPoint(x, y)});
        x += size.width();
        row = qMax(row, size.height());
    }
    const int strip = qMin(y + row, area.height() / 2);
    for (IconPlace &place : places) {
        const int top = area.bottom() + 1 - strip + place.at.y();
        place.at = QPoint(area.x() + place.at.x(), qMin(top, area.bottom() + 1 - place.window->height()));
    }
    if (height)
        *height = strip;
    return places;
}

QRect ArchiveFrame::openArea() const
{
    int strip = 0;
    iconPlaces(&strip);
    return clientArea().adjusted(0, 0, 0, -strip);
}

void ArchiveFrame::placeIcons()
{
    for (const IconPlace &place : iconPlaces(nullptr)) {
        place.window->move(place.at);
        place.window->raise();
    }
}

QList<QMdiSubWindow *> ArchiveFrame::openChildren(bool stackingOrder) const
{
    QList<QMdiSubWindow *> windows;
    for (QMdiSubWindow *w : m_area->subWindowList(stackingOrder ? QMdiArea::StackingOrder : QMdiArea::CreationOrder)) {
        if (w->isVisible() && !w->isMinimized())
            windows.append(w);
    }
    return windows;
}

void ArchiveFrame::tile()
{
    m_arrangement = Arrangement::Tile;
    // Vertical tiling: the open windows side by side, each the full height.
    const QList<QMdiSubWindow *> windows = openChildren(false);
    const QRect area = openArea();
    const int n = int(windows.size());
    const int width = qMax(1, area.width() / qMax(1, n));
    for (int i = 0; i < n; ++i) {
        if (windows[i]->isMaximized())
            windows[i]->showNormal();
        const int w = i == n - 1 ? area.width() - width * (n - 1) : width;
        windows[i]->setGeometry(area.x() + i * width, area.y(), w, area.height());
    }
    placeIcons();
}

void ArchiveFrame::cascade()
{
    m_arrangement = Arrangement::Cascade;
    // Each window a step below and right of the one before, every one the same usable
    // size: the area less the steps, but never below two thirds of it.
    const QList<QMdiSubWindow *> windows = openChildren(true);
    if (!windows.isEmpty()) {
        const QRect area = openArea();
        const int step = qMax(20, m_area->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, windows.first()));
        const int n = int(windows.size());
        const int width = qMin(area.width(), qMax(area.width() * 2 / 3, area.width() - step * (n - 1)));
        const int height = qMin(area.height(), qMax(area.height() * 2 / 3, area.height() - step * (n - 1)));
        const int room = qMax(1, qMin((area.width() - width) / step, (area.height() - height) / step) + 1);
        for (int i = 0; i < n; ++i) {
            QMdiSubWindow *w = windows[i];
            if (w->isMaximized())
                w->showNormal();
            const int offset = (i % room) * step;
            w->setGeometry(area.x() + offset, area.y() + offset, qMax(width, w->minimumWidth()),
                           qMax(height, w->minimumHeight()));
            w->raise();
        }
        if (QMdiSubWindow *active = m_area->activeSubWindow(); active && !active->isMinimized())
            active->raise();
    }
    placeIcons();
}

void ArchiveFrame::arrangeIcons()
{
    placeIcons();
}

void ArchiveFrame::scheduleLayout()
{
    if (m_layoutPending)
        return;
    m_layoutPending = true;
    // After the frame's own layout has settled (the bars take their room first).
    QTimer::singleShot(0, this, [this] {
        m_layoutPending = false;
        fitFrameTitle();
        layOut();
    });
}

void ArchiveFrame::layOut()
{
    guarded(QStringLiteral("MainWindow"), 863, [&] {
        if (m_canLayOut && !m_canLayOut())
            return;
        for (QMdiSubWindow *w : m_area->subWindowList()) {
            // A maximised child follows the area by itself.
            if (w->isMaximized())
                return;
        }
        if (m_arrangement == Arrangement::Cascade)
            cascade();
        else
            tile();
    });
}

void ArchiveFrame::fitFrameTitle()
{
    QWidget *frame = m_area->window();
    QWindow *handle = frame->windowHandle();
    if (!handle)
        return;
    const QString title = frame->windowTitle();
    QString shown = title;
    for (QMdiSubWindow *w : m_area->subWindowList()) {
        // The platform names the maximised child at the end: "Kryzel - [caption]".
        const QString caption = w->windowTitle();
        const QString named = QLatin1Char('[') + caption + QLatin1Char(']');
        if (!w->isMaximized() || caption.isEmpty() || !title.endsWith(named))
            continue;
        const QString head = title.left(title.size() - named.size() + 1);
        const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::TitleFont));
        const int room = titleTextRoom(frame, frame->width()) - metrics.horizontalAdvance(head + QLatin1Char(']'));
        shown = head + fitCaption(caption, metrics, room) + QLatin1Char(']');
        break;
    }
    // Without a maximised child the title is the frame's own, as the frame set it.
    if (shown == title && !m_titleFitted)
        return;
    m_titleFitted = shown != title;
    if (handle->title() != shown)
        handle->setTitle(shown);
}

void ArchiveFrame::dropChildShortcuts(QMdiSubWindow *child)
{
    if (!child || !child->systemMenu())
        return;
    for (QAction *a : child->systemMenu()->actions()) {
        if (!a->shortcuts().isEmpty())
            a->setShortcuts(QList<QKeySequence>());
    }
}

bool ArchiveFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area && event->type() == QEvent::Resize)
        scheduleLayout();
    if (watched == m_area->window()
        && (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::Resize
            || event->type() == QEvent::Show))
        fitFrameTitle();
    if (watched == m_area->viewport() && event->type() == QEvent::ChildAdded) {
        // The child window is still being made: its system menu is there once it is.
        QTimer::singleShot(0, this, [this] {
            for (QMdiSubWindow *child : m_area->subWindowList()) {
                dropChildShortcuts(child);
                child->removeEventFilter(this);
                child->installEventFilter(this);
            }
        });
    }
    // A child minimised or brought back: the others make room for it or for its icon.
    if (event->type() == QEvent::WindowStateChange && qobject_cast<QMdiSubWindow *>(watched)) {
        fitFrameTitle();
        scheduleLayout();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kryzel
