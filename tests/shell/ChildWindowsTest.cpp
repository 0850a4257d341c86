// The main window with child windows open: short-cuts, the children's layout after every
// change of the client area, help from a modal window, coming back from the tray, menu
// hints, balloons and the placement of windows inside the usable screen.
#include "archive/ArchiveWindow.h"
#include "archive/PropertiesWindow.h"
#include "archive/ZipAdapter.h"
#include "platform/DesktopOpener.h"
#include "widgets/Dialogs.h"
#include "widgets/ScreenPlacement.h"
#include "platform/Settings.h"
#include "shell/AboutWindow.h"
#include "widgets/HelpWindow.h"
#include "shell/MainWindow.h"
#include "shell/SettingsWindow.h"
#include "shell/SettingsWizardWindow.h"
#include "shell/ShowMeWindow.h"
#include "widgets/WindowPolicy.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/LayoutCheck.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOption>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolBox>
#include <QUrl>
#include <QTreeWidget>
#include <QWindow>

#include <gtest/gtest.h>

using namespace kryzel;
using test::settle;

namespace {

// Answers nothing: every chooser comes back empty.
struct EmptyChooser : FileChooser
{
    // Installed through setFileChooser in the fixture's SetUp. Any command that asks through the
    // chooser gets an empty list or string back at once, so a shortcut test never waits on a file
    // dialog that needs a user.
    QStringList openFiles(QWidget *, const QString &, const QString &, const QString &, bool) override { return {}; }
    QStringList openOrNewFiles(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString saveFile(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString folder(QWidget *, const QString &, const QString &) override { return {}; }
};

// Cancels every modal dialog as soon as it shows, and keeps the main window from closing.
class Refuser : public QObject
{
public:
    // The filter is installed on the application object, so it sees events for every object,
    // including dialogs created after construction. The kept window is not owned here.
    explicit Refuser(QWidget *keepOpen)
        : m_keepOpen(keepOpen)
    {
        QApplication::instance()->installEventFilter(this);
    }
    // Removing the filter on destruction ends the refusals when the Refuser goes out of scope, so
    // later steps can close windows and run dialogs normally.
    ~Refuser() override { QApplication::instance()->removeEventFilter(this); }

protected:
    // A Close aimed at the kept window is ignored and consumed, so a quit command cannot end the
    // test. Each top-level modal QDialog is rejected on its first Show. All other events pass on
    // unchanged through the base filter, which returns false.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close && watched == m_keepOpen) {
            event->ignore();
            return true;
        }
        if (event->type() == QEvent::Show) {
            auto *dialog = qobject_cast<QDialog *>(watched);
            // isWindow() skips dialogs embedded as child widgets. The reject is queued with a zero
            // timer rather than called during Show, so it lands once the dialog's own loop is
            // running. Because the dialog is the timer's context object, the call is dropped if
            // the dialog is deleted first.
            if (dialog && dialog->isWindow() && dialog->isModal())
                QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_keepOpen;
};

// Waits (up to five seconds) until the condition holds; the condition's own result.
template <typename F>
auto eventually(F condition)
{
    // The caller asserts on the result; the wait only gives it time to come true.
    (void)QTest::qWaitFor([&] { return bool(condition()); }, 5000);
    // The condition is evaluated once more after the wait, so the caller gets the condition's own
    // type back. An AssertionResult therefore keeps its failure message, and a timeout still
    // returns that last failing result.
    return condition();
}

// PortableText gives names such as "Ctrl+Shift+M" that do not depend on the platform or locale, so
// the expected list in the shortcut test compares as plain strings.
QString keyText(const QKeySequence &k)
{
    return k.toString(QKeySequence::PortableText);
}

// A paint device that keeps the texts drawn on it and where they start.
class TextRecorder : public QPaintDevice
{
public:
    // One recorded text run. at is the run's starting point in device coordinates, with the
    // painter's transform already applied.
    struct Text
    {
        QPointF at;
        QString text;
        QFont font;
    };

    // paintEngine() is const, yet recording changes the engine, hence the mutable member below.
    QPaintEngine *paintEngine() const override { return &m_engine; }
    const QList<Text> &texts() const { return m_engine.texts; }

protected:
    // The device claims a 4000 by 4000 pixel surface, large enough for any title-bar strip
    // rendered onto it. DPI follows the primary screen, so QFontMetrics built on this device
    // measure text as on the screen. Any metric not listed returns 0.
    int metric(PaintDeviceMetric m) const override
    {
        // The screen's measures, so fonts measure on it as they do in the window.
        QScreen *screen = QGuiApplication::primaryScreen();
        switch (m) {
        case PdmWidth:
        case PdmHeight:
            return 4000;
        case PdmWidthMM:
        case PdmHeightMM:
            return 1000;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmPhysicalDpiX:
            return qRound(screen->logicalDotsPerInchX());
        case PdmDpiY:
        case PdmPhysicalDpiY:
            return qRound(screen->logicalDotsPerInchY());
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    // The engine claims every feature, so QPainter hands text to drawTextItem as is instead of
    // breaking it into other primitives. It keeps only the text runs and the current transform.
    struct Engine : QPaintEngine
    {
        Engine()
            : QPaintEngine(QPaintEngine::AllFeatures)
        {
        }
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        // QWidget::render offsets child widgets through the painter's transform. Keeping the
        // latest transform lets drawTextItem map each run's painter-space point into device space.
        void updateState(const QPaintEngineState &state) override
        {
            if (state.state() & DirtyTransform)
                transform = state.transform();
        }
        // Pixmaps, images, polygons and paths are dropped; only text matters to the caption
        // checks.
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath &) override {}
        void drawTextItem(const QPointF &p, const QTextItem &item) override
        {
            // p is where the text item starts in painter coordinates, mapped here through the kept
            // transform.
            texts.append({transform.map(p), item.text(), item.font()});
        }
        Type type() const override { return QPaintEngine::User; }

        QTransform transform;
        QList<Text> texts;
    };
    // mutable so the const paintEngine() can return a pointer the painter writes through.
    mutable Engine m_engine;
};

// The caption text a child window's title bar draws: what the style drew inside the
// title's label, checked to fit that label at the font it was drawn in.
::testing::AssertionResult drawnCaption(QMdiSubWindow *sub, QString *caption)
{
    // The title-bar option is filled from the subwindow as its style would see it: title text,
    // state, flags and every subcontrol. The style then reports the bar's height and the rectangle
    // of its label.
    QStyleOptionTitleBar bar;
    bar.initFrom(sub);
    bar.text = sub->windowTitle();
    bar.titleBarState = sub->windowState();
    bar.titleBarFlags = sub->windowFlags();
    bar.subControls = QStyle::SC_All;
    const int height = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &bar, sub);
    bar.rect = QRect(0, 0, sub->width(), height);
    // QMdiSubWindow draws its title with the application font registered for the
    // "QMdiSubWindowTitleBar" class, so the label is laid out with those metrics.
    bar.fontMetrics = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar"));
    const QRect label = sub->style()->subControlRect(QStyle::CC_TitleBar, &bar, QStyle::SC_TitleBarLabel, sub);
    TextRecorder recorder;
    {
        QPainter painter(&recorder);
        // Only a strip from the top down to eight rows below the bar's height is rendered. The
        // loop below then drops any text whose start lies outside 0 to height.
        sub->render(&painter, QPoint(), QRegion(0, 0, sub->width(), height + 8), QWidget::DrawWindowBackground);
    }
    caption->clear();
    for (const TextRecorder::Text &t : recorder.texts()) {
        // Text starting above or below the title band, and runs made only of whitespace, are not
        // part of the caption.
        if (t.at.y() < 0 || t.at.y() > height || t.text.trimmed().isEmpty())
            continue;
        // Widths are measured on the recorder, whose DPI matches the screen's, with the font the
        // run was actually drawn in.
        const int width = QFontMetrics(t.font, &recorder).horizontalAdvance(t.text);
        // Each run must lie inside the label, with two pixels of slack on either side. For
        // example, with a label from 30 to 400, a run at 28 that is 370 wide ends at 398 and
        // passes, while one at 27 fails.
        if (t.at.x() < label.left() - 2 || t.at.x() + width > label.right() + 2)
            return ::testing::AssertionFailure()
                   << "\"" << t.text.toStdString() << "\" from " << t.at.x() << " to " << t.at.x() + width
                   << " in a label from " << label.left() << " to " << label.right();
        *caption = t.text;
    }
    if (caption->isEmpty())
        return ::testing::AssertionFailure() << "no caption drawn";
    return ::testing::AssertionSuccess();
}

// The frame's title as its window shows it, checked to fit the label of a title bar as
// wide as the frame, as the style lays one out, at the font for window titles.
::testing::AssertionResult frameTitle(QWidget *frame, QString *caption)
{
    *caption = frame->windowHandle()->title();
    QStyleOptionTitleBar bar;
    bar.initFrom(frame);
    bar.text = *caption;
    bar.titleBarState = frame->windowState();
    bar.titleBarFlags = frame->windowFlags();
    bar.subControls = QStyle::SC_All;
    bar.rect = QRect(0, 0, frame->width(), frame->style()->pixelMetric(QStyle::PM_TitleBarHeight, &bar, frame));
    const int label = frame->style()->subControlRect(QStyle::CC_TitleBar, &bar, QStyle::SC_TitleBarLabel, frame).width();
    const int width = QFontMetrics(QFontDatabase::systemFont(QFontDatabase::TitleFont)).horizontalAdvance(*caption);
    if (width > label)
        return ::testing::AssertionFailure() << "\"" << caption->toStdString() << "\" is " << width
                                             << " wide for a label " << label << " wide";
    return ::testing::AssertionSuccess();
}

} // namespace

class ChildWindowsTest : public test::MainFormTest
{
protected:
    void SetUp() override
    {
        // The chooser is set after the base SetUp, so every form created by a test uses it.
        MainFormTest::SetUp();
        setFileChooser(&chooser);
    }
    void TearDown() override
    {
        // Help is quit before the base teardown, so a help window left open by a test does not
        // outlive the form. The chooser pointer is cleared last because the chooser is a fixture
        // member destroyed with the fixture.
        HelpWindow::quitHelp();
        MainFormTest::TearDown();
        setFileChooser(nullptr);
    }

