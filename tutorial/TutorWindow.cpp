/*
 * Builds and runs the tutorial's small always-on-top tool dialog: an animated picture, a stack of
 * pages that each hold one read-only memo, and Back, Close and Next buttons. showPage keeps the
 * enabled state of Back and Next in step with the current index. A show started by the program
 * calls FormShow, which moves the frame into the bottom-right corner of the work area. On X11 it
 * also arms a watch on the native window, so the first expose afterwards asks the window manager
 * to place the frame using its real extents. One event filter serves that watch and also moves
 * focus away from the memos.
 */
#include "tutorial/TutorWindow.h"

#include "widgets/ScreenPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QMoveEvent>
#include <QShowEvent>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMovie>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QWindow>

#include <cstdlib>
#include <cstring>

#ifdef KRYZEL_TUTOR_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

// The pictures live in a static library: make sure they are linked in.
static void initTutorResources()
{
    // Registers the "tutorial" resource collection so the ":/tutorial/..." paths resolve. The
    // constructor calls this before it loads the icon and the movie.
    Q_INIT_RESOURCE(tutorial);
}

namespace kryzel::tutor {

namespace {

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, int x)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    // A y of 56 puts the buttons just under the 52-pixel-high notebook, which starts at y 1.
    button->setGeometry(x, 56, 75, 25);
    button->setAutoDefault(true);
    return button;
}

#ifdef KRYZEL_TUTOR_XCB
xcb_connection_t *x11Connection()
{
    // This is nullptr when the application is not running on X11, and that turns every xcb path in
    // this file off.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    // A blocking round trip. An only_if_exists of 0 creates the atom if it is missing. A failed
    // reply gives XCB_ATOM_NONE (zero), which the callers test as false.
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    // xcb replies are allocated with malloc and belong to the caller.
    free(reply);
    return atom;
}

xcb_window_t x11Root(xcb_connection_t *connection)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    // The root of the first screen listed in the connection setup.
    return xcb_setup_roots_iterator(setup).data->root;
}
#else
// Without xcb support this keeps the X11 test in FormShow false, so no expose watch is ever armed.
void *x11Connection()
{
    return nullptr;
}
#endif

} // namespace

TTutorForm::TTutorForm(const TutorTexts &texts, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    initTutorResources();
    setObjectName(texts.formName);
    setWindowIcon(QIcon(QStringLiteral(":/tutorial/tutor-icon.png")));
    setWindowTitle(texts.caption);
    // This matches the panel's 388 by 85 geometry, so the panel fills the whole client area.
    setFixedSize(388, 85);
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setGeometry(0, 0, 388, 85);

    RxGIFAnimator1 = new QLabel(Panel1);
    RxGIFAnimator1->setObjectName(QStringLiteral("RxGIFAnimator1"));
    RxGIFAnimator1->setGeometry(1, 1, 93, 83);
    RxGIFAnimator1->setScaledContents(true);
    // The label is the movie's parent, so the movie is deleted together with it.
    auto *movie = new QMovie(QStringLiteral(":/tutorial/tutor.gif"), QByteArray(), RxGIFAnimator1);
    movie->setScaledSize(QSize(93, 83));
    RxGIFAnimator1->setMovie(movie);
    movie->start();

    Notebook1 = new QStackedWidget(Panel1);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    Notebook1->setGeometry(94, 1, 295, 52);
    // Pages come from pageNames. Where there are fewer texts than names, value(i) gives an empty
    // memo.
    for (int i = 0; i < texts.pageNames.size(); ++i) {
        auto *page = new QWidget(Notebook1);
        page->setObjectName(texts.pageNames[i]);
        auto *memo = new QPlainTextEdit(page);
        // The numbering starts at 1, so page index 0 holds "Memo1".
        memo->setObjectName(QStringLiteral("Memo%1").arg(i + 1));
        memo->setGeometry(0, 0, 295, 52);
        // The text is copied first, because replace() changes its string in place and the source
        // texts are const.
        memo->setPlainText(QString(texts.pageTexts.value(i)).replace(QLatin1String("\r\n"), QLatin1String("\n")));
        memo->setReadOnly(true);
        // The memo may still take focus from a click or Tab, and the FocusIn filter then passes
        // that focus on to a button.
        memo->setFocusPolicy(Qt::StrongFocus);
        // The steps' lines were written for a narrow face: use a condensed one where
        // there is one, and let a text that still does not fit scroll.
        QFont narrow = memo->font();
        narrow.setStretch(QFont::SemiCondensed);
        narrow.setPixelSize(10);
        memo->setFont(narrow);
        memo->document()->setDocumentMargin(2);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The viewport is filtered too, but the FocusIn test below matches only the memos
        // themselves.
        memo->installEventFilter(this);
        memo->viewport()->installEventFilter(this);
        m_memos.append(memo);
        Notebook1->addWidget(page);
    }

    BackButton = makeButton(Panel1, "BackButton", QStringLiteral("<< Back"), 122);
    CancelButton = makeButton(Panel1, "CancelButton", QStringLiteral("Close"), 208);
    NextButton = makeButton(Panel1, "NextButton", QStringLiteral("Next >>"), 293);
    // Enter, while focus is not on a button, presses Next.
    NextButton->setDefault(true);
    connect(BackButton, &QPushButton::clicked, this, &TTutorForm::BackClicked);
    connect(NextButton, &QPushButton::clicked, this, &TTutorForm::NextClicked);
    connect(CancelButton, &QPushButton::clicked, this, &TTutorForm::CancelButtonClick);
    // Tab runs Back, Close, Next, the same order as on screen.
    setTabOrder(BackButton, CancelButton);
    setTabOrder(CancelButton, NextButton);

    // For a set with more than one page this leaves Back disabled and Next enabled.
    showPage(0);
    skipTaskBar();
}

