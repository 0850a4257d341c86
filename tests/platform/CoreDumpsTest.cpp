/*
 * Checks in a forked child that disableCoreDumps reports success, sets both core size limits to
 * zero and clears the dumpable flag. The child's exit code carries the combined result back to the
 * parent.
 */
#include "platform/CoreDumps.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kryzel;

// In a child process: the test runner itself stays dumpable (the leak checker needs it).
TEST(CoreDumps, OffAndNotDumpableAfterTheCall)
{
    struct rlimit before;
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &before), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child ends with _exit, so the copied test runner's exit handlers do not run a second
    // time.
    if (child == 0) {
        const bool done = disableCoreDumps();
        struct rlimit after;
        const bool noCore = ::getrlimit(RLIMIT_CORE, &after) == 0 && after.rlim_cur == 0 && after.rlim_max == 0;
        const bool notDumpable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
        ::_exit(done && noCore && notDumpable ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal fails here, before its exit code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
