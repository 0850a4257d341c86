/*
 * Steps the guard colour cycle: it finds the current colour's place, then gives the next colour
 * and the one after it, wrapping around.
 */
#include "keys/Tempest.h"

namespace kryzel {
namespace {

constexpr std::uint32_t kCycle[] = {tempest::White, tempest::Yellow, tempest::Aqua,
                                    tempest::Lime,  tempest::Blue,   tempest::Red};
constexpr int kLength = int(sizeof kCycle / sizeof kCycle[0]);

} // namespace

bool tempestStep(std::uint32_t current, TempestColours *next)
{
    for (int i = 0; i < kLength; ++i) {
        // Only the low 24 bits count. Example: Red gives White and Yellow.
        if (kCycle[i] == (current & 0xFFFFFF)) {
            next->first = kCycle[(i + 1) % kLength];
            next->others = kCycle[(i + 2) % kLength];
            return true;
        }
    }
    return false;
}

} // namespace kryzel
