#include "crypto/Cipher.h"

#include "platform/SecretBytes.h"

#include <cstring>

namespace kryzel {
namespace {

inline std::uint32_t loadLittle(const unsigned char *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
        | (std::uint32_t(p[3]) << 24);
}

inline void storeLittle(unsigned char *p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// A key byte taken as signed and extended to 32 bits.
inline std::uint32_t signExtended(unsigned char b)
{
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(b)));
}

} // namespace

// Both directions run the same network; only the order of the P words differs.
// With o = P for enciphering and o = P reversed for deciphering, the 32 rounds
// "l ^= o[i]; r ^= F(l); swap" followed by the undoing swap and the two final
// whitenings come out as below.
#define KRYZEL_F(x) \
    (((s0[(x) >> 24] + s1[((x) >> 16) & 0xFF]) ^ s2[((x) >> 8) & 0xFF]) + s3[(x) & 0xFF])

namespace {

// One block through the rounds with the P words in the order o (see above).
inline void cryptOne(const std::uint32_t *o, const std::uint32_t (&s)[4][256], std::uint32_t &left,
                     std::uint32_t &right)
{
    const std::uint32_t *s0 = s[0];
    const std::uint32_t *s1 = s[1];
    const std::uint32_t *s2 = s[2];
    const std::uint32_t *s3 = s[3];
    std::uint32_t l = left ^ o[0];
    std::uint32_t r = right;
    for (int i = 1; i < CipherState::Rounds; i += 2) {
        r ^= KRYZEL_F(l) ^ o[i];
        l ^= KRYZEL_F(r) ^ o[i + 1];
    }
    left = r ^ o[CipherState::Rounds + 1];
    right = l;
}

} // namespace

void CipherState::EncipherBlock(std::uint32_t &left, std::uint32_t &right) const
{
    std::uint32_t l = left;
    std::uint32_t r = right;
    for (int i = 0; i < Rounds; ++i) {
        l ^= P[i];
        r ^= CipherRound(l);
        const std::uint32_t t = l;
        l = r;
        r = t;
    }
    const std::uint32_t t = l;
    l = r;
    r = t;
    r ^= P[Rounds];
    l ^= P[Rounds + 1];
    left = l;
    right = r;
}

void CipherState::DecipherBlock(std::uint32_t &left, std::uint32_t &right) const
{
    std::uint32_t l = left;
    std::uint32_t r = right;
    for (int i = Rounds + 1; i > 1; --i) {
        l ^= P[i];
        r ^= CipherRound(l);
        const std::uint32_t t = l;
        l = r;
        r = t;
    }
    const std::uint32_t t = l;
    l = r;
    r = t;
    r ^= P[1];
    l ^= P[0];
    left = l;
    right = r;
}

void CipherState::KeyWords(const unsigned char *key, int keyLength, std::uint32_t words[PWords])
{
    int j = 0;
    for (int i = 0; i < PWords; ++i) {
        std::uint32_t w = 0;
        for (int k = 0; k < 4; ++k) {
            w = (w << 8) | signExtended(key[j]);
            if (++j >= keyLength)
                j = 0;
        }
        words[i] = w;
    }
}

void CipherState::SetCipherKey(const unsigned char *key, int keyLength)
{
    std::memcpy(P, CipherInitialTable, sizeof P);
    std::memcpy(S, CipherInitialTable + PWords, sizeof S);

    std::uint32_t words[PWords];
    KeyWords(key, keyLength, words);
    for (int i = 0; i < PWords; ++i)
        P[i] ^= words[i];
    secureZero(words, sizeof words);

    std::uint32_t l = 0;
    std::uint32_t r = 0;
    for (int i = 0; i < PWords; i += 2) {
        cryptOne(P, S, l, r);
        P[i] = l;
        P[i + 1] = r;
    }
    for (auto &box : S) {
        for (int i = 0; i < 256; i += 2) {
            cryptOne(P, S, l, r);
            box[i] = l;
            box[i + 1] = r;
        }
    }
    for (int i = 0; i < PWords; ++i)
        m_reverseP[i] = P[PWords - 1 - i];
    secureZero(&l, sizeof l);
    secureZero(&r, sizeof r);
}

void CipherState::clear()
{
    secureZero(P, sizeof P);
    secureZero(S, sizeof S);
    secureZero(m_reverseP, sizeof m_reverseP);
}

void CipherState::encipherBlocks(unsigned char *data, std::size_t blockCount) const
{
    cryptBlocks(P, data, blockCount);
}

void CipherState::decipherBlocks(unsigned char *data, std::size_t blockCount) const
{
    cryptBlocks(m_reverseP, data, blockCount);
}

// Four independent blocks at a time keep the table look-ups of one round in flight
// together.
void CipherState::cryptBlocks(const std::uint32_t *o, unsigned char *data, std::size_t blockCount) const
{
    const std::uint32_t *s0 = S[0];
    const std::uint32_t *s1 = S[1];
    const std::uint32_t *s2 = S[2];
    const std::uint32_t *s3 = S[3];

    std::size_t n = blockCount;
    for (; n >= 4; n -= 4, data += 32) {
        std::uint32_t l0 = loadLittle(data) ^ o[0], r0 = loadLittle(data + 4);
        std::uint32_t l1 = loadLittle(data + 8) ^ o[0], r1 = loadLittle(data + 12);
        std::uint32_t l2 = loadLittle(data + 16) ^ o[0], r2 = loadLittle(data + 20);
        std::uint32_t l3 = loadLittle(data + 24) ^ o[0], r3 = loadLittle(data + 28);
        for (int i = 1; i < Rounds; i += 2) {
            r0 ^= KRYZEL_F(l0) ^ o[i];
            r1 ^= KRYZEL_F(l1) ^ o[i];
            r2 ^= KRYZEL_F(l2) ^ o[i];
            r3 ^= KRYZEL_F(l3) ^ o[i];
            l0 ^= KRYZEL_F(r0) ^ o[i + 1];
            l1 ^= KRYZEL_F(r1) ^ o[i + 1];
            l2 ^= KRYZEL_F(r2) ^ o[i + 1];
            l3 ^= KRYZEL_F(r3) ^ o[i + 1];
        }
        storeLittle(data, r0 ^ o[Rounds + 1]);
        storeLittle(data + 4, l0);
        storeLittle(data + 8, r1 ^ o[Rounds + 1]);
        storeLittle(data + 12, l1);
        storeLittle(data + 16, r2 ^ o[Rounds + 1]);
        storeLittle(data + 20, l2);
        storeLittle(data + 24, r3 ^ o[Rounds + 1]);
        storeLittle(data + 28, l3);
    }
    for (; n > 0; --n, data += 8) {
        std::uint32_t l = loadLittle(data);
        std::uint32_t r = loadLittle(data + 4);
        cryptOne(o, S, l, r);
        storeLittle(data, l);
        storeLittle(data + 4, r);
    }
}

#undef KRYZEL_F

} // namespace kryzel
