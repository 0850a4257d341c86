/*
 * Checks that toCp1252 gives the listed bytes for texts Windows-1252 can hold, and that fromCp1252
 * turns those bytes back into the same text. For texts it cannot hold, toCp1252 must return false.
 * Another test sends all 256 byte values through both directions.
 */
#include "platform/Cp1252.h"

#include <gtest/gtest.h>

using namespace kryzel;

struct Cp1252Case
{
    const char16_t *text;
    bool holds;
    const char *bytes;
};

class Cp1252Test : public ::testing::TestWithParam<Cp1252Case> {};

TEST_P(Cp1252Test, EncodesOrRefuses)
{
    const Cp1252Case &c = GetParam();
    QByteArray bytes;
    const QString text = QString::fromUtf16(c.text);
    ASSERT_EQ(toCp1252(text, &bytes), c.holds);
    // For refused texts the expected bytes are never compared.
    if (c.holds) {
        EXPECT_EQ(bytes, QByteArray(c.bytes));
        EXPECT_EQ(fromCp1252(bytes), text);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, Cp1252Test, ::testing::Values(
    Cp1252Case{u"abc", true, "abc"},
    Cp1252Case{u"\u00e9t\u00e9", true, "\xe9t\xe9"},
    Cp1252Case{u"\u20ac5", true, "\x80" "5"},
    Cp1252Case{u"\u0178\u2122", true, "\x9f\x99"},
    Cp1252Case{u"\u00ff", true, "\xff"},
    Cp1252Case{u"\u0100", false, ""},
    Cp1252Case{u"\u4e2d", false, ""},
    Cp1252Case{u"a\u0394", false, ""}));

TEST(Cp1252, EveryByteRoundTrips)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    QByteArray back;
    // Decoding first means every byte must decode to a character the encoder accepts and maps back
    // to that same byte.
    ASSERT_TRUE(toCp1252(fromCp1252(all), &back));
    EXPECT_EQ(back, all);
}
