/*
 * Holds the one process-wide KeyHost pointer, which setKeyHost replaces.
 */
#include "widgets/KeyHost.h"

namespace kryzel {

namespace {
KeyHost *g_host = nullptr;
}

KeyHost *keyHost()
{
    return g_host;
}

void setKeyHost(KeyHost *host)
{
    g_host = host;
}

} // namespace kryzel
