#include "keys/KeyRingSource.h"

namespace kryzel {
namespace {

KeyRingSource *gSource = nullptr;

} // namespace

KeyRingSource *keyRingSource()
{
    return gSource;
}

void setKeyRingSource(KeyRingSource *source)
{
    gSource = source;
}

} // namespace kryzel
