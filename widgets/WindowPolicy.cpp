#include "widgets/WindowPolicy.h"

#include "widgets/ScreenPlacement.h"
#include "widgets/DialogParts.h"
#include "widgets/HelpWindow.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextEdit>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#if __has_include(<xcb/xcb.h>) && QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#define KRYZEL_X11_BORDER 1
#endif

namespace kryzel {
namespace {

constexpr int kPointer = 12;     // height of the pointer
constexpr int kRadius = 9;
constexpr int kPadding = 10;
constexpr int kMaxTextWidth = 320;
constexpr int kCursorDrop = 18;  // the spot below the mouse the pointer aims at
constexpr int kShowMilliseconds = 10000;

#ifdef KRYZEL_X11_BORDER
// The window manager's hints for the border. Qt leaves the decorations to the window
// manager (which then draws every caption button) whenever a window has no close
// button; a dialog border is spelled out here: title, border, the menu and close box
// where the flags ask for them, a resizing frame for a resizable window, never the
// minimise and maximise buttons.
void setX11DialogBorder(QWidget *window, Qt::WindowFlags flags)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !window->windowHandle())
        return;
    xcb_connection_t *connection = x11->connection();
    static xcb_atom_t atom = XCB_ATOM_NONE;
    if (atom == XCB_ATOM_NONE) {
        static const char name[] = "_MOTIF_WM_HINTS";
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        if (!reply)
            return;
        atom = reply->atom;
        std::free(reply);
    }
    enum : std::uint32_t {
        HintFunctions = 1, HintDecorations = 2,
        FunctionResize = 2, FunctionMove = 4, FunctionClose = 32,
        DecorBorder = 2, DecorResize = 4, DecorTitle = 8, DecorMenu = 16,
    };
    const bool resizable = window->minimumSize() != window->maximumSize();
    std::uint32_t hints[5] = {HintFunctions | HintDecorations, FunctionMove, DecorBorder, 0, 0};
    if (resizable) {
        hints[1] |= FunctionResize;
        hints[2] |= DecorResize;
    }
    if (flags & Qt::WindowCloseButtonHint)
        hints[1] |= FunctionClose;
    if (flags & Qt::WindowTitleHint)
        hints[2] |= DecorTitle;
    if (flags & Qt::WindowSystemMenuHint)
        hints[2] |= DecorMenu;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), atom, atom, 32, 5,
                        hints);
    xcb_flush(connection);
}
#endif

// A field the user types text into.
bool isTextField(const QObject *object)
{
    return qobject_cast<const QLineEdit *>(object) || qobject_cast<const QTextEdit *>(object)
           || qobject_cast<const QPlainTextEdit *>(object) || qobject_cast<const QAbstractSpinBox *>(object);
}

// A key held with Ctrl, Alt or Meta is a command, never a character to type.
bool isChordWithText(const QKeyEvent *key)
{
    return (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && !key->text().isEmpty()
           && key->text().at(0).isPrint();
}

// The radio buttons that exclude each other with the button: its group's, or those
// beside it under one parent.
QList<QAbstractButton *> radioGroupOf(QRadioButton *button)
{
    if (QButtonGroup *group = button->group())
        return group->exclusive() ? group->buttons() : QList<QAbstractButton *>{};
    QList<QAbstractButton *> buttons;
    if (!button->autoExclusive() || !button->parentWidget())
        return buttons;
    for (auto *sibling : button->parentWidget()->findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly))
        if (sibling->autoExclusive() && !sibling->group())
            buttons << sibling;
    return buttons;
}

} // namespace

BalloonHint::BalloonHint()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("BalloonHint"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont f = font();
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() + 2);
    else
        f.setPixelSize(f.pixelSize() + 3);
    setFont(f);
    m_expiry = new QTimer(this);
    m_expiry->setSingleShot(true);
    m_expiry->setInterval(kShowMilliseconds);
    connect(m_expiry, &QTimer::timeout, this, &QWidget::hide);
}

QRect BalloonHint::textRect() const
{
    const int top = m_pointsUp ? kPointer : 0;
    return QRect(kPadding, top + kPadding, width() - 2 * kPadding, height() - kPointer - 2 * kPadding);
}