    // Returns the subwindow whose widget is a TShowMeForm, or null if none is open. Callers ask
    // again after every change because closing the window deletes it.
    QMdiSubWindow *quickHelp() const
    {
        for (QMdiSubWindow *w : form->mdiArea()->subWindowList())
            if (qobject_cast<TShowMeForm *>(w->widget()))
                return w;
        return nullptr;
    }

    // An archive window on a small plain zip.
    QMdiSubWindow *openArchive()
    {
        // The zip is built once in the fixture's temporary folder and then reused. If a window for
        // that path is already open it is returned, so repeated calls never open a second window
        // for the same archive.
        const QString zip = work.path() + QStringLiteral("/a.zip");
        if (!QFile::exists(zip)) {
            const QString file = work.path() + QStringLiteral("/x.txt");
            EXPECT_TRUE(test::writeAll(file, "x"));
            EXPECT_TRUE(AddToZip(zip, file, false));
        }
        if (QMdiSubWindow *open = form->findChildForPath(zip))
            return open;
        QString text = zip;
        TArchiveForm *w = form->OpenArchiveWindow(text, false);
        // The form may finish creating its window after queued events, so those are processed
        // before the subwindow is read.
        settle();
        return w ? w->subWindow() : nullptr;
    }

    // The children side by side fill the client area exactly, with no scroll bar.
    ::testing::AssertionResult childrenFillTheArea() const
    {
        // The area is the MDI area's contents size with origin 0,0, because subwindow geometry is
        // in viewport coordinates. Each child must start at the top and be the area's full height,
        // and the widths must add up exactly. For example, in an 800 by 500 area, children 400 and
        // 400 wide pass, while 400 and 399 fail with "children 799 wide".
        QMdiArea *mdi = form->mdiArea();
        const QRect area(QPoint(0, 0), mdi->contentsRect().size());
        if (mdi->horizontalScrollBar()->isVisible() || mdi->verticalScrollBar()->isVisible())
            return ::testing::AssertionFailure() << "scroll bars shown";
        // A viewport smaller than the contents means room is still kept for scroll bars, even when
        // none is visible.
        if (mdi->viewport()->size() != area.size())
            return ::testing::AssertionFailure() << "viewport is not the whole area";
        int width = 0;
        for (QMdiSubWindow *w : mdi->subWindowList()) {
            if (w->geometry().top() != area.top() || w->height() != area.height())
                return ::testing::AssertionFailure()
                       << "child height " << w->height() << " in an area " << area.height() << " high";
            width += w->width();
        }
        if (width != area.width())
            return ::testing::AssertionFailure() << "children " << width << " wide in an area " << area.width();
        return ::testing::AssertionSuccess();
    }

