#pragma once

#include <QDialog>
#include <QRect>
#include <QString>

class QKeyEvent;
class QLabel;
class QPushButton;
class QWidget;

namespace kryzel {

// Help contexts of the standard dialog buttons.
constexpr int OKHelpContext = 1000001552;
constexpr int CancelHelpContext = 1000001568;
constexpr int HelpHelpContext = 1000001584;

// Modal results of the key dialogs.
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

// Remembers a control's help context number for context help.
void setHelpContext(QWidget *widget, int context);
int helpContext(const QWidget *widget);

QPushButton *makeButton(QWidget *parent, const QString &objectName, const QString &text, const QRect &geometry,
                        int context);
QLabel *makeLabel(QWidget *parent, const QString &text, const QRect &geometry, bool wordWrap = false);

// Gives a laid-out window a size the user cannot change: what its layout needs, at least
// `least`; it grows again whenever its contents need more (a longer text, a larger font).
void fixSizeToContents(QWidget *window, const QSize &least);

// Puts a top-level window's frame in the middle of the screen it is on.
void centreOnScreen(QWidget *window);

// A key dialog with the OK, Cancel and &Help buttons at its right edge. Esc without
// modifiers clicks Cancel; closing it any other way ends it with mrCancel.
class KeyDialog : public QDialog
{
    Q_OBJECT
public:
    using QDialog::QDialog;

public Q_SLOTS:
    void reject() override;

protected:
    // Makes the panel "Panel1" at `geometry` holding OKButton (the default),
    // CancelButton and HelpButton, one below the other; returns the panel.
    QWidget *addButtonPanel(const QRect &geometry);
    void keyPressEvent(QKeyEvent *event) override;

    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *HelpButton = nullptr;
};

} // namespace kryzel
