#pragma once

#include <cstdint>

namespace kryzel {

// The colour cycle that guards the key-entry fields, as 0xRRGGBB values.
namespace tempest {
constexpr std::uint32_t White = 0xFFFFFF;
constexpr std::uint32_t Yellow = 0xFFFF00;
constexpr std::uint32_t Aqua = 0x00FFFF;
constexpr std::uint32_t Lime = 0x00FF00;
constexpr std::uint32_t Blue = 0x0000FF;
constexpr std::uint32_t Red = 0xFF0000;
} // namespace tempest

struct TempestColours
{
    std::uint32_t first;   // the first key field's next colour
    std::uint32_t others;  // the other guarded fields: one step further on
};

// One step of the cycle white, yellow, aqua, lime, blue, red, white, decided by the
// first key field's present colour. False, and nothing given, for a colour outside it.
bool tempestStep(std::uint32_t current, TempestColours *next);

} // namespace kryzel