    EmptyChooser chooser;
    // Holds every zip and text file the tests write; the folder is removed when the fixture is
    // destroyed.
    QTemporaryDir work;
};

// Every main-menu short-cut runs its command whatever child window is active.
TEST_F(ChildWindowsTest, EveryMainMenuShortCutWorksWithAnyChildActive)
{
    // Every leaf action with a shortcut is collected, depth first, in menu order. The expected
    // list fixes both which 17 shortcuts exist and the order in which they appear.
    createForm();
    QList<QAction *> actions;
    std::function<void(QMenu *)> collect = [&](QMenu *menu) {
        for (QAction *a : menu->actions()) {
            if (a->menu())
                collect(a->menu());
            else if (!a->shortcut().isEmpty())
                actions << a;
        }
    };
    for (QAction *top : form->menuBar()->actions())
        if (top->menu())
            collect(top->menu());
    QStringList keys;
    for (QAction *a : actions)
        keys << keyText(a->shortcut());
    EXPECT_EQ(keys, (QStringList{"Ctrl+Shift+M", "Ctrl+Shift+A", "Ctrl+Shift+T", "Ctrl+Shift+W", "Ctrl+Shift+S",
                                 "Ctrl+A", "Ctrl+T", "Ctrl+F", "Ctrl+H", "Ctrl+W", "Ctrl+S", "Ctrl+X", "F1", "Ctrl+Q",
                                 "Ctrl+N", "Ctrl+M", "Ctrl+I"}));

    // The support commands' opener takes the address and opens nothing.
    setDesktopOpenerProgram(QStringLiteral("/bin/true"));
    // Modal dialogs opened by shortcuts are rejected at once, and a quit command cannot close the
    // form, so one loop can press every key.
    Refuser refuser(form.get());

    enum Child { None, QuickHelp, Archive };
    // Each press starts from a known state. Quick help is closed unless it is wanted, every child
    // is closed for None, and the wanted child is opened and made active. Any help window that F1
    // may have opened is quit, then the form is made active again. The result is whether the form
    // became active, since only then do keys reach it.
    const auto arrange = [&](Child child) {
        if (child != QuickHelp && quickHelp())
            quickHelp()->close();
        if (child == None) {
            for (QMdiSubWindow *w : form->mdiArea()->subWindowList())
                w->close();
        } else if (child == QuickHelp) {
            if (!quickHelp())
                form->HelpShowMe();
            form->mdiArea()->setActiveSubWindow(quickHelp());
        } else {
            form->mdiArea()->setActiveSubWindow(openArchive());
        }
        settle();
        HelpWindow::quitHelp();
        form->activateWindow();
        QApplication::setActiveWindow(form.get());
        return QTest::qWaitForWindowActive(form.get());
    };
    // 17 shortcuts in 3 states make 51 presses. The state is rebuilt before every press because
    // the previous command may have closed, opened or changed a child.
    for (Child child : {None, QuickHelp, Archive}) {
        const char *state = child == None ? "no child" : child == QuickHelp ? "quick help active" : "archive active";
        for (QAction *a : actions) {
            ASSERT_TRUE(arrange(child)) << state;
            if (child != None) {
                ASSERT_NE(form->mdiArea()->activeSubWindow(), nullptr) << state;
            }
            QSignalSpy ran(a, &QAction::triggered);
            // The key goes to the focused widget, as a real key press would, falling back to the
            // form when nothing has focus.
            QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
            // Only the first key combination is sent; every shortcut in the expected list is a
            // single combination.
            const QKeyCombination key = a->shortcut()[0];
            QTest::keyClick(target, key.key(), key.keyboardModifiers());
            settle();
            // triggered must fire exactly once for each press.
            EXPECT_EQ(ran.size(), 1) << keyText(a->shortcut()).toStdString() << " with " << state;
        }
    }

    // Ctrl+F4 closes the active child, and only that.
    for (Child child : {QuickHelp, Archive}) {
        ASSERT_TRUE(arrange(child));
        // QPointer turns null only when the subwindow object is destroyed, so a child that was
        // merely hidden would fail the check.
        QPointer<QMdiSubWindow> active = form->mdiArea()->activeSubWindow();
        ASSERT_FALSE(active.isNull());
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
        QTest::keyClick(target, Qt::Key_F4, Qt::ControlModifier);
        settle();
        EXPECT_TRUE(active.isNull()) << (child == QuickHelp ? "quick help" : "archive");
    }
    // The opener program is reset, so the /bin/true setting set above does not reach later tests.
    setDesktopOpenerProgram(QString());
}

// After every change of the client area the children fill it again, with no scroll bar
// and no gap, without a second Tile.
TEST_F(ChildWindowsTest, ChildrenFillTheClientAreaAfterEveryBarChange)
{
    // The test starts with two children, quick help and one archive. The changes then run in order
    // without resetting, so each starts from the bar layout the previous one left.
    createForm();
    form->HelpShowMe();
    ASSERT_NE(openArchive(), nullptr);
    settle();
    EXPECT_TRUE(eventually([&] { return childrenFillTheArea(); }));

    const struct
    {
        const char *change;
        std::function<void()> run;
    } changes[] = {
        {"tool bar left", [&] { form->ToolBarLeft(); }},
        {"tool bar bottom", [&] { form->ToolBarBottom(); }},
        {"tool bar right", [&] { form->ToolBarRight(); }},
        {"short-cut bar shown", [&] { form->ToolBarHide(); }},
        {"short-cut bar right", [&] { form->ShortCutBarRight(); }},
        {"short-cut group", [&] { form->outLookGroups()->setCurrentIndex(3); }},
        {"tool bar shown", [&] { form->ShortCutBarHide(); }},
        {"tool bar top", [&] { form->ToolBarTop(); }},
        {"status letters off", [&] { form->StatusBarMessageOnly(); }},
        {"frame resized", [&] { form->resize(900, 640); }},
        {"settings OK moving the bar",
         [&] {
             // The handler is registered for the next modal TSettingsWizard. It clicks the third
             // button found under the dialog's "ToolBar" widget and then OK. FileSettings runs
             // afterwards, so the handler is waiting when the dialog opens.
             test::whenModal<TSettingsWizard>([](TSettingsWizard *d) {
                 d->findChild<QWidget *>(QStringLiteral("ToolBar"))
                     ->findChildren<QAbstractButton *>()
                     .at(2)
                     ->click();
                 d->findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
             });
             form->FileSettings();
         }},
        {"settings wizard finish",
         [&] {
             // The setup wizard is accepted as soon as it appears, as if finished.
             test::whenModal<TSetupWizard>([](TSetupWizard *w) { w->accept(); });
             form->FileSettingsWizard();
         }},
    };
    for (const auto &c : changes) {
        c.run();
        // Checked through eventually because the children may be laid out again only after queued
        // resize events.
        EXPECT_TRUE(eventually([&] { return childrenFillTheArea(); })) << c.change;
    }

    // Children pushed out of the area: one Tile fills it again.
    for (QMdiSubWindow *w : form->mdiArea()->subWindowList())
        w->setGeometry(w->x() + 300, w->y() + 200, w->width() + 400, w->height() + 300);
    settle();
    form->WindowTile();
    EXPECT_TRUE(eventually([&] { return childrenFillTheArea(); }));
}

// Four archives a to d are opened, and the second and fourth are minimised. After every change,
// the open ones must tile the full width at the top, and the icons must sit whole along the bottom
// edge, uncovered and apart.
TEST_F(ChildWindowsTest, MinimisedChildrenStayInViewAfterEveryLayout)
{
    createForm();
    form->resize(1000, 700);
    QList<QMdiSubWindow *> children;
    for (const char *name : {"a", "b", "c", "d"}) {
        const QString zip = work.path() + QStringLiteral("/%1.zip").arg(QLatin1String(name));
        const QString file = work.path() + QStringLiteral("/%1.txt").arg(QLatin1String(name));
        ASSERT_TRUE(test::writeAll(file, "x"));
        ASSERT_TRUE(AddToZip(zip, file, false));
        QString text = zip;
        TArchiveForm *w = form->OpenArchiveWindow(text, false);
        settle();
        ASSERT_TRUE(w && w->subWindow());
        children << w->subWindow();
    }
    // Minimising the second and fourth leaves an open child before each icon in the subwindow
    // list.
    children[1]->showMinimized();
    children[3]->showMinimized();
    settle();
    QMdiArea *mdi = form->mdiArea();
    // Every icon whole inside the area and uncovered; the open children side by side
    // above the icons and as wide as the area.
    const auto iconsInView = [&]() -> ::testing::AssertionResult {
        // Same viewport-coordinate area as in childrenFillTheArea.
        const QRect area(QPoint(0, 0), mdi->contentsRect().size());
        int width = 0;
        for (QMdiSubWindow *open : {children[0], children[2]}) {
            if (open->isMinimized())
                return ::testing::AssertionFailure() << "an open child is minimised";
            width += open->width();
            if (open->y() != 0)
                return ::testing::AssertionFailure() << "an open child starts at " << open->y();
        }
        if (width != area.width())
            return ::testing::AssertionFailure() << "open children " << width << " wide in " << area.width();
        for (QMdiSubWindow *icon : {children[1], children[3]}) {
            if (!icon->isMinimized() || !area.contains(icon->geometry()))
                return ::testing::AssertionFailure() << "icon at " << icon->x() << "," << icon->y() << " "
                                                     << icon->width() << "x" << icon->height() << " outside "
                                                     << area.width() << "x" << area.height();
            // bottom() equality pins each icon's lowest row to the area's lowest row.
            if (icon->geometry().bottom() != area.bottom())
                return ::testing::AssertionFailure() << "icon not along the bottom edge";
            for (QMdiSubWindow *open : {children[0], children[2]})
                if (open->geometry().intersects(icon->geometry()))
                    return ::testing::AssertionFailure() << "an open child covers an icon";
        }
        if (children[1]->geometry().intersects(children[3]->geometry()))
            return ::testing::AssertionFailure() << "two icons overlap";
        return ::testing::AssertionSuccess();
    };
    const struct
    {
        const char *change;
        std::function<void()> run;
    } changes[] = {
        {"minimised", [] {}},
        {"tile", [&] { form->WindowTile(); }},
        {"tool bar left", [&] { form->ToolBarLeft(); }},
        {"short-cut bar shown", [&] { form->ToolBarHide(); }},
        {"frame resized", [&] { form->resize(800, 560); }},
        {"cascade then tile",
         [&] {
             form->WindowCascade();
             form->WindowTile();
         }},
        {"icons scattered, then arranged",
         [&] {
             // One icon is placed over the open children and the other far outside the area.
             // WindowArrangeIcons must bring both back into view.
             children[1]->move(0, 0);
             children[3]->move(1500, 1500);
             form->WindowArrangeIcons();
         }},
    };
    for (const auto &c : changes) {
        c.run();
        EXPECT_TRUE(eventually([&] { return iconsInView(); })) << c.change;
    }
    // One brought back takes its place among the tiled ones again.
    children[1]->showNormal();
    EXPECT_TRUE(eventually([&] {
        return children[0]->width() + children[1]->width() + children[2]->width() == mdi->contentsRect().width()
               && children[1]->y() == 0;
    }));
    // Minimised again so the cascade check below runs with two icons.
    children[1]->showMinimized();
    // Cascaded windows leave the icons uncovered too.
    form->WindowCascade();
    settle();
    // Only overlap with the open children is checked after the cascade, not the tiled layout.
    for (QMdiSubWindow *icon : {children[1], children[3]})
        for (QMdiSubWindow *open : {children[0], children[2]})
            EXPECT_FALSE(open->geometry().intersects(icon->geometry()));
}

TEST_F(ChildWindowsTest, CascadeGivesEveryChildAUsableSize)
{
    // Quick help and an archive are cascaded. Each must be at least two thirds of the area in each
    // direction, lie wholly inside it, and have its own top-left corner. For example, in a 900 by
    // 600 area the minimum is 600 by 400.
    createForm();
    form->HelpShowMe();
    ASSERT_NE(openArchive(), nullptr);
    settle();
    form->WindowCascade();
    const QSize area = form->mdiArea()->contentsRect().size();
    QList<QPoint> corners;
    for (QMdiSubWindow *w : form->mdiArea()->subWindowList()) {
        EXPECT_GE(w->width(), area.width() * 2 / 3) << w->windowTitle().toStdString();
        EXPECT_GE(w->height(), area.height() * 2 / 3) << w->windowTitle().toStdString();
        EXPECT_TRUE(QRect(QPoint(0, 0), area).contains(w->geometry())) << w->windowTitle().toStdString();
        EXPECT_FALSE(corners.contains(w->pos()));
        corners << w->pos();
    }
    // A bar change keeps the cascade, at the new size.
    form->ToolBarLeft();
    EXPECT_TRUE(eventually([&] {
        const QRect area(QPoint(0, 0), form->mdiArea()->contentsRect().size());
        for (QMdiSubWindow *w : form->mdiArea()->subWindowList())
            if (w->height() < area.height() * 2 / 3 || !area.contains(w->geometry()))
                return false;
        return true;
    }));
}

// Whatever the frame's size and the child's state, the caption drawn in the title keeps
// the archive's file name whole; a maximised child's caption is in the frame's title.
TEST_F(ChildWindowsTest, CaptionsKeepTheFileNameInEveryState)
{
    // One archive sits deep in long folder names and the other directly in the work folder. Both
    // zips hold the same small text file.
    createForm();
    const QString longFolder = work.path()
        + QStringLiteral("/a_rather_long_directory_name_for_testing/another_deeply_nested_folder_level");
    ASSERT_TRUE(QDir().mkpath(longFolder));
    const struct
    {
        QString path;
        QString name;
    } archives[] = {
        {longFolder + QStringLiteral("/my_important_archive_name.zip"), QStringLiteral("my_important_archive_name.zip")},
        {work.path() + QStringLiteral("/short.zip"), QStringLiteral("short.zip")},
    };
    QList<QMdiSubWindow *> children;
    for (const auto &a : archives) {
        const QString file = work.path() + QStringLiteral("/x.txt");
        ASSERT_TRUE(test::writeAll(file, "x"));
        ASSERT_TRUE(AddToZip(a.path, file, false));
        QString text = a.path;
        TArchiveForm *w = form->OpenArchiveWindow(text, false);
        settle();
        ASSERT_TRUE(w && w->subWindow());
        children << w->subWindow();
    }
    enum State { Normal, Tiled, Cascaded, Iconified, Maximised };
    const char *stateNames[] = {"normal", "tiled", "cascaded", "iconified", "maximised"};
    // Every child is first brought back to normal, so each state starts from the same place.
    // Normal tiles and then gives both children an explicit 641 by 311 size. Maximised does
    // nothing here, because each child is maximised in turn inside the loop.
    const auto arrange = [&](State state) {
        for (QMdiSubWindow *w : children)
            w->showNormal();
        settle();
        switch (state) {
        case Normal:
            form->WindowTile();
            settle();
            for (QMdiSubWindow *w : children)
                w->resize(641, 311);
            break;
        case Tiled:
            form->WindowTile();
            break;
        case Cascaded:
            form->WindowCascade();
            break;
        case Iconified:
            for (QMdiSubWindow *w : children)
                w->showMinimized();
            break;
        case Maximised:
            break;
        }
        settle();
    };
    // 3 frame sizes, 5 states and 2 children give 30 caption checks.
    for (const QSize frame : {QSize(640, 480), QSize(1024, 768), QSize(1280, 1024)}) {
        form->showNormal();
        form->resize(frame);
        // The window system may apply the size later, so the test waits for it before arranging
        // the children.
        ASSERT_TRUE(eventually([&] { return form->size() == frame; }));
        for (State state : {Normal, Tiled, Cascaded, Iconified, Maximised}) {
            arrange(state);
            for (int i = 0; i < 2; ++i) {
                const std::string where = std::to_string(frame.width()) + "x" + std::to_string(frame.height()) + " "
                    + stateNames[state] + " " + archives[i].name.toStdString();
                QMdiSubWindow *sub = children[i];
                QString caption;
                // A maximised child has no title bar of its own; its caption is checked in the
                // frame's native title instead.
                if (state == Maximised) {
                    sub->showMaximized();
                    settle();
                    ASSERT_TRUE(frameTitle(form.get(), &caption)) << where;
                } else {
                    ASSERT_TRUE(drawnCaption(sub, &caption)) << where;
                }
                EXPECT_TRUE(caption.contains(archives[i].name)) << where << ": " << caption.toStdString();
                // The child's own title must stay the full path; only the drawn or frame caption
                // is required to keep just the file name whole.
                EXPECT_EQ(sub->windowTitle(), archives[i].path) << where;
            }
        }
    }
    // Made narrower while a child is maximised, the frame fits its title again.
    children[0]->showMaximized();
    settle();
    // The frame is shrunk from 1280 by 1024 while a child is maximised, so the title must fit a
    // narrower label.
    form->resize(640, 480);
    settle();
    QString caption;
    EXPECT_TRUE(frameTitle(form.get(), &caption));
    EXPECT_TRUE(caption.contains(archives[0].name)) << caption.toStdString();
    // Back from maximised, the frame's own title.
    for (QMdiSubWindow *w : children)
        w->showNormal();
    settle();
    // Once no child is maximised, both the widget's title and the native window's title fall back
    // to the frame's own fixed title.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Kryzel"));
    EXPECT_EQ(form->windowHandle()->title(), QStringLiteral("Kryzel"));
}

// Help asked from a modal dialog takes the mouse and closes while the dialog stays.
TEST_F(ChildWindowsTest, HelpFromAModalDialogTakesInputWhileTheDialogRuns)
{
    createForm();
    // exec() makes the dialog modal, so a parentless window shown while it runs is blocked. That
    // window is the control case for the input checks.
    QDialog dialog(form.get());
    dialog.resize(300, 200);
    QWidget blocked(nullptr, Qt::Window);   // any other window: the dialog blocks it
    blocked.resize(100, 100);
    // Counts mouse presses and returns false, so every event still reaches its target.
    struct Presses : QObject
    {
        int count = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::MouseButtonPress)
                ++count;
            return false;
        }
    } onHelp, onBlocked;
    bool helpShown = false, helpClosed = false, dialogStayed = false;
    // The zero timer fires only once exec() is running its loop, so every step inside happens
    // while the dialog is modal.
    QTimer::singleShot(0, &dialog, [&] {
        blocked.show();
        // The help context number is passed through as is.
        HelpWindow::showHelp(1000000848);
        HelpWindow *help = HelpWindow::current();
        if (!help)
            return dialog.reject();
        helpShown = help->isVisible();
        // The press goes to the control under the mouse.
        QWidget *under = help->childAt(QPoint(20, 20));
        (under ? under : help)->installEventFilter(&onHelp);
        blocked.installEventFilter(&onBlocked);
        QTest::mouseClick(help->windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseClick(blocked.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
        help->close();
        settle();
        helpClosed = HelpWindow::current() == nullptr;
        dialogStayed = dialog.isVisible() && QApplication::activeModalWidget() == &dialog;
        dialog.reject();
    });
    dialog.exec();
    EXPECT_TRUE(helpShown);
    EXPECT_GE(onHelp.count, 1);
    // Zero presses on the blocked window show that modal blocking is active, so the press counted
    // on help means help is exempt from blocking, not that nothing is blocked.
    EXPECT_EQ(onBlocked.count, 0);   // the check sees blocking where there is some
    EXPECT_TRUE(helpClosed);
    EXPECT_TRUE(dialogStayed);
}

// Help left open when its dialog closes stays open, on its own.
TEST_F(ChildWindowsTest, HelpOutlivesTheDialogItCameFrom)
{
    // Help is opened from inside a running dialog, and then the dialog is rejected and destroyed
    // at the end of its scope.
    createForm();
    {
        QDialog dialog(form.get());
        QTimer::singleShot(0, &dialog, [&] {
            HelpWindow::showHelp(0);
            dialog.reject();
        });
        dialog.exec();
    }
    settle();
    ASSERT_NE(HelpWindow::current(), nullptr);
    EXPECT_TRUE(HelpWindow::current()->isVisible());
    // A help window without a parent is not deleted with the dialog, as a Qt child would be.
    EXPECT_EQ(HelpWindow::current()->parentWidget(), nullptr);
}

TEST_F(ChildWindowsTest, RestoringComesBackMaximisedWhenItWentMaximised)
{
    // The tray option is set both in the settings text the form starts from and in the live
    // settings object.
    createForm("Tray=1\n");
    settings().Tray = true;
    ASSERT_NE(openArchive(), nullptr);
    // Each pass records the size and state, minimises, restores through the tray command, and then
    // expects the same state, the same size and children that still fill the area.
    for (bool maximised : {true, false}) {
        if (maximised)
            form->showMaximized();
        else
            form->showNormal();
        ASSERT_EQ(eventually([&] { return form->isMaximized() == maximised; }), true);
        settle();
        const QSize before = form->size();
        // The minimised flag is added to the current state, keeping the maximised bit, so a
        // restore has the earlier state to return to.
        form->setWindowState(form->windowState() | Qt::WindowMinimized);
        ASSERT_TRUE(eventually([&] { return form->isMinimized(); }));
        settle();
        form->TrayRestore();
        EXPECT_TRUE(eventually([&] { return form->isMaximized() == maximised; })) << maximised;
        EXPECT_TRUE(eventually([&] { return form->size() == before; })) << maximised;
        EXPECT_TRUE(eventually([&] { return childrenFillTheArea(); })) << maximised;
    }
}

// Each top menu is found by object name and hovered with a synthetic mouse move to the centre of
// its title. Its hint must then appear in the message panel.
TEST_F(ChildWindowsTest, TopMenusShowTheirHintsInTheStatusBar)
{
    createForm();
    const struct
    {
        const char *menu;
        const char *hint;
    } menus[] = {
        {"File1", "File operations..."},
        {"View1", "View Tool Bar or Short Cut Bar..."},
        {"Window1", "Window operations..."},
        {"Help1", "Help operations..."},
    };
    QMenuBar *bar = form->menuBar();
    for (const auto &m : menus) {
        auto *menu = form->findChild<QMenu *>(QString::fromLatin1(m.menu));
        ASSERT_NE(menu, nullptr) << m.menu;
        // The mouse comes to rest on the menu's title.
        const QPoint at = bar->actionGeometry(menu->menuAction()).center();
        QMouseEvent move(QEvent::MouseMove, at, bar->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        // The move must make that menu the bar's active action; otherwise the hint check would
        // test nothing.
        ASSERT_EQ(bar->activeAction(), menu->menuAction()) << m.menu;
        EXPECT_TRUE(eventually([&] { return form->messagePanelText() == QString::fromLatin1(m.hint); }))
            << m.menu << " shows " << form->messagePanelText().toStdString();
        // The mouse is moved to two pixels inside the bar's right end before the next menu is
        // hovered.
        const QPoint away(bar->width() - 2, bar->height() / 2);
        QMouseEvent leave(QEvent::MouseMove, away, bar->mapToGlobal(away), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &leave);
    }
}

// fitInside keeps a rectangle's size and moves it inside the area, cutting it down only when it is
// larger. For example, x 1000 plus width 400 is 1400, past 1280, so x becomes 880. y 900 plus 300
// is 1200, past 992, so y becomes 692.
TEST(ScreenPlacementTest, FitInsideMovesAndCutsToTheArea)
{
    const QRect area(0, 0, 1280, 992);   // a 1024-high screen less a 32-pixel panel
    const struct
    {
        QRect rect, fitted;
    } cases[] = {
        {{100, 100, 400, 300}, {100, 100, 400, 300}},
        {{1000, 900, 400, 300}, {880, 692, 400, 300}},   // past the right and the panel
        {{-50, -20, 400, 300}, {0, 0, 400, 300}},
        {{900, 1026, 200, 40}, {900, 952, 200, 40}},     // a balloon below the screen
        {{10, 10, 2000, 1200}, {0, 0, 1280, 992}},       // too big: cut down
    };
    for (const auto &c : cases)
        EXPECT_EQ(fitInside(c.rect, area), c.fitted) << c.rect.x() << "," << c.rect.y();
}

// A balloon for a control at the very bottom of the screen (a tray icon on a panel) stands
// above the spot, inside the usable area, and has the balloon's own shape.
TEST_F(ChildWindowsTest, BalloonsStayInsideTheUsableAreaAndHaveTheirShape)
{
    // Balloon hints are turned on both in the starting settings and in the window policy. A
    // tooltip event is sent to the speed bar's help button at four screen points: the centre, near
    // the usable area's bottom-right, below the whole screen, and the top-left corner.
    createForm("Hints=1\n");
    WindowPolicy::instance().setBalloonHints(true);
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    QWidget *control = form->speedBar()->findChild<QWidget *>(QStringLiteral("HelpButton"));
    ASSERT_NE(control, nullptr);
    for (const QPoint &spot : {QPoint(area.center()), QPoint(area.right() - 5, area.bottom() - 2),
                               QPoint(area.right() - 5, screen->geometry().bottom() + 2), QPoint(area.left(), area.top())}) {
        // The event carries the spot both in the control's coordinates and globally, as a real
        // tooltip request would.
        QHelpEvent help(QEvent::ToolTip, control->mapFromGlobal(spot), spot);
        QApplication::sendEvent(control, &help);
        BalloonHint *balloon = WindowPolicy::instance().visibleBalloon();
        ASSERT_NE(balloon, nullptr);
        // The whole balloon, tail included, must lie inside the available geometry, even for the
        // spot below the screen's bottom edge.
        EXPECT_TRUE(area.contains(balloon->geometry()))
            << spot.x() << "," << spot.y() << " gives " << balloon->y() << "+" << balloon->height();
        EXPECT_FALSE(balloon->mask().isEmpty());
        // The corners beside the rounded box are no part of the window.
        EXPECT_FALSE(balloon->mask().contains(QPoint(0, balloon->pointsUp() ? balloon->height() - 1 : 0)));
        EXPECT_TRUE(balloon->mask().contains(QPoint(balloon->width() / 2, balloon->height() / 2)));
    }
}

// What a new user reads at the default font: the archive list's captions alone and tiled
// beside quick help, the archive's properties with a key, the about box and its caption.
TEST_F(ChildWindowsTest, ArchiveListPropertiesAndAboutShowTheirTextsWhole)
{
    // The local form is the archive window's widget and shadows the fixture's main form, which is
    // reached through this->form. An empty string from clippedControls is expected at each step.
    createForm();
    QMdiSubWindow *archive = openArchive();
    ASSERT_NE(archive, nullptr);
    auto *form = qobject_cast<TArchiveForm *>(archive->widget());
    ASSERT_NE(form, nullptr);
    settle();
    EXPECT_EQ(test::clippedControls(form), "") << "alone";
    // With quick help opened beside it, the archive window is narrower. Its controls are checked
    // again once the children fill the area.
    this->form->HelpShowMe();
    EXPECT_TRUE(eventually([&] { return childrenFillTheArea(); }));
    EXPECT_EQ(test::clippedControls(form), "") << "beside quick help";

    // The properties window is built for a path that never exists on disk. Its key-size text must
    // mention 40 bits for these arguments.
    TPropertiesForm properties(form, QStringLiteral("/home/somebody/Documents/Accounts 2026.kzd"),
                               form->WorkingPath(), true, 5);
    properties.show();
    settle();
    EXPECT_EQ(test::clippedControls(&properties), "");
    EXPECT_TRUE(properties.keySizeText().contains(QStringLiteral("40 bits")));

    TAboutForm about(this->form.get());
    about.show();
    settle();
    EXPECT_EQ(test::clippedControls(&about), "");
}

