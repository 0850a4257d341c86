// The application object itself: an exception that escapes a handler is shown in the
// standard exception box and the program goes on. Has its own main, since the
// application object under test must be the only one.
#include "shell/KryzelApplication.h"
#include "tests/support/TestRun.h"
#include "tests/support/TestSupport.h"

#include <QEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>
#include <stdexcept>

using namespace kryzel;

namespace {

class Thrower : public QObject
{
public:
    int handled = 0;
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User) {
            ++handled;
            throw std::runtime_error("Handler failed");
        }
        return QObject::event(e);
    }
};

} // namespace

TEST(KryzelApplication, AnEscapedExceptionIsShownAndTheLoopGoesOn)
{
    test::EventLogCapture log;
    qputenv("KRYZEL_BOX_ANSWER", "default");
    Thrower thrower;
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    bool loopRan = false;
    QTimer::singleShot(0, [&] {
        loopRan = true;
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    qunsetenv("KRYZEL_BOX_ANSWER");
    EXPECT_TRUE(loopRan);
    EXPECT_EQ(thrower.handled, 2);
    EXPECT_EQ(log.events("exception-box"), QStringList({"Handler failed.", "Handler failed."}));
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    kryzel::test::useHomeIn(home.path());
    KryzelApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return kryzel::test::runAllTests();
}
