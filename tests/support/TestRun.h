#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kryzel::test {

// What ctest takes for a skipped test (SKIP_RETURN_CODE).
constexpr int SkippedExitCode = 77;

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
