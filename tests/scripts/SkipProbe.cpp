#include <gtest/gtest.h>

#include <cstdlib>

// One case that skips when asked to: the suite's own checks run this program to see that a
// skip fails the run.
TEST(SkipProbe, SkipsWhenAsked)
{
    if (std::getenv("KRYZEL_PROBE_SKIP"))
        GTEST_SKIP() << "asked to skip";
}