void BalloonHint::showHint(const QString &text, const QPoint &tip, QWidget *control)
{
    m_text = text;
    m_control = control;
    const QFontMetrics fm(font());
    const QRect bounds = fm.boundingRect(QRect(0, 0, kMaxTextWidth, 10000), Qt::TextWordWrap, text);
    const QSize size(bounds.width() + 2 * kPadding, bounds.height() + 2 * kPadding + kPointer);

    // The usable part of the screen the mouse is on (a panel's or a tray host's
    // control lies outside it: the balloon then stands above the panel).
    const QPoint spot = tip - QPoint(0, kCursorDrop);
    const QRect area = availableAreaAt(spot);
    // Below the spot, pointer on top; above it when there is no room below.
    m_pointsUp = tip.y() >= area.top() && tip.y() + size.height() <= area.bottom() + 1;
    int x = tip.x() - 2 * kPadding;
    x = qBound(area.left(), x, qMax(area.left(), area.right() + 1 - size.width()));
    int y = m_pointsUp ? tip.y() : qMin(spot.y(), area.bottom() + 1) - size.height();
    y = qBound(area.top(), y, qMax(area.top(), area.bottom() + 1 - size.height()));
    m_pointerX = qBound(kRadius + kPointer / 2, tip.x() - x, size.width() - kRadius - kPointer / 2);
    setGeometry(x, y, size.width(), size.height());
    // Where no compositor runs the see-through corners would come out black: the
    // window takes the balloon's own shape.
    setMask(QRegion(outline().toFillPolygon().toPolygon()));
    update();
    show();
    raise();
    m_expiry->start();
}

QPainterPath BalloonHint::outline() const
{
    const QRectF body = m_pointsUp ? QRectF(0.5, kPointer + 0.5, width() - 1, height() - kPointer - 1)
                                   : QRectF(0.5, 0.5, width() - 1, height() - kPointer - 1);
    QPainterPath path;
    path.addRoundedRect(body, kRadius, kRadius);
    QPainterPath pointer;
    const qreal half = kPointer / 2.0;
    if (m_pointsUp) {
        pointer.moveTo(m_pointerX - half, body.top() + 1);
        pointer.lineTo(m_pointerX, 0.5);
        pointer.lineTo(m_pointerX + half, body.top() + 1);
    } else {
        pointer.moveTo(m_pointerX - half, body.bottom() - 1);
        pointer.lineTo(m_pointerX, height() - 0.5);
        pointer.lineTo(m_pointerX + half, body.bottom() - 1);
    }
    pointer.closeSubpath();
    return path.united(pointer);
}

void BalloonHint::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().color(QPalette::ToolTipText), 1));
    p.setBrush(palette().color(QPalette::ToolTipBase));
    p.drawPath(outline());
    p.setPen(palette().color(QPalette::ToolTipText));
    p.drawText(textRect(), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_text);
}

WindowPolicy::WindowPolicy()
    : QObject(QCoreApplication::instance())
{
    QCoreApplication::instance()->installEventFilter(this);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { delete m_balloon.data(); });
}

WindowPolicy::~WindowPolicy()
{
    // Once the application is going down its windows are gone: the balloon with them.
    if (!QCoreApplication::closingDown())
        delete m_balloon.data();
}

WindowPolicy &WindowPolicy::instance()
{
    static QPointer<WindowPolicy> policy;
    if (!policy)
        policy = new WindowPolicy;
    return *policy;
}

void WindowPolicy::setBalloonHints(bool on)
{
    m_balloons = on;
    if (!on)
        hideBalloon();
}

BalloonHint *WindowPolicy::visibleBalloon() const
{
    return m_balloon && m_balloon->isVisible() ? m_balloon.data() : nullptr;
}

void WindowPolicy::hideBalloon()
{
    if (m_balloon)
        m_balloon->hide();
}

Qt::WindowFlags WindowPolicy::dialogBorder(Qt::WindowFlags flags)
{
    Qt::WindowFlags wanted = flags;
    if (!(flags & Qt::CustomizeWindowHint))
        wanted |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint;
    wanted &= ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    return wanted;
}

