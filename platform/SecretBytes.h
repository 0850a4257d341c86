/*
 * Zeroes secret memory and keeps secret bytes in a buffer that is never left behind uncleared.
 * secureZero calls explicit_bzero. SecretBytes keeps its bytes in a vector: copies allocate
 * storage of their own, and moves take the storage and leave the source empty. Each way its
 * contents are dropped (clear, assign, move-assignment, destruction) zeroes them first and then
 * frees the storage.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace kryzel {

// Overwrites memory in a way the optimiser may not drop.
inline void secureZero(void *data, std::size_t size)
{
    if (data && size > 0)
        ::explicit_bzero(data, size);   // never left out as a dead store
}

// A byte buffer for keys and passwords: zeroed when cleared, resized or destroyed.
class SecretBytes
{
public:
    SecretBytes() = default;
    SecretBytes(const unsigned char *data, std::size_t size) { assign(data, size); }
    SecretBytes(const SecretBytes &other) { assign(other.data(), other.size()); }
    SecretBytes &operator=(const SecretBytes &other)
    {
        if (this != &other)
            assign(other.data(), other.size());
        return *this;
    }
    // The moved-from object is left with no bytes, so its destructor has nothing to zero.
    SecretBytes(SecretBytes &&other) noexcept : m_bytes(std::move(other.m_bytes)) { other.m_bytes.clear(); }
    SecretBytes &operator=(SecretBytes &&other) noexcept
    {
        if (this != &other) {
            clear();
            m_bytes = std::move(other.m_bytes);
            other.m_bytes.clear();
        }
        return *this;
    }
    ~SecretBytes() { clear(); }

    void assign(const unsigned char *data, std::size_t size)
    {
        clear();
        // Exact capacity first, so assign fills it without reallocating and leaving an unzeroed
        // old block behind.
        m_bytes.reserve(size);
        m_bytes.assign(data, data + size);
    }
    void clear()
    {
        if (!m_bytes.empty())
            secureZero(m_bytes.data(), m_bytes.size());
        // Swapping with an empty vector frees the block; clear() alone would keep the capacity.
        std::vector<unsigned char>().swap(m_bytes);
    }

    const unsigned char *data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }
    bool operator==(const SecretBytes &o) const { return m_bytes == o.m_bytes; }

private:
    std::vector<unsigned char> m_bytes;
};

} // namespace kryzel
