#pragma once

#include "platform/SecretBytes.h"

#include <functional>

namespace kryzel {

// What the transfer windows take from the window that opens them: the current key at
// the moment of the transfer (never copied) and the busy state.
struct TransferHost
{
    std::function<const SecretBytes &()> currentKey;
    std::function<void()> beginBusy;
    std::function<void()> endBusy;
};

} // namespace kryzel
