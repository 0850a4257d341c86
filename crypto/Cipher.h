#pragma once

#include <cstddef>
#include <cstdint>

namespace kryzel {

// The initial P-array and S-boxes: the hexadecimal digits of pi after the point,
// eight digits a word, most significant first (CipherTable.cpp).
constexpr int CipherTableWords = 1058;
extern const std::uint32_t CipherInitialTable[CipherTableWords];

// The 32-round Blowfish construction: 34 P words, four 256-word S-boxes, key bytes
// sign-extended when mixed into P. One object is one key schedule; it is read-only
// after SetCipherKey, so any number of threads may encipher with it at once.
class CipherState
{
public:
    static constexpr int Rounds = 32;
    static constexpr int PWords = Rounds + 2;

    CipherState() = default;
    ~CipherState() { clear(); }
    CipherState(const CipherState &) = delete;
    CipherState &operator=(const CipherState &) = delete;

    // Builds the schedule for a key of keyLength bytes (at least 1; only the first
    // 136 bytes count).
    void SetCipherKey(const unsigned char *key, int keyLength);

    // The 34 words that SetCipherKey mixes into P: four key bytes each, used
    // cyclically, each byte sign-extended and ORed in after shifting by 8.
    static void KeyWords(const unsigned char *key, int keyLength, std::uint32_t words[PWords]);

    void EncipherBlock(std::uint32_t &left, std::uint32_t &right) const;
    void DecipherBlock(std::uint32_t &left, std::uint32_t &right) const;

    std::uint32_t CipherRound(std::uint32_t x) const
    {
        return ((S[0][x >> 24] + S[1][(x >> 16) & 0xFF]) ^ S[2][(x >> 8) & 0xFF]) + S[3][x & 0xFF];
    }

    // Electronic-codebook use on whole 8-byte blocks in place: bytes 0-3 of a block
    // are Left, bytes 4-7 Right, both little-endian.
    void encipherBlocks(unsigned char *data, std::size_t blockCount) const;
    void decipherBlocks(unsigned char *data, std::size_t blockCount) const;

    // Overwrites the schedule with zeros.
    void clear();

    std::uint32_t P[PWords] = {};
    std::uint32_t S[4][256] = {};

private:
    // The round network over n blocks at once, P words taken in the order o.
    template <std::size_t N>
    void network(const std::uint32_t *o, std::uint32_t (&left)[N], std::uint32_t (&right)[N]) const;
    void cryptBlocks(const std::uint32_t *order, unsigned char *data, std::size_t blockCount) const;

    // P in the order deciphering uses it (P[33] first).
    std::uint32_t m_reverseP[PWords] = {};
};

} // namespace kryzel
