/*
 * Holds a secret text as UTF-16 code units in a vector of its own, zeroed on clear, assignment,
 * move-assignment and destruction, like SecretBytes. view() exposes the units without copying
 * them. toUtf8() encodes by hand, so that no plain QString or QByteArray copy of the text is made.
 * The result goes into a SecretBytes, and the temporary buffer is zeroed.
 */
#pragma once

#include "platform/SecretBytes.h"

#include <QString>
#include <QStringView>

#include <vector>

namespace kryzel {

// A secret text (the key-ring password): its characters in storage of its own, never
// shared with a QString, zeroed when cleared, replaced or destroyed.
class SecretText
{
public:
    SecretText() = default;
    // Implicit, so a QString converts; only this copy is managed, and the source string is left as
    // it is.
    SecretText(QStringView text) { assign(text); }
    SecretText(const SecretText &other) { assign(other.view()); }
    SecretText(SecretText &&other) noexcept : m_chars(std::move(other.m_chars)) { other.m_chars.clear(); }
    SecretText &operator=(const SecretText &other)
    {
        if (this != &other)
            assign(other.view());
        return *this;
    }
    SecretText &operator=(SecretText &&other) noexcept
    {
        if (this != &other) {
            clear();
            m_chars = std::move(other.m_chars);
            other.m_chars.clear();
        }
        return *this;
    }
    SecretText &operator=(QStringView text)
    {
        assign(text);
        return *this;
    }
    ~SecretText() { clear(); }

    void assign(QStringView text)
    {
        clear();
        // Exact capacity first, so the copy does not reallocate and leave an unzeroed block
        // behind.
        m_chars.reserve(std::size_t(text.size()));
        m_chars.assign(text.utf16(), text.utf16() + text.size());
    }
    void clear()
    {
        if (!m_chars.empty())
            secureZero(m_chars.data(), m_chars.size() * sizeof(char16_t));
        std::vector<char16_t>().swap(m_chars);
    }

    bool isEmpty() const { return m_chars.empty(); }
    qsizetype size() const { return qsizetype(m_chars.size()); }
    // Points into m_chars, so it is only valid until the next assign, clear, move or destruction.
    QStringView view() const { return QStringView(m_chars.data(), qsizetype(m_chars.size())); }
    bool operator==(QStringView other) const { return view() == other; }

    // The text as UTF-8, in a zeroing buffer.
    SecretBytes toUtf8() const
    {
        std::vector<unsigned char> out;
        // Three bytes per unit is the most needed: a unit alone takes at most 3, and a surrogate
        // pair of two units takes 4. The buffer therefore never reallocates and leaves no stray
        // copy.
        out.reserve(m_chars.size() * 3);
        for (std::size_t i = 0; i < m_chars.size(); ++i) {
            char32_t c = m_chars[i];
            // A high surrogate followed by a low one makes one code point. For example, D83D DE00
            // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < m_chars.size() && m_chars[i + 1] >= 0xDC00
                && m_chars[i + 1] < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (m_chars[i + 1] - 0xDC00);
                ++i;
            } else if (c >= 0xD800 && c < 0xE000) {
                // A lone surrogate becomes U+FFFD, written as three bytes.
                c = 0xFFFD;
            }
            if (c < 0x80) {
                out.push_back(static_cast<unsigned char>(c));
            } else if (c < 0x800) {
                out.push_back(static_cast<unsigned char>(0xC0 | (c >> 6)));
                out.push_back(static_cast<unsigned char>(0x80 | (c & 0x3F)));
            } else if (c < 0x10000) {
                out.push_back(static_cast<unsigned char>(0xE0 | (c >> 12)));
                out.push_back(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
                out.push_back(static_cast<unsigned char>(0x80 | (c & 0x3F)));
            } else {
                out.push_back(static_cast<unsigned char>(0xF0 | (c >> 18)));
                out.push_back(static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F)));
                out.push_back(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
                out.push_back(static_cast<unsigned char>(0x80 | (c & 0x3F)));
            }
        }
        // The bytes are copied into the zeroing buffer before the plain vector is wiped.
        SecretBytes bytes(out.data(), out.size());
        if (!out.empty())
            secureZero(out.data(), out.size());
        return bytes;
    }

private:
    std::vector<char16_t> m_chars;
};

} // namespace kryzel
