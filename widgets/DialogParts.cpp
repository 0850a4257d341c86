/*
 * Shared dialog helpers. Help context numbers are stored as a dynamic property on widgets.
 * Factories make buttons and labels at fixed geometry. A hidden child object keeps a window's
 * fixed size in step with its layout, and another helper centres a window's frame on its screen.
 * KeyDialog builds the OK, Cancel and Help column, and routes Esc and every other reject to a
 * cancel result.
 */
#include "widgets/DialogParts.h"

#include <QGuiApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVariant>

namespace kryzel {

void setHelpContext(QWidget *widget, int context)
{
    // Stored as the "helpContext" dynamic property. helpContext() reads 0 when the property was
    // never set, because an invalid QVariant converts to 0.
    widget->setProperty("helpContext", context);
}

int helpContext(const QWidget *widget)
{
    return widget->property("helpContext").toInt();
}

QPushButton *makeButton(QWidget *parent, const QString &objectName, const QString &text, const QRect &geometry,
                        int context)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setGeometry(geometry);
    // Enter presses the focused button; elsewhere the default one.
    button->setAutoDefault(true);
    setHelpContext(button, context);
    return button;
}

QLabel *makeLabel(QWidget *parent, const QString &text, const QRect &geometry, bool wordWrap)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(geometry);
    label->setWordWrap(wordWrap);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

namespace {

class ContentsSize : public QObject
{
public:
    // The window becomes this object's parent, so the tracker is deleted together with the window.
    // The first fit runs at once.
    ContentsSize(QWidget *window, const QSize &least)
        : QObject(window)
        , m_least(least)
    {
        window->installEventFilter(this);
        fit(window);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt posts LayoutRequest when the layout's needs change, for example after a longer text
        // or a font change.
        if (event->type() == QEvent::LayoutRequest && watched == parent())
            fit(static_cast<QWidget *>(watched));
        return QObject::eventFilter(watched, event);
    }

private:
    void fit(QWidget *window) const
    {
        // For example, a hint of 300 by 120 with a least size of 320 by 100 gives 320 by 120.
        const QSize need = window->minimumSizeHint().expandedTo(m_least);
        // setFixedSize runs only on a change, so an unchanged size does not start another layout
        // request and loop.
        if (window->minimumSize() != need || window->maximumSize() != need)
            window->setFixedSize(need);
    }

    QSize m_least;
};

} // namespace

void fixSizeToContents(QWidget *window, const QSize &least)
{
    // Ownership passes to the window through the QObject parent set in the constructor.
    new ContentsSize(window, least);
}

void centreOnScreen(QWidget *window)
{
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = window->frameGeometry().size();
    // For example, an area at 0,0 of 1920 by 1040 and a frame of 400 by 300 put the frame at 760,
    // 370.
    window->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

QWidget *KeyDialog::addButtonPanel(const QRect &geometry)
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setGeometry(geometry);
    OKButton = makeButton(panel, QStringLiteral("OKButton"), QStringLiteral("OK"), QRect(3, 8, 75, 25), OKHelpContext);
    CancelButton = makeButton(panel, QStringLiteral("CancelButton"), QStringLiteral("Cancel"), QRect(3, 36, 75, 25),
                              CancelHelpContext);
    HelpButton = makeButton(panel, QStringLiteral("HelpButton"), QStringLiteral("&Help"), QRect(3, 64, 75, 25),
                            HelpHelpContext);
    // Enter, while focus is not on a button, presses OK.
    OKButton->setDefault(true);
    return panel;
}

void KeyDialog::reject()
{
    // Closing through the title bar, or any call to reject, ends the dialog with mrCancel (2)
    // instead of QDialog::Rejected.
    done(mrCancel);
}

void KeyDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Clicking goes through Cancel's own connections, so whatever the dialog attached to
        // Cancel runs as well.
        CancelButton->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace kryzel
