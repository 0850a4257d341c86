/*
 * Holds one process-wide WindowHost pointer, set and read without locking.
 */
#include "platform/WindowHost.h"

namespace kryzel {

namespace {
WindowHost *g_host = nullptr;
}

WindowHost *windowHost()
{
    return g_host;
}

void setWindowHost(WindowHost *host)
{
    g_host = host;
}

} // namespace kryzel
