#include "widgets/HelpWindow.h"

#include "platform/EventLog.h"
#include "platform/Paths.h"
#include "resources/Strings.h"

#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace kryzel {

QPointer<HelpWindow> HelpWindow::s_window;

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
    resize(640, 520);
}

void HelpWindow::open(int context)
{
    const QString folder = programFolder() + QFileInfo(loadString(1016)).path() + QLatin1Char('/');
    QString page = folder + QFileInfo(loadString(1016)).fileName();
    if (context != 0) {
        const QString contextPage = folder + QString::number(context) + QStringLiteral(".html");
        if (QFileInfo::exists(contextPage))
            page = contextPage;
    }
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
    if (!s_window)
        s_window = new HelpWindow;
    s_window->open(context);
    s_window->show();
    s_window->raise();
    s_window->activateWindow();
}

void HelpWindow::quitHelp()
{
    if (s_window)
        s_window->close();
}

} // namespace kryzel
