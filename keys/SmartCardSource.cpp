/*
 * Reaches the one installed card source through the shared registry; setting it replaces the
 * source without taking ownership.
 */
#include "keys/SmartCardSource.h"

#include "keys/SourceRegistry.h"

namespace kryzel {

SmartCardSource *smartCardSource()
{
    return SourceRegistry<SmartCardSource>::get();
}

void setSmartCardSource(SmartCardSource *source)
{
    SourceRegistry<SmartCardSource>::set(source);
}

} // namespace kryzel
