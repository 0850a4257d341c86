#pragma once

#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QString>
#include <QWidget>

class QKeyEvent;
class QRadioButton;
class QTimer;

namespace kryzel {

// A control's hint drawn as a balloon: a rounded box with a pointer towards the spot
// the mouse rests on, in a larger type than the platform's tooltips.
class BalloonHint : public QWidget
{
    Q_OBJECT
public:
    BalloonHint();

    // Shows the text with the pointer's tip at the global point, for the control.
    void showHint(const QString &text, const QPoint &tip, QWidget *control);
    QString text() const { return m_text; }
    QWidget *control() const { return m_control; }
    // True when the pointer stands on the top edge (the balloon hangs below the spot).
    bool pointsUp() const { return m_pointsUp; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textRect() const;
    // The balloon's shape: the rounded box with its pointer.
    QPainterPath outline() const;

    QString m_text;
    QPointer<QWidget> m_control;
    QTimer *m_expiry = nullptr;
    bool m_pointsUp = true;
    int m_pointerX = 0;
};

// Rules that hold for every window of the program, applied as windows appear, so a
// window needs nothing of its own to follow them:
// - a dialog (every QDialog shown as a window: the program's dialogs, message boxes,
//   file choosers) has a dialog border, without minimise and maximise buttons; one
//   that chose its own caption buttons keeps its choice but never gets those two;
// - F1 in a dialog opens the dialog's help page, as its Help button does;
// - no text field takes a character from a Ctrl, Alt or Meta chord;
// - Ctrl+Tab turns a tabbed page from any control on it;
// - Tab reaches a radio group at its chosen item only;
// - while balloon hints are on, a control's hint (its tool tip) is shown in a
//   BalloonHint; while they are off, as the platform's plain tooltip.
class WindowPolicy : public QObject
{
    Q_OBJECT
public:
    // The one policy, installed on the application at its first use.
    static WindowPolicy &instance();
    ~WindowPolicy() override;

    void setBalloonHints(bool on);
    // The balloon on screen now, if any.
    BalloonHint *visibleBalloon() const;

    // The window flags of a dialog border for the given flags.
    static Qt::WindowFlags dialogBorder(Qt::WindowFlags flags);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WindowPolicy();
    void applyDialogBorder(QWidget *window);
    // Opens a dialog's help page; false when the window is no dialog or has no page.
    static bool openDialogHelp(QWidget *window);
    // Ctrl+Tab and Ctrl+Shift+Tab on a tabbed page turn the page; false when the key is
    // neither or the widget is on no tabbed page.
    static bool turnTabPage(QWidget *widget, QKeyEvent *key);
    static void followRadioGroup(QRadioButton *radio);
    void hideBalloon();

    QPointer<BalloonHint> m_balloon;
    bool m_balloons = false;
};

} // namespace kryzel
