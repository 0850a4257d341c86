/*
 * Stores the process-wide busy host pointer without taking ownership of it.
 */
#include "widgets/BusyHost.h"

namespace kryzel {

namespace {
BusyHost *g_host = nullptr;
}

BusyHost *busyHost()
{
    return g_host;
}

void setBusyHost(BusyHost *host)
{
    g_host = host;
}

} // namespace kryzel
