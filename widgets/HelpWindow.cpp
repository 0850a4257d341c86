/*
 * Keeps one help window for the whole program and places it next to the dialog that asked for
 * help. showHelp creates the window on demand and makes it a child window of the active modal
 * window, so it stays usable while that window runs. It then loads the context's page into a text
 * browser and positions the window. An event filter on the owner passes the window on to the next
 * modal window, or frees it, when the owner hides.
 */
#include "widgets/HelpWindow.h"

#include "platform/EventLog.h"
#include "platform/Paths.h"
#include "widgets/ScreenPlacement.h"
#include "resources/Strings.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QCursor>
#include <QDialog>
#include <QKeyEvent>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace kryzel {

// This becomes null by itself when the window, deleted on close, goes away, so the next showHelp
// builds a new one.
QPointer<HelpWindow> HelpWindow::s_window;

namespace {

// The preferred client size; placeBeside may cut it down towards the least size.
constexpr int kWidth = 640;
constexpr int kHeight = 520;
// Narrower than this the pages read badly: the help then covers part of the dialog.
constexpr int kLeastWidth = 300;
constexpr int kLeastHeight = 200;

} // namespace

HelpWindow::HelpWindow()
    : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Kryzel Help"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_browser = new QTextBrowser(this);
    m_browser->setOpenExternalLinks(false);
    layout->addWidget(m_browser);
    resize(kWidth, kHeight);
}

void HelpWindow::open(int context)
{
    // The folder and the contents page both come from the same loaded string: its folder part
    // placed under the program folder, and its file name. Context 42 uses "42.html" from that
    // folder when the file exists, and the contents page otherwise.
    const QString folder = programFolder() + QFileInfo(loadString(1016)).path() + QLatin1Char('/');
    QString page = folder + QFileInfo(loadString(1016)).fileName();
    if (context != 0) {
        const QString contextPage = folder + QString::number(context) + QStringLiteral(".html");
        if (QFileInfo::exists(contextPage))
            page = contextPage;
    }
    // Relative links in the pages resolve against the help folder.
    m_browser->setSearchPaths({folder});
    m_browser->setSource(QUrl::fromLocalFile(page));
}

HelpWindow *HelpWindow::current()
{
    return s_window;
}

void HelpWindow::showHelp(int context)
{
    logEvent(QStringLiteral("help"), QString::number(context));
    const bool fresh = !s_window;
    if (fresh)
        s_window = new HelpWindow;
    QWidget *modal = QApplication::activeModalWidget();
    s_window->followModal(modal);
    s_window->open(context);
    // The dialog that asks: the help stands beside it, not over it.
    QWidget *asker = modal ? modal->window() : QApplication::activeWindow();
    // Only a dialog other than the help itself counts as the asker; a main window is left out.
    if (asker && (asker == s_window || !qobject_cast<QDialog *>(asker)))
        asker = nullptr;
    // A new, hidden or overlapping help window is moved beside the asker, while one already open
    // clear of it keeps its spot. Without an asker, a new window goes 24 px in from the top right
    // of the screen area under the cursor.
    if (asker && (fresh || !s_window->isVisible() || s_window->frameGeometry().intersects(asker->frameGeometry())))
        s_window->placeBeside(asker);
    else if (fresh) {
        const QRect area = availableAreaAt(QCursor::pos());
        s_window->move(area.right() - s_window->width() - 24, area.top() + 24);
    }
    s_window->show();
    keepInsideAvailableArea(s_window);
    s_window->raise();
    s_window->activateWindow();
}

void HelpWindow::placeBeside(const QWidget *other)
{
    const QRect area = availableAreaOf(other);
    const QRect frame = frameGeometry();
    // Before its first showing the window has no frame yet: the dialog's is the best guess.
    QSize margins = frame.size() - size();
    if (margins.isNull())
        margins = other->frameGeometry().size() - other->size();
    const QRect place = kryzel::placeBeside(other->frameGeometry(), QSize(kWidth, kHeight) + margins,
                                            QSize(kLeastWidth, kLeastHeight) + margins, area);
    resize(place.size() - margins);
    move(place.topLeft());
}

void HelpWindow::followModal(QWidget *modal)
{
    QWidget *owner = modal && modal != this ? modal->window() : nullptr;
    // Nothing is done when the window is already parented to this owner, which avoids the hide and
    // reshow that setParent causes.
    if (owner == m_owner.data() && parentWidget() == owner)
        return;
    if (m_owner)
        m_owner->removeEventFilter(this);
    m_owner = owner;
    const bool shown = isVisible();
    // setParent hides the widget, so its position and visibility are saved first and restored
    // after. Qt::Window keeps it a separate window.
    const QPoint at = pos();
    setParent(owner, Qt::Window);
    move(at);
    if (owner)
        owner->installEventFilter(this);
    if (shown)
        show();
}

bool HelpWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_owner.data() && event->type() == QEvent::Hide) {
        // The modal window is closing: the help stays, now with the window beneath it
        // (or alone).
        QWidget *next = QApplication::activeModalWidget();
        // While it hides, the owner may still be reported as the active modal widget; in that case
        // the help stands alone.
        followModal(next == watched ? nullptr : next);
    }
    return QWidget::eventFilter(watched, event);
}

void HelpWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // With WA_DeleteOnClose this deletes the window, and s_window becomes null.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HelpWindow::quitHelp()
{
    if (s_window)
        s_window->close();
}

} // namespace kryzel