void WindowPolicy::applyDialogBorder(QWidget *window)
{
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Dialog && type != Qt::Tool && type != Qt::Sheet)
        return;
    const Qt::WindowFlags flags = window->windowFlags();
    // A borderless window (the splash) stays borderless.
    if (flags & Qt::FramelessWindowHint)
        return;
    const Qt::WindowFlags wanted = dialogBorder(flags);
    if (wanted != flags) {
        // Not setWindowFlags: that would re-create the window in the middle of showing it.
        window->overrideWindowFlags(wanted);
        if (QWindow *handle = window->windowHandle())
            handle->setFlags(wanted);
    }
#ifdef KRYZEL_X11_BORDER
    setX11DialogBorder(window, wanted);
#endif
}

bool WindowPolicy::openDialogHelp(QWidget *window)
{
    if (!qobject_cast<QDialog *>(window))
        return false;
    // As the dialog's own Help button does, where it has one.
    auto *button = window->findChild<QPushButton *>(QStringLiteral("HelpButton"));
    if (button && button->window() == window && button->isVisible() && button->isEnabled()) {
        button->click();
        return true;
    }
    const int context = helpContext(window);
    if (context == 0)
        return false;
    HelpWindow::showHelp(context);
    return true;
}

bool WindowPolicy::turnTabPage(QWidget *widget, QKeyEvent *key)
{
    if (!(key->modifiers() & Qt::ControlModifier) || (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab))
        return false;
    // A control on a page that takes Ctrl+Tab as a key of its own (a list's search)
    // still turns the page, as on every other page.
    for (QWidget *w = widget->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
            QCoreApplication::sendEvent(tabs, key);
            return true;
        }
    }
    return false;
}

void WindowPolicy::followRadioGroup(QRadioButton *radio)
{
    // Tab stops only at the chosen item of a group (any item while none is chosen):
    // Space on an item Tab reached never changes the choice.
    if (radio->property("kryzelRadioFocus").isValid())
        return;
    radio->setProperty("kryzelRadioFocus", true);
    const auto apply = [radio] {
        const QList<QAbstractButton *> group = radioGroupOf(radio);
        const bool chosen = std::any_of(group.begin(), group.end(), [](QAbstractButton *b) { return b->isChecked(); });
        for (QAbstractButton *b : group) {
            const Qt::FocusPolicy policy = b->focusPolicy();
            if (policy != Qt::StrongFocus && policy != Qt::ClickFocus)
                continue;
            b->setFocusPolicy(chosen && !b->isChecked() ? Qt::ClickFocus : Qt::StrongFocus);
        }
    };
    apply();
    connect(radio, &QAbstractButton::toggled, radio, apply);
}

bool WindowPolicy::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
        if (auto *dialog = qobject_cast<QDialog *>(watched); dialog && dialog->isWindow())
            applyDialogBorder(dialog);
        break;
    case QEvent::ToolTip: {
        auto *control = qobject_cast<QWidget *>(watched);
        if (!m_balloons || !control || qobject_cast<QMenu *>(control) || control->toolTip().isEmpty())
            break;
        if (!m_balloon)
            m_balloon = new BalloonHint;
        QToolTip::hideText();
        const auto *help = static_cast<QHelpEvent *>(event);
        m_balloon->showHint(control->toolTip(), help->globalPos() + QPoint(0, kCursorDrop), control);
        return true;
    }
    case QEvent::Leave:
        if (m_balloon && watched == m_balloon->control())
            hideBalloon();
        break;
    case QEvent::KeyPress: {
        hideBalloon();
        auto *key = static_cast<QKeyEvent *>(event);
        auto *widget = qobject_cast<QWidget *>(watched);
        if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier && !key->isAutoRepeat() && widget
            && openDialogHelp(widget->window()))
            return true;
        if (widget && turnTabPage(widget, key))
            return true;
        if (isTextField(watched) && isChordWithText(key)) {
            // The field still hears the chord as a command (Ctrl+V pastes), but has no
            // character to type.
            QKeyEvent command(key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
                              key->nativeVirtualKey(), key->nativeModifiers(), QString(), key->isAutoRepeat(),
                              key->count());
            QCoreApplication::sendEvent(watched, &command);
            return true;
        }
        break;
    }
    case QEvent::Polish:
        if (auto *radio = qobject_cast<QRadioButton *>(watched))
            followRadioGroup(radio);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::ApplicationDeactivate:
        hideBalloon();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kryzel