int TTutorForm::currentPage() const
{
    return Notebook1->currentIndex();
}

int TTutorForm::pageCount() const
{
    return Notebook1->count();
}

void TTutorForm::showPage(int index)
{
    // An out-of-range index is ignored, so Back on the first page and Next on the last do nothing.
    if (index < 0 || index >= Notebook1->count())
        return;
    Notebook1->setCurrentIndex(index);
    BackButton->setEnabled(index > 0);
    // With six pages and index 5, 6 < 6 is false, so Next is disabled.
    NextButton->setEnabled(index + 1 < Notebook1->count());
    // A disabled button loses the focus to the one the user most likely wants next.
    if (!NextButton->isEnabled() && NextButton->hasFocus())
        CancelButton->setFocus(Qt::OtherFocusReason);
    if (!BackButton->isEnabled() && BackButton->hasFocus())
        NextButton->setFocus(Qt::OtherFocusReason);
}

void TTutorForm::NextClicked()
{
    showPage(currentPage() + 1);
}

void TTutorForm::BackClicked()
{
    showPage(currentPage() - 1);
}

void TTutorForm::CtrlEnter()
{
    // Called when a memo gains focus. Next is chosen while there is a later page, and Close on the
    // last page.
    if (NextButton->isEnabled())
        NextButton->setFocus(Qt::OtherFocusReason);
    else
        CancelButton->setFocus(Qt::OtherFocusReason);
}

void TTutorForm::CancelButtonClick()
{
    close();
}

bool TTutorForm::eventFilter(QObject *watched, QEvent *event)
{
    // Once the window manager has framed the window, the frame (not only the client
    // area) goes flush into the corner.
    if (watched == windowHandle() && event->type() == QEvent::Expose && m_placePending) {
        m_placePending = false;
        QMetaObject::invokeMethod(this, [this] { placeFrameInCorner(); }, Qt::QueuedConnection);
    }
    // The texts never keep the focus (nor the caret).
    if (event->type() == QEvent::FocusIn) {
        // Only focus arriving on a memo is redirected, and each memo appears in m_memos just once.
        for (QPlainTextEdit *memo : std::as_const(m_memos)) {
            if (watched == memo) {
                CtrlEnter();
                break;
            }
        }
    }
    // The base filter returns false here, so the event always goes on to its target.
    return QDialog::eventFilter(watched, event);
}

void TTutorForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example on a restore from
    // minimised. Only the program's own show() places the window, so a restore leaves it where it
    // was.
    if (!event->spontaneous())
        FormShow();
}

void TTutorForm::FormShow()
{
    // With no screen at all the area is invalid, and the window stays where Qt put it.
    const QRect area = workArea();
    if (!area.isValid())
        return;
    // The frame, where it is known already, goes into the corner too.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    // move() sets the frame's top-left corner. For example, with the area spanning x 0 to 1919,
    // frame margins of 4 and a width of 388, x is 1920 - 4 - 388 - 4 = 1524, so the frame ends
    // exactly at 1919.
    move(area.right() + 1 - frame.right() - width() - frame.left(),
         area.bottom() + 1 - frame.bottom() - height() - frame.top());
    // Before the window is mapped the margins are often still zero, so on X11 the first expose
    // triggers a second, exact placement.
    if (windowHandle() && x11Connection()) {
        windowHandle()->installEventFilter(this);
        m_placePending = true;
    }
    // Whatever the window manager makes of the corner, the frame stays on the screen.
    keepInsideAvailableArea(this);
}

QRect TTutorForm::workArea() const
{
    // Falls back to the primary screen. With no screen at all it returns an invalid rectangle, and
    // both placement routines then stop.
    QScreen *where = screen() ? screen() : QGuiApplication::primaryScreen();
    return where ? where->availableGeometry() : QRect();
}

void TTutorForm::placeFrameInCorner()
{
#ifdef KRYZEL_TUTOR_XCB
    // The window manager is asked for the frame's place (north-west gravity: the
    // position is the frame's top-left corner), computed from the frame's extents.
    xcb_connection_t *connection = x11Connection();
    const QRect area = workArea();
    if (!connection || !area.isValid())
        return;
    const auto window = xcb_window_t(winId());
    const xcb_atom_t moveResize = internAtom(connection, "_NET_MOVERESIZE_WINDOW");
    const xcb_atom_t extentsAtom = internAtom(connection, "_NET_FRAME_EXTENTS");
    if (!moveResize || !extentsAtom)
        return;
    // The extents stay zero when the property is missing or malformed, which places the client
    // area flush in the corner.
    uint32_t extents[4] = {}; // left, right, top, bottom
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, extentsAtom, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    if (reply) {
        // Four 32-bit values take 16 bytes. Any other shape is ignored.
        if (reply->format == 32 && xcb_get_property_value_length(reply) == 16)
            memcpy(extents, xcb_get_property_value(reply), sizeof extents);
        free(reply);
    }
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = moveResize;
    // Gravity north-west, x and y given, from an application.
    message.data.data32[0] = XCB_GRAVITY_NORTH_WEST | (1u << 8) | (1u << 9) | (1u << 12);
    // For example, with the area's right edge at 1919, left and right extents of 4 each and a
    // width of 388, x is 1920 - 8 - 388 = 1524, the frame's left edge.
    message.data.data32[1] = uint32_t(area.right() + 1 - int(extents[0] + extents[1]) - width());
    message.data.data32[2] = uint32_t(area.bottom() + 1 - int(extents[2] + extents[3]) - height());
    // Move requests for the window manager go to the root window with the substructure masks, as
    // EWMH expects.
    xcb_send_event(connection, 0, x11Root(connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
#endif
}

void TTutorForm::bringForward()
{
    // Restore from minimised before show(), so that raise and activate act on a visible window.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void TTutorForm::skipTaskBar()
{
#ifdef KRYZEL_TUTOR_XCB
    // A tool window already stays out of most task bars; the state says so to all.
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t skip[2] = {internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                internAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    if (!state || !skip[0] || !skip[1])
        return;
    // Replace mode writes the whole _NET_WM_STATE with just these two atoms. winId() creates the
    // native window if it does not exist yet, because this runs at the end of the constructor.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(winId()), state, XCB_ATOM_ATOM, 32, 2, skip);
    xcb_flush(connection);
#endif
}

} // namespace kryzel::tutor
