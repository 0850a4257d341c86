/*
 * Reads and writes 16- and 32-bit little-endian values byte by byte, the same on any host byte
 * order.
 */
#pragma once

#include <cstdint>

namespace kryzel {

// Little-endian fields, as the container, the cipher's blocks and zip records hold them.
inline std::uint32_t loadLittle32(const unsigned char *p)
{
    // Each byte is widened before shifting, so the top byte's shift stays unsigned. Example: bytes
    // 78 56 34 12 give 0x12345678.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
        | (std::uint32_t(p[3]) << 24);
}

inline std::uint16_t loadLittle16(const unsigned char *p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

inline void storeLittle32(unsigned char *p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

inline void storeLittle16(unsigned char *p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

} // namespace kryzel
