#include "tests/support/TestRun.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QtMessageHandler gPrevious = nullptr;

// The offscreen platform warns about window features it lacks; that is not news.
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    if (gPrevious)
        gPrevious(type, context, message);
}

} // namespace

int main(int argc, char **argv)
{
    gPrevious = qInstallMessageHandler(quietHandler);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing a test does may reach the real home: file association, settings, runtime,
    // Qt's own settings (the file choosers' history).
    QTemporaryDir sandbox;
    kryzel::test::useHomeIn(sandbox.path());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(sandbox.path()));
    qputenv("KRYZEL_HOME", QFile::encodeName(sandbox.path() + QStringLiteral("/home")));
    // The private temporary folder too: start-up and exit clean-ups sweep it.
    QDir().mkpath(sandbox.path() + QStringLiteral("/tmp"));
    qputenv("TMPDIR", QFile::encodeName(sandbox.path() + QStringLiteral("/tmp")));
    // The start-up splash closes at once unless a test asks otherwise.
    qputenv("KRYZEL_SPLASH_MS", "0");
    QFile::setPermissions(sandbox.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return kryzel::test::runAllTests();
}
