#include "crypto/Cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

using namespace kryzel;

namespace {

using Bytes = std::vector<unsigned char>;

bool sameState(const CipherState &a, const CipherState &b)
{
    return std::memcmp(a.P, b.P, sizeof a.P) == 0 && std::memcmp(a.S, b.S, sizeof a.S) == 0;
}

void key(CipherState &state, const Bytes &bytes)
{
    state.SetCipherKey(bytes.data(), static_cast<int>(bytes.size()));
}

// The one-block operations step by step, exchanges and all, over a keyed state: the
// reference the product's network must match.
std::uint32_t referenceRound(const CipherState &s, std::uint32_t x)
{
    const std::uint32_t a = x >> 24, b = (x >> 16) & 0xFF, c = (x >> 8) & 0xFF, d = x & 0xFF;
    return ((s.S[0][a] + s.S[1][b]) ^ s.S[2][c]) + s.S[3][d];
}

void referenceEncipher(const CipherState &s, std::uint32_t &left, std::uint32_t &right)
{
    for (int i = 0; i <= 31; ++i) {
        left ^= s.P[i];
        right ^= referenceRound(s, left);
        std::swap(left, right);
    }
    std::swap(left, right);
    right ^= s.P[32];
    left ^= s.P[33];
}

void referenceDecipher(const CipherState &s, std::uint32_t &left, std::uint32_t &right)
{
    for (int i = 33; i >= 2; --i) {
        left ^= s.P[i];
        right ^= referenceRound(s, left);
        std::swap(left, right);
    }
    std::swap(left, right);
    right ^= s.P[1];
    left ^= s.P[0];
}

std::uint32_t little(const unsigned char *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

} // namespace

TEST(CipherTable, HoldsTheDigitsOfPi)
{
    const struct { int index; std::uint32_t word; } checks[] = {
        {0, 0x243F6A88}, {1, 0x85A308D3}, {2, 0x13198A2E}, {17, 0x8979FB1B}, {18, 0xD1310BA6},
        {32, 0xA458FEA3}, {33, 0xF4933D7E}, {34, 0x0D95748F}, {289, 0xE4183A3E},
        {290, 0x3F54989A}, {545, 0xBF8B8840}, {546, 0x4D95FC1D}, {801, 0x6A366EB4},
        {802, 0x5748AB2F}, {1057, 0xBC4CEE16},
    };
    for (const auto &c : checks)
        EXPECT_EQ(CipherInitialTable[c.index], c.word) << "word " << c.index;

    // The first 18 words are the ordinary Blowfish P-array.
    const std::uint32_t blowfishP[18] = {
        0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344, 0xA4093822, 0x299F31D0,
        0x082EFA98, 0xEC4E6C89, 0x452821E6, 0x38D01377, 0xBE5466CF, 0x34E90C6C,
        0xC0AC29B7, 0xC97C50DD, 0x3F84D5B5, 0xB5470917, 0x9216D5D9, 0x8979FB1B,
    };
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(CipherInitialTable[i], blowfishP[i]) << "word " << i;
}

TEST(CipherKeyWords, SignExtendsHighBytesAndCyclesTheKey)
{
    std::uint32_t w[CipherState::PWords];

    // k0 k1 k2 k3, k4 k0 k1 k2, k3 k4 k0 k1, k2 k3 k4 k0, ... with 0x83 spilling 0xFF
    // over the bytes taken before it in the same word.
    const Bytes five = {0x11, 0x22, 0x83, 0x44, 0x55};
    CipherState::KeyWords(five.data(), 5, w);
    EXPECT_EQ(w[0], 0xFFFF8344u);
    EXPECT_EQ(w[1], 0xFFFFFF83u);
    EXPECT_EQ(w[2], 0x44551122u);
    EXPECT_EQ(w[3], 0x83445511u);
    EXPECT_EQ(w[4], 0xFF834455u);
    EXPECT_EQ(w[5], w[0]); // 20 bytes later the cycle starts again

    const Bytes low = {0x01, 0x02, 0x03, 0x7F};
    CipherState::KeyWords(low.data(), 4, w);
    for (std::uint32_t word : w)
        EXPECT_EQ(word, 0x0102037Fu);

    const Bytes mixed = {0x01, 0x80, 0x02, 0x03};
    CipherState::KeyWords(mixed.data(), 4, w);
    EXPECT_EQ(w[0], 0xFF800203u);
    EXPECT_EQ(w[33], 0xFF800203u);

    const Bytes one = {0x9C};
    CipherState::KeyWords(one.data(), 1, w);
    EXPECT_EQ(w[0], 0xFFFFFF9Cu);
    const Bytes oneLow = {0x5A};
    CipherState::KeyWords(oneLow.data(), 1, w);
    EXPECT_EQ(w[7], 0x5A5A5A5Au);

    // Bytes 0 to 135 in order, one word after the other.
    Bytes longKey(137);
    for (std::size_t i = 0; i < longKey.size(); ++i)
        longKey[i] = static_cast<unsigned char>(i);
    CipherState::KeyWords(longKey.data(), 137, w);
    EXPECT_EQ(w[0], 0x00010203u);
    EXPECT_EQ(w[32], 0xFFFFFF83u); // 0x80 0x81 0x82 0x83: each spills over the ones before
    EXPECT_EQ(w[33], 0xFFFFFF87u);
}

// Schedules of known keys, from an independent implementation.
TEST(CipherSchedule, KnownAnswers)
{
    const struct {
        Bytes key;
        std::uint32_t p0, p17, p33, s0_0, s1_100, s3_255;
        std::uint32_t left, right; // 0x01234567, 0x89ABCDEF enciphered
    } cases[] = {
        {{'K', 'r', 'y', 'z', 'e', 'l'}, 0x1CEDDECE, 0x5AFF310F, 0x08CE17F5, 0x54AFB530,
         0x9E5509D2, 0xC1690CD1, 0xC27C888E, 0xF263E17F},
        {{0x80, 0xFF, 0x00, 0x7F, 0x81}, 0xF0087FD5, 0x0F764A84, 0xE7F7C18B, 0x2D2D7241,
         0x37C5E08E, 0xF4795A36, 0x346A9A73, 0xE0BEBA8E},
        {{0xC3}, 0x66135AEB, 0x1400ADE1, 0x9ADB4741, 0x5602E5C7, 0x251DDF15, 0x0B6D9E0B,
         0x0534C974, 0x50328AFE},
    };
    for (const auto &c : cases) {
        CipherState s;
        key(s, c.key);
        EXPECT_EQ(s.P[0], c.p0);
        EXPECT_EQ(s.P[17], c.p17);
        EXPECT_EQ(s.P[33], c.p33);
        EXPECT_EQ(s.S[0][0], c.s0_0);
        EXPECT_EQ(s.S[1][100], c.s1_100);
        EXPECT_EQ(s.S[3][255], c.s3_255);
        std::uint32_t l = 0x01234567, r = 0x89ABCDEF;
        s.EncipherBlock(l, r);
        EXPECT_EQ(l, c.left);
        EXPECT_EQ(r, c.right);
        s.DecipherBlock(l, r);
        EXPECT_EQ(l, 0x01234567u);
        EXPECT_EQ(r, 0x89ABCDEFu);
    }
}

TEST(CipherSchedule, KeysThatMixAlikeGiveTheSameState)
{
    const struct { Bytes a, b; bool same; } cases[] = {
        // A 4-byte key ending in 0x80 or above: every word is 0xFFFFFF00 | last byte.
        {{0x10, 0x20, 0x30, 0x90}, {0xAA, 0xBB, 0x00, 0x90}, true},
        {{0x10, 0x20, 0x30, 0x90}, {0x90}, true},
        {{0x41}, {0x41, 0x41, 0x41, 0x41}, true},
        {{0x01, 0x80, 0x02, 0x03}, {0xFF, 0x80, 0x02, 0x03}, true},
        // Below 0x80 nothing spills.
        {{0x10, 0x20, 0x30, 0x7F}, {0xAA, 0xBB, 0x00, 0x7F}, false},
        {{0x80, 0x01, 0x02, 0x03}, {0x81, 0x01, 0x02, 0x03}, false},
        // A 5-byte key moves the high byte from word to word, so nothing is lost.
        {{0x01, 0x02, 0x03, 0x04, 0x85}, {0x06, 0x02, 0x03, 0x04, 0x85}, false},
    };
    for (const auto &c : cases) {
        CipherState a, b;
        key(a, c.a);
        key(b, c.b);
        EXPECT_EQ(sameState(a, b), c.same) << "keys of " << c.a.size() << " and " << c.b.size() << " bytes";
    }

    // The key is read cyclically over 136 bytes; what lies beyond is never read.
    Bytes cycled;
    const Bytes five = {0xDE, 0xAD, 0x01, 0xBE, 0xEF};
    while (cycled.size() < 136)
        cycled.push_back(five[cycled.size() % 5]);
    Bytes longer = cycled;
    longer.insert(longer.end(), {0x00, 0xFF, 0x12});
    CipherState a, b, c;
    key(a, five);
    key(b, cycled);
    key(c, longer);
    EXPECT_TRUE(sameState(a, b));
    EXPECT_TRUE(sameState(a, c));
}

TEST(CipherSchedule, KeyingAgainGivesTheSameStateAndClearZeroes)
{
    CipherState a, b;
    key(a, {'o', 'n', 'e'});
    key(b, {'o', 'n', 'e'});
    key(a, {0xFF, 0xFE});
    key(a, {'o', 'n', 'e'});
    EXPECT_TRUE(sameState(a, b));

    a.clear();
    for (std::uint32_t w : a.P)
        EXPECT_EQ(w, 0u);
    for (const auto &box : a.S)
        for (std::uint32_t w : box)
            ASSERT_EQ(w, 0u);
}

// Every way the product runs the network (one block either way, the bulk path of eight
// blocks at a time, then four, then one) matches the step-by-step reference, for every
// count.
TEST(CipherBlocks, EveryPathMatchesTheReferenceInBothDirections)
{
    std::mt19937 random(7);
    const Bytes keys[] = {{'K', 'r', 'y', 'z', 'e', 'l'}, {0xFF, 0x80, 0xC0, 0x81, 0x90}, {0x00}};
    for (const Bytes &k : keys) {
        CipherState s;
        key(s, k);
        for (std::size_t count : {1, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15, 16, 17, 64}) {
            Bytes data(count * 8);
            for (auto &b : data)
                b = static_cast<unsigned char>(random());
            Bytes bulk = data;
            s.encipherBlocks(bulk.data(), count);
            for (std::size_t i = 0; i < count; ++i) {
                const unsigned char *p = data.data() + 8 * i;
                std::uint32_t l = little(p), r = little(p + 4);
                std::uint32_t pl = l, pr = r;
                referenceEncipher(s, l, r);
                s.EncipherBlock(pl, pr);
                EXPECT_EQ(pl, l);
                EXPECT_EQ(pr, r);
                const unsigned char *q = bulk.data() + 8 * i;
                EXPECT_EQ(little(q), l);
                EXPECT_EQ(little(q + 4), r);
                referenceDecipher(s, l, r);
                s.DecipherBlock(pl, pr);
                EXPECT_EQ(l, little(p));
                EXPECT_EQ(r, little(p + 4));
                EXPECT_EQ(pl, l);
                EXPECT_EQ(pr, r);
            }
            s.decipherBlocks(bulk.data(), count);
            EXPECT_EQ(bulk, data) << count << " blocks";
        }
    }
}
