/*
 * Keeps windows on screen. fitInside moves and shrinks a rectangle into an area, and
 * availableAreaAt and availableAreaOf pick the screen area to use. keepInsideAvailableArea fits
 * the window at once. It then attaches a PlacementGuard child, which refits after the Show, Move
 * and Resize events that follow. The guard stops once the frame margins are known (non-zero), or
 * when a 3-second timer runs out, and then deletes itself. A window has at most one guard: a new
 * call replaces the old one.
 */
#include "platform/ScreenPlacement.h"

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
    // The size is bounded first so the moves below cannot push it out again. For example, a
    // 400-wide rectangle at x 1800 in a 1920-wide area moves left to x 1520.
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

QRect availableAreaAt(const QPoint &point)
{
    QScreen *screen = QGuiApplication::screenAt(point);
    if (!screen) {
        // Off every screen: the nearest one.
        int best = INT_MAX;
        for (QScreen *s : QGuiApplication::screens()) {
            const QRect g = s->geometry();
            const int dx = qMax(0, qMax(g.left() - point.x(), point.x() - g.right()));
            const int dy = qMax(0, qMax(g.top() - point.y(), point.y() - g.bottom()));
            if (dx + dy < best) {
                best = dx + dy;
                screen = s;
            }
        }
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QRect availableAreaOf(const QWidget *window)
{
    // Without a window, the screen holding the origin (or the nearest one) is used.
    if (!window)
        return availableAreaAt(QPoint());
    const QWidget *top = window->window();
    // A visible window is judged by its frame's centre; a hidden one by the screen it is assigned
    // to.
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
    // The frame's extra width on each side; all zero until the window manager has put its frame
    // on.
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    const QRect fitted = fitInside(frame, area);
    if (fitted != frame) {
        // resize() takes the client size, so the margins are subtracted; it never goes below the
        // minimum size, which can leave the window larger than the area.
        const QSize size = (fitted.size() - QSize(margins.left() + margins.right(), margins.top() + margins.bottom()))
                               .expandedTo(window->minimumSize());
        if (size != window->size())
            window->resize(size);
        window->move(fitted.topLeft());
    }
    // Zero margins mean the frame is not known yet, so the guard keeps waiting; a window that
    // never gets a frame waits until the deadline.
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
        connect(&m_deadline, &QTimer::timeout, this, [this] { finish(); });
    }

    void watch()
    {
        // A hidden window is left to the Show event, which starts the deadline.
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
                // Deferred to the event loop so the check sees the geometry after the event has
                // been handled.
                QTimer::singleShot(0, this, [this] { check(); });
                break;
            case QEvent::Move:
            case QEvent::Resize:
                // Once the deadline has run out or been stopped, later moves and resizes are left
                // alone.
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
        if (m_window && m_window->isVisible())
            fitWindow(m_window);
        m_deadline.stop();
        if (m_window)
            m_window->removeEventFilter(this);
        // deleteLater, because finish() can run from the timer's own timeout signal.
        deleteLater();
    }

    QPointer<QWidget> m_window;
    QTimer m_deadline;
};

} // namespace

void keepInsideAvailableArea(QWidget *window)
{
    if (!window)
        return;
    window = window->window();
    // Only direct children are searched, matching the guard's parent.
    if (auto *old = window->findChild<PlacementGuard *>(QStringLiteral("PlacementGuard"), Qt::FindDirectChildrenOnly))
        delete old;
    // Fitted at once with whatever frame is known; the guard repeats this when the real frame
    // arrives.
    fitWindow(window);
    (new PlacementGuard(window))->watch();
}

} // namespace kryzel
