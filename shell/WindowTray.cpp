#include "shell/WindowTray.h"

#include "platform/EventLog.h"
#include "platform/Settings.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace kryzel {

WindowTray::WindowTray(QWidget *window, QMenu *popup)
    : QObject(window)
    , m_window(window)
    , m_popup(popup)
{
    qApp->installEventFilter(this);
    // Exit waits for the modal window to be closed; the way back is open meanwhile.
    connect(popup, &QMenu::aboutToShow, this, [popup] {
        for (QAction *a : popup->actions())
            if (a->objectName() == QLatin1String("TrayExit"))
                a->setEnabled(!QApplication::activeModalWidget());
    });
}

bool WindowTray::eventFilter(QObject *watched, QEvent *event)
{
    auto *window = qobject_cast<QWidget *>(watched);
    if (!window || !window->isWindow() || !window->isModal())
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::Show) {
        // Counted as modal only once it is shown.
        QTimer::singleShot(0, this, &WindowTray::followModal);
    } else if (event->type() == QEvent::WindowStateChange && window->isMinimized()) {
        // A modal window is minimised only with the window (into the tray, or both on
        // the task bar); alone, it would leave a window that takes no input.
        QPointer<QWidget> modal(window);
        QTimer::singleShot(0, this, [this, modal] {
            if (modal && modal->isMinimized() && m_window->isVisible() && !m_window->isMinimized() && !m_inTray)
                modal->setWindowState(modal->windowState() & ~Qt::WindowMinimized);
        });
    }
    return QObject::eventFilter(watched, event);
}

void WindowTray::followModal()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!m_icon || !modal || !modal->windowHandle())
        return;
    // The toolkit's own icon window (where the tray is an XEmbed one); a window that a
    // modal window counts as its own takes input while it runs.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->inherits("QSystemTrayIconSys") && w->windowHandle() && w->windowHandle() != modal->windowHandle())
            w->windowHandle()->setTransientParent(modal->windowHandle());
    }
}

void WindowTray::raiseModal()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    if (modal->isMinimized())
        modal->setWindowState(modal->windowState() & ~Qt::WindowMinimized);
    modal->raise();
    modal->activateWindow();
}

void WindowTray::createIcon()
{
    if (m_icon || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_icon = new QSystemTrayIcon(m_window);
    m_icon->setObjectName(QStringLiteral("TrayIcon"));
    m_icon->setToolTip(QStringLiteral("Kryzel Ostrel"));
    m_icon->setIcon(QIcon(QStringLiteral(":/icons/kryzel.png")));
    m_icon->setContextMenu(m_popup);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick)
            Q_EMIT restoreRequested();
    });
}

void WindowTray::noteMinimised(bool wasMaximised, const QRect &normalGeometry)
{
    m_wasMaximised = wasMaximised;
    m_normalGeometry = normalGeometry;
}

void WindowTray::minimise()
{
    // Without a tray to come back from, the window minimises as with Tray off.
    if (!settings().Tray) {
        logEvent(QStringLiteral("tray"), QStringLiteral("not-used setting-off"));
        return;
    }
    if (!(m_window->windowState() & Qt::WindowMinimized)) {
        logEvent(QStringLiteral("tray"), QStringLiteral("not-used not-minimised"));
        return;
    }
    createIcon();
    if (!m_icon || !QSystemTrayIcon::isSystemTrayAvailable()) {
        logEvent(QStringLiteral("tray"), QStringLiteral("not-used no-tray-host"));
        return;
    }
    m_icon->show();
    followModal();
    m_inTray = true;
    m_window->hide();
    logEvent(QStringLiteral("tray"), QStringLiteral("minimised"));
}

bool WindowTray::leave()
{
    if (m_icon && m_icon->isVisible())
        m_icon->hide();
    const bool was = m_inTray;
    m_inTray = false;
    showAsBefore();
    raiseModal();
    return was;
}

void WindowTray::showAsBefore()
{
    // Back as it was when it went into the tray: maximised, or at its own size.
    if (m_wasMaximised) {
        m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        m_window->show();
    } else {
        m_window->showNormal();
        if (m_normalGeometry.isValid() && m_window->geometry() != m_normalGeometry)
            m_window->setGeometry(m_normalGeometry);
    }
}

void WindowTray::maximise()
{
    if (m_icon && m_icon->isVisible())
        m_icon->hide();
    m_inTray = false;
    // Out of the minimised state first, so the size it comes back to when restored
    // (and the one kept for the next start) is the normal one, not the full screen.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->showMaximized();
    m_window->raise();
    raiseModal();
}

void WindowTray::hideIconUnlessInTray()
{
    if (m_icon && !m_inTray)
        m_icon->hide();
}

} // namespace kryzel
