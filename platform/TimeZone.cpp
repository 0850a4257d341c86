/*
 * Sets TZ to the system zone file when it is unset, then calls tzset.
 */
#include "platform/TimeZone.h"

#include <cstdlib>
#include <ctime>

namespace kryzel {

void settleTimeZone()
{
    if (!std::getenv("TZ")) {
        ::setenv("TZ", ":/etc/localtime", 0);
        ::tzset();
    }
}

} // namespace kryzel
