#include "tests/support/TestRun.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Nothing a test does (nor a program it starts) may reach the user's own home.
    QTemporaryDir home;
    kryzel::test::useHomeIn(home.path());
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return kryzel::test::runAllTests();
}
