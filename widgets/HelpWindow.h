#pragma once

#include <QPointer>
#include <QWidget>

class QTextBrowser;

namespace kryzel {

// The program's help: HTML pages in the program's Help folder, one per help context
// ("<context>.html"), with "index.html" as the contents page.
class HelpWindow : public QWidget
{
    Q_OBJECT
public:
    // Opens the contents page (context 0) or a context's page, in the one help window.
    static void showHelp(int context = 0);
    // Closes the help window when it is open.
    static void quitHelp();
    static HelpWindow *current();

private:
    HelpWindow();
    void open(int context);

    QTextBrowser *m_browser = nullptr;
    static QPointer<HelpWindow> s_window;
};

} // namespace kryzel
