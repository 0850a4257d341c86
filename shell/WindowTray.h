#pragma once

#include <QObject>
#include <QRect>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace kryzel {

// The main window's place in the system tray: minimised under the Tray setting it
// leaves the task bar for a tray icon, and comes back from it as it was (maximised or
// at its own size) or maximised.
class WindowTray : public QObject
{
    Q_OBJECT
public:
    // The icon's pop-up menu is the window's; the icon is made when first needed.
    WindowTray(QWidget *window, QMenu *popup);

    QSystemTrayIcon *icon() const { return m_icon; }
    bool inTray() const { return m_inTray; }

    // Makes the icon when the platform has a tray.
    void createIcon();
    // How the window was shown before it was minimised, to come back the same way.
    void noteMinimised(bool wasMaximised, const QRect &normalGeometry);
    // A minimised window goes into the tray when the setting is on and there is a tray.
    void minimise();
    // Out of the tray as it was before; false when it was not in the tray.
    bool leave();
    // Out of the tray (or out of minimised) and maximised.
    void maximise();
    // The icon is shown only while the window is in the tray.
    void hideIconUnlessInTray();
    // A modal window of the program comes back with the window and to the top.
    static void raiseModal();

Q_SIGNALS:
    // A double click on the icon.
    void restoreRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showAsBefore();
    // The icon answers while a modal window runs (a minimised modal window takes the
    // window into the tray with it): it counts as the modal window's own.
    void followModal();

    QWidget *m_window;
    QMenu *m_popup;
    QSystemTrayIcon *m_icon = nullptr;
    bool m_inTray = false;
    bool m_wasMaximised = false;
    QRect m_normalGeometry;
};

} // namespace kryzel
