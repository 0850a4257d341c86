#include "platform/TimeZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sys/wait.h>
#include <unistd.h>

using namespace kryzel;

namespace {

// Runs the check in a child process, whose environment the test runner does not share.
int inChild(bool (*check)())
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(check() ? 0 : 1);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

bool sameLocalTimes(const struct tm &a, const struct tm &b)
{
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour
        && a.tm_min == b.tm_min && a.tm_isdst == b.tm_isdst;
}

} // namespace

// Without TZ the zone is named as the system's own file: local times stay the same (and
// a conversion no longer looks at the file again). A TZ that is set is left alone.
TEST(TimeZone, NamedOnceWhenUnsetAndLeftAloneWhenSet)
{
    EXPECT_EQ(inChild([] {
                  ::unsetenv("TZ");
                  ::tzset();
                  bool same = true;
                  for (const std::time_t t : {std::time_t(0), std::time_t(1120000000), std::time_t(1700000000)}) {
                      struct tm before {};
                      struct tm after {};
                      ::localtime_r(&t, &before);
                      settleTimeZone();
                      ::localtime_r(&t, &after);
                      same = same && sameLocalTimes(before, after);
                  }
                  const char *tz = std::getenv("TZ");
                  return same && tz && std::strcmp(tz, ":/etc/localtime") == 0;
              }),
              0);
    EXPECT_EQ(inChild([] {
                  ::setenv("TZ", "UTC0", 1);
                  settleTimeZone();
                  const char *tz = std::getenv("TZ");
                  return tz && std::strcmp(tz, "UTC0") == 0;
              }),
              0);
}
