#include "crypto/Cipher.h"

#include "platform/ByteOrder.h"
#include "platform/SecretBytes.h"

#include <cstring>

namespace kryzel {
namespace {

// A key byte taken as signed and extended to 32 bits.
inline std::uint32_t signExtended(unsigned char b)
{
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(b)));
}

} // namespace

// Both directions run the same network; only the order of the P words differs (P for
// enciphering, P reversed for deciphering). The exchange after each round is folded into
// working on the two halves in turn; the final exchange and whitening close it.
template <std::size_t N>
[[gnu::always_inline]] inline void CipherState::network(const std::uint32_t *o, std::uint32_t (&l)[N], std::uint32_t (&r)[N]) const
{
    const auto f = [this](std::uint32_t x) { return CipherRound(x); };
    std::uint32_t a[N], b[N];
#pragma GCC unroll 8
    for (std::size_t k = 0; k < N; ++k) {
        a[k] = l[k] ^ o[0];
        b[k] = r[k];
    }
    for (int i = 1; i < Rounds; i += 2) {
#pragma GCC unroll 8
        for (std::size_t k = 0; k < N; ++k)
            b[k] ^= f(a[k]) ^ o[i];
#pragma GCC unroll 8
        for (std::size_t k = 0; k < N; ++k)
            a[k] ^= f(b[k]) ^ o[i + 1];
    }
#pragma GCC unroll 8
    for (std::size_t k = 0; k < N; ++k) {
        l[k] = b[k] ^ o[Rounds + 1];
        r[k] = a[k];
    }
}

void CipherState::EncipherBlock(std::uint32_t &left, std::uint32_t &right) const
{
    std::uint32_t l[1] = {left};
    std::uint32_t r[1] = {right};
    network(P, l, r);
    left = l[0];
    right = r[0];
}

void CipherState::DecipherBlock(std::uint32_t &left, std::uint32_t &right) const
{
    std::uint32_t l[1] = {left};
    std::uint32_t r[1] = {right};
    network(m_reverseP, l, r);
    left = l[0];
    right = r[0];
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
        EncipherBlock(l, r);
        P[i] = l;
        P[i + 1] = r;
    }
    for (auto &box : S) {
        for (int i = 0; i < 256; i += 2) {
            EncipherBlock(l, r);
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

namespace {

// N blocks of data through the network in order o, in place.
template <std::size_t N, typename Network>
[[gnu::always_inline]] inline void cryptGroup(unsigned char *data, Network network)
{
    std::uint32_t l[N], r[N];
#pragma GCC unroll 8
    for (std::size_t k = 0; k < N; ++k) {
        l[k] = loadLittle32(data + 8 * k);
        r[k] = loadLittle32(data + 8 * k + 4);
    }
    network(l, r);
#pragma GCC unroll 8
    for (std::size_t k = 0; k < N; ++k) {
        storeLittle32(data + 8 * k, l[k]);
        storeLittle32(data + 8 * k + 4, r[k]);
    }
}

} // namespace

// Eight independent blocks at a time keep the table look-ups of eight rounds in flight
// together (half as many leave the core waiting on them); four and then one at a time
// finish the rest.
void CipherState::cryptBlocks(const std::uint32_t *o, unsigned char *data, std::size_t blockCount) const
{
    std::size_t n = blockCount;
    for (; n >= 8; n -= 8, data += 64)
        cryptGroup<8>(data, [this, o](std::uint32_t(&l)[8], std::uint32_t(&r)[8]) { network(o, l, r); });
    for (; n >= 4; n -= 4, data += 32)
        cryptGroup<4>(data, [this, o](std::uint32_t(&l)[4], std::uint32_t(&r)[4]) { network(o, l, r); });
    for (; n > 0; --n, data += 8)
        cryptGroup<1>(data, [this, o](std::uint32_t(&l)[1], std::uint32_t(&r)[1]) { network(o, l, r); });
}

} // namespace kryzel
