/*
 * Converts between text and Windows-1252 bytes, one character to one byte. Codes below 0x80 and
 * from 0xA0 to 0xFF map to themselves, and the 0x80 to 0x9F range goes through the kHigh table in
 * both directions.
 */
#include "platform/Cp1252.h"

namespace kryzel {
namespace {

// 0x80..0x9F; the five holes map to their C1 code points so every byte round-trips.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

int byteFor(char16_t c)
{
    // Any other character counts only when the table lists it, found by a linear search over 32
    // entries; -1 when absent.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == c)
            return 0x80 + i;
    }
    return -1;
}

} // namespace

char16_t cp1252Char(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char16_t(byte);
}

int cp1252Byte(char16_t c)
{
    return byteFor(c);
}

bool cp1252Holds(QChar c)
{
    return byteFor(c.unicode()) >= 0;
}

bool toCp1252(const QString &text, QByteArray *bytes)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const int b = byteFor(c.unicode());
        // One character with no byte refuses the whole text, and *bytes is left as it was.
        if (b < 0)
            return false;
        out.append(char(b));
    }
    // A null bytes pointer makes this a check only.
    if (bytes)
        *bytes = out;
    return true;
}

QString fromCp1252(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        out.append(b >= 0x80 && b < 0xA0 ? QChar(kHigh[b - 0x80]) : QChar(b));
    }
    return out;
}

} // namespace kryzel
