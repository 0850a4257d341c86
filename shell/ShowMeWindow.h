#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QMdiSubWindow;

namespace kryzel {

class TMainForm;

// The "Quick help..." window: a child window of the main window with five links (three
// tutorial programs, two help topics) and the choice to show it at every start.
class TShowMeForm : public QWidget
{
    Q_OBJECT
public:
    static constexpr int HelpTopic = 1000000064;

    // Creates the window inside the main window; it shows itself and frees itself
    // when closed.
    explicit TShowMeForm(TMainForm *owner);
    ~TShowMeForm() override;

    QMdiSubWindow *subWindow() const { return m_sub; }
    QLabel *link(const QString &name) const;
    QCheckBox *showOnStartUp() const { return ShowOnStartUp; }

    // Starts a program detached, with an argument list (never through a shell);
    // true when it started. Tests install their own.
    using ProcessStarter =
        std::function<bool(const QString &program, const QStringList &arguments, const QString &workingFolder)>;
    static void setProcessStarter(ProcessStarter starter);

    // A link was chosen: its object name ("QuickStart", "Keys", "Archives", "Wiping",
    // "Help"); an empty name does nothing but the sound.
    void TopicSelected(const QString &linkName);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void FormActivate();
    void FormClose();
    void ShowOnStartUpClick();
    static bool tutorialPresent(const QString &program);
    void startTutorial(const QString &program);

    TMainForm *m_main = nullptr;
    QMdiSubWindow *m_sub = nullptr;
    QLabel *RxLabel1 = nullptr;
    QList<QLabel *> m_links;
    QCheckBox *ShowOnStartUp = nullptr;
    bool m_closed = false;
};

} // namespace kryzel
