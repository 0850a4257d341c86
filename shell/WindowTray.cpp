#include "shell/WindowTray.h"

#include "platform/EventLog.h"
#include "platform/Settings.h"

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace kryzel {

WindowTray::WindowTray(QWidget *window, QMenu *popup)
    : QObject(window)
    , m_window(window)
    , m_popup(popup)
{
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
}

void WindowTray::hideIconUnlessInTray()
{
    if (m_icon && !m_inTray)
        m_icon->hide();
}

} // namespace kryzel
