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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Esc closes the help, as it closes every other window of the program.
    void keyPressEvent(QKeyEvent *event) override;

private:
    HelpWindow();
    void open(int context);
    // Beside the window, inside the available area; cut down to the room there.
    void placeBeside(const QWidget *other);
    // Help asked from a modal window belongs to it, so it takes input while that
    // window runs; it goes back to standing alone when the window closes.
    void followModal(QWidget *modal);

    QTextBrowser *m_browser = nullptr;
    QPointer<QWidget> m_owner;
    static QPointer<HelpWindow> s_window;
};

} // namespace kryzel
