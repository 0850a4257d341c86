/*
 * Reads and installs the key dialog's KeyRingSource through SourceRegistry, keyed by the
 * KeyRingSource type.
 */
#include "keys/KeyRingSource.h"

#include "keys/SourceRegistry.h"

namespace kryzel {

KeyRingSource *keyRingSource()
{
    return SourceRegistry<KeyRingSource>::get();
}

void setKeyRingSource(KeyRingSource *source)
{
    SourceRegistry<KeyRingSource>::set(source);
}

} // namespace kryzel
