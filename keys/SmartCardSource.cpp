#include "keys/SmartCardSource.h"

namespace kryzel {
namespace {

SmartCardSource *gSource = nullptr;

} // namespace

SmartCardSource *smartCardSource()
{
    return gSource;
}

void setSmartCardSource(SmartCardSource *source)
{
    gSource = source;
}

} // namespace kryzel
