// Dialog borders as the window manager reads them, on a real X display.

#include "widgets/ExceptionWindow.h"
#include "widgets/MessageWindow.h"
#include "shell/SignOnWindow.h"
#include "widgets/WindowPolicy.h"
#include "tests/support/TestRun.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtGui/qguiapplication_platform.h>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace kryzel;

namespace {

// Bit values of the window manager's Motif hints. HintDecorations tests the flags word, the
// Function values test the functions word and the Decor values test the decorations word. Some
// values repeat across words, as DecorBorder and HintDecorations are both 2, so each value must be
// masked only against its own word.
enum : std::uint32_t {
    HintDecorations = 2,
    FunctionMinimise = 8, FunctionMaximise = 16, FunctionClose = 32,
    DecorBorder = 2, DecorTitle = 8, DecorMenu = 16, DecorMinimise = 32, DecorMaximise = 64,
};

// flags, functions, decorations of the window's _MOTIF_WM_HINTS; empty when unset.
std::vector<std::uint32_t> motifHints(QWidget *window)
{
    // Without the X11 native interface there is no connection to ask, and the empty result tells
    // callers there are no hints.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return {};
    xcb_connection_t *c = x11->connection();
    static const char name[] = "_MOTIF_WM_HINTS";
    // With only_if_exists set to 0 the atom is created on the server if it is absent; sizeof name
    // - 1 leaves out the terminating zero. The reply is allocated by xcb and freed through
    // std::free.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr), &std::free);
    if (!atom)
        return {};
    // Asks for at most five 32-bit units from offset 0, of the property's own type; only the first
    // three are read.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, xcb_window_t(window->winId()), atom->atom, atom->atom, 0, 5),
                               nullptr),
        &std::free);
    // The value length is in bytes, so fewer than 12 bytes means fewer than three 32-bit words,
    // and the hints then count as unset.
    if (!reply || xcb_get_property_value_length(reply.get()) < 12)
        return {};
    const auto *v = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
    return {v[0], v[1], v[2]};
}

bool onX11()
{
    // Decides by the platform plugin's name, so a run on the offscreen plugin skips both tests.
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

TEST(DialogBorderX11, EveryDialogHasTitleAndBorderButNeitherMinimiseNorMaximise)
{
    if (!onX11())
        GTEST_SKIP() << "needs an X display";
    // The policy is fetched before any window is made; the returned reference is not used.
    WindowPolicy::instance();
    QWidget main;
    main.show();
    // The message window and the exception window are the two cases that must have no close box.
    TMessageForm message(&main, 1127, 1128, 1129);
    TExceptionForm exception(nullptr, QStringLiteral("MainWindow"), 1, QStringLiteral("reason"));
    QMessageBox box(QMessageBox::Question, QStringLiteral("Kryzel"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No, &main);
    QDialog dialog(&main);
    const struct
    {
        const char *label;
        QDialog *window;
        bool closeBox;
    } cases[] = {
        {"message window", &message, false},
        {"exception window", &exception, false},
        {"message box", &box, true},
        {"dialog", &dialog, true},
    };
    // Each window is shown so that it has a native window carrying the property, then checked,
    // then hidden before the next one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        c.window->show();
        const std::vector<std::uint32_t> hints = motifHints(c.window);
        ASSERT_EQ(hints.size(), 3u);
        // The decorations are spelled out, so the window manager adds no buttons of its own.
        EXPECT_TRUE(hints[0] & HintDecorations);
        EXPECT_TRUE(hints[2] & DecorTitle);
        EXPECT_FALSE(hints[1] & (FunctionMinimise | FunctionMaximise));
        EXPECT_FALSE(hints[2] & (DecorMinimise | DecorMaximise));
        // The close function and the window-menu decoration both follow closeBox: they are present
        // on the plain box and dialog, and absent on the two program windows.
        EXPECT_EQ(bool(hints[1] & FunctionClose), c.closeBox);
        EXPECT_EQ(bool(hints[2] & DecorMenu), c.closeBox);
        c.window->hide();
    }
}

TEST(DialogBorderX11, TheSplashStaysWithoutBorderAndCaption)
{
    if (!onX11())
        GTEST_SKIP() << "needs an X display";
    WindowPolicy::instance();
    QWidget main;
    main.show();
    TSignOnForm splash(&main);
    splash.show();
    // The Qt flag alone is not enough; the hints the window manager reads must carry none of the
    // decoration bits.
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    const std::vector<std::uint32_t> hints = motifHints(&splash);
    ASSERT_EQ(hints.size(), 3u);
    EXPECT_FALSE(hints[2] & (DecorBorder | DecorTitle | DecorMenu | DecorMinimise | DecorMaximise));
    splash.hide();
}

int main(int argc, char **argv)
{
    // The platform has to be chosen before QApplication is built; with no DISPLAY the offscreen
    // plugin lets the run start, and every test then skips.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    else
        qputenv("QT_QPA_PLATFORM", "xcb");
    // The temporary home lives until main returns, so it outlasts every test.
    QTemporaryDir home;
    kryzel::test::useHomeIn(home.path());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return kryzel::test::runAllTests();
}
