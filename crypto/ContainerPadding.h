#pragma once

#include <cstddef>

namespace kryzel {

// The bytes of the last deciphered block past PlainLength. Every writer of the
// container zeroes them before enciphering, so anything else after deciphering means a
// wrong key or a damaged block.
inline bool containerPaddingIsZero(const unsigned char *padding, std::size_t size)
{
    unsigned char any = 0;
    for (std::size_t i = 0; i < size; ++i)
        any |= padding[i];
    return any == 0;
}

} // namespace kryzel
