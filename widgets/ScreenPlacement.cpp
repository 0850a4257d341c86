/*
 * These helpers keep top-level windows on screen. fitInside clamps a rectangle into an area, and
 * placeBeside picks a side of another frame that has room. The availableArea functions find a
 * screen's usable area for a point or for a window. keepInsideAvailableArea fits a window at once,
 * then attaches a PlacementGuard child that fits it again on show, move and resize. The guard
 * stops when fitWindow sees non-zero frame margins or a three-second deadline expires; it then
 * removes its filter and deletes itself. Any earlier guard, found by object name, is deleted
 * first.
 */
#include "widgets/ScreenPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <climits>

namespace kryzel {

QRect fitInside(const QRect &rect, const QRect &area)
{
    if (!area.isValid())
        return rect;
    // The size is cut to the area's first, so the moves below can always bring the rectangle
    // wholly inside. For example, a 500×300 rectangle at x=900 in a 1000×800 area at the origin
    // has its right edge at 1399, so moveRight(999) puts it at x=500.
    QRect fitted(rect.topLeft(), rect.size().boundedTo(area.size()));
    if (fitted.right() > area.right())
        fitted.moveRight(area.right());
    if (fitted.bottom() > area.bottom())
        fitted.moveBottom(area.bottom());
    if (fitted.left() < area.left())
        fitted.moveLeft(area.left());
    if (fitted.top() < area.top())
        fitted.moveTop(area.top());
    return fitted;
}

QRect placeBeside(const QRect &other, const QSize &wanted, const QSize &least, const QRect &area)
{
    constexpr int gap = 8;
    const QSize size = wanted.boundedTo(area.size());
    // This is the free room on each side of other, less the gap. It is negative when other reaches
    // past that edge of the area.
    const int right = area.right() - other.right() - gap;
    const int left = other.left() - area.left() - gap;
    const int below = area.bottom() - other.bottom() - gap;
    const int above = other.top() - area.top() - gap;
    if (qMax(left, right) >= least.width()) {
        // The right where the whole width fits there or it has the more room.
        const bool toRight = right >= size.width() || right >= left;
        // For example, with right 300, left 500 and a wanted width of 400, the window fits neither
        // side whole, and the left has more room. It goes left, 400 wide, at other.left() - 8 -
        // 400.
        const int width = qMin(size.width(), toRight ? right : left);
        const int x = toRight ? other.right() + 1 + gap : other.left() - gap - width;
        return fitInside(QRect(x, other.top(), width, size.height()), area);
    }
    if (qMax(above, below) >= least.height()) {
        const bool toBottom = below >= size.height() || below >= above;
        const int height = qMin(size.height(), toBottom ? below : above);
        const int y = toBottom ? other.bottom() + 1 + gap : other.top() - gap - height;
        return fitInside(QRect(other.left(), y, size.width(), height), area);
    }
    // No side has room: beside the side with the most, as far off as the area allows.
    const int x = right >= left ? area.right() + 1 - size.width() : area.left();
    // When no side has the least size, x sits flush with the area's far edge on the roomier side,
    // and fitInside keeps the frame inside the area.
    return fitInside(QRect(x, other.top(), size.width(), size.height()), area);
}

QRect availableAreaAt(const QPoint &point)
{
    QScreen *screen = QGuiApplication::screenAt(point);
    if (!screen) {
        // Off every screen: the nearest one.
        int best = INT_MAX;
        for (QScreen *s : QGuiApplication::screens()) {
            const QRect g = s->geometry();
            // This is the Manhattan distance from the point to the screen rectangle; it is zero
            // along an axis where the point lies within the screen.
            const int dx = qMax(0, qMax(g.left() - point.x(), point.x() - g.right()));
            const int dy = qMax(0, qMax(g.top() - point.y(), point.y() - g.bottom()));
            if (dx + dy < best) {
                best = dx + dy;
                screen = s;
            }
        }
    }
    // Falls back to the primary screen. When there is none, the result is an invalid QRect, which
    // fitInside and fitWindow check for.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QRect availableAreaOf(const QWidget *window)
{
    if (!window)
        return availableAreaAt(QPoint());
    const QWidget *top = window->window();
    // A shown window belongs to the screen under its frame's centre. A hidden one uses the screen
    // Qt has assigned to it, or the primary screen.
    if (top->isVisible())
        return availableAreaAt(top->frameGeometry().center());
    QScreen *screen = top->screen() ? top->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

namespace {

// Moves the window into its available area; true when its frame was known.
bool fitWindow(QWidget *window)
{
    const QRect area = availableAreaOf(window);
    if (!area.isValid())
        return false;
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    // The margins are the frame's extent beyond the client rectangle. They are all zero while the
    // frame equals the client geometry, and the return value reports exactly that.
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    const QRect fitted = fitInside(frame, area);
    if (fitted != frame) {
        // resize() takes the client size, so the margins are taken off the fitted frame. The
        // minimum size may still keep the window larger than the area.
        const QSize size = (fitted.size() - QSize(margins.left() + margins.right(), margins.top() + margins.bottom()))
                               .expandedTo(window->minimumSize());
        if (size != window->size())
            window->resize(size);
        window->move(fitted.topLeft());
    }
    // True once the frame extends beyond the client area; the guard reads this as "frame known"
    // and stops.
    return !margins.isNull();
}

// Watches a window from its showing until its frame is known, then lets it be.
class PlacementGuard : public QObject
{
public:
    explicit PlacementGuard(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(QStringLiteral("PlacementGuard"));
        window->installEventFilter(this);
        // Without a window manager the frame never comes: stop waiting after a while.
        m_deadline.setSingleShot(true);
        m_deadline.setInterval(3000);
        // On timeout, finish() runs, which also does a last fit.
        connect(&m_deadline, &QTimer::timeout, this, [this] { finish(); });
    }

    void watch()
    {
        // For an already visible window, a known frame ends the guard at once; otherwise the
        // deadline starts. A hidden window waits for its Show event.
        if (m_window->isVisible()) {
            if (fitWindow(m_window))
                return finish();
            m_deadline.start();
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window) {
            switch (event->type()) {
            case QEvent::Show:
                m_deadline.start();
                // The check is deferred by a zero timer, so it runs after this event has been
                // processed.
                QTimer::singleShot(0, this, [this] { check(); });
                break;
            case QEvent::Move:
            case QEvent::Resize:
                // Moves and resizes count only while the deadline runs, that is, between a Show
                // and finish().
                if (m_deadline.isActive())
                    QTimer::singleShot(0, this, [this] { check(); });
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void check()
    {
        if (m_window && m_window->isVisible() && fitWindow(m_window))
            finish();
    }

    void finish()
    {
        // This last fit covers the deadline case, where the frame may never have become known.
        if (m_window && m_window->isVisible())
            fitWindow(m_window);
        m_deadline.stop();
        if (m_window)
            m_window->removeEventFilter(this);
        // deleteLater is used because finish() is called from this object's own timer signal and
        // queued lambdas.
        deleteLater();
    }

    // The QPointer becomes null if the window is destroyed, and every method tests it before use.
    QPointer<QWidget> m_window;
    QTimer m_deadline;
};

} // namespace

void keepInsideAvailableArea(QWidget *window)
{
    if (!window)
        return;
    window = window->window();
    // The earlier guard is deleted so that its filter and timer do not run beside the new one.
    if (auto *old = window->findChild<PlacementGuard *>(QStringLiteral("PlacementGuard"), Qt::FindDirectChildrenOnly))
        delete old;
    fitWindow(window);
    (new PlacementGuard(window))->watch();
}

} // namespace kryzel
