#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kryzel::test {

// What ctest takes for a skipped test (SKIP_RETURN_CODE).
constexpr int SkippedExitCode = 77;

// Points HOME and the XDG folders of settings, caches and data into `folder`, so that
// nothing a test does (Qt's file choosers' history, the sound server's client) reaches the
// user's own home.
inline void useHomeIn(const QString &folder)
{
    const QString user = folder + QStringLiteral("/user");
    QDir().mkpath(user);
    qputenv("HOME", QFile::encodeName(user));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(user + QStringLiteral("/.config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(user + QStringLiteral("/.cache")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder + QStringLiteral("/data")));
}

// Runs every test; a test that skipped or is disabled fails the run, unless
// KRYZEL_ALLOW_SKIPS=1 allows it on a developer's machine: such a run ends with
// SkippedExitCode.
inline int runAllTests()
{
    const int result = RUN_ALL_TESTS();
    const ::testing::UnitTest &unit = *::testing::UnitTest::GetInstance();
    const int notRun = unit.skipped_test_count() + unit.disabled_test_count();
    if (result != 0 || notRun == 0)
        return result;
    const char *allow = std::getenv("KRYZEL_ALLOW_SKIPS");
    if (allow && std::strcmp(allow, "1") == 0) {
        std::fprintf(stderr, "%d tests did not run (allowed by KRYZEL_ALLOW_SKIPS=1)\n", notRun);
        return SkippedExitCode;
    }
    std::fprintf(stderr,
                 "%d tests did not run, which fails the run (KRYZEL_ALLOW_SKIPS=1 allows it on a developer's "
                 "machine)\n",
                 notRun);
    return 1;
}

} // namespace kryzel::test
