/*
 * Turns off core files and the dumpable flag, attempting both even when the first fails.
 */
#include "platform/CoreDumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace kryzel {

bool disableCoreDumps()
{
    const struct rlimit none = {0, 0};
    const bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
    const bool hidden = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return limited && hidden;
}

} // namespace kryzel
