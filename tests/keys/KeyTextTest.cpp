/*
 * Checks key text conversion: text that Windows-1252 can hold becomes its bytes, and any other
 * text is refused and leaves the key empty. It also checks the key length limit, the wiping of
 * typed text and the tempest colour cycle.
 */
#include "keys/KeyText.h"
#include "keys/Tempest.h"

#include <QByteArray>

#include <gtest/gtest.h>

using namespace kryzel;

namespace {

// Copies the key's bytes into a QByteArray so EXPECT_EQ can compare and print them.
QByteArray bytesOf(const SecretBytes &key)
{
    return QByteArray(reinterpret_cast<const char *>(key.data()), qsizetype(key.size()));
}

} // namespace

// One conversion case: the UTF-16 text, whether it should convert, and the bytes expected when it
// does.
struct KeyTextCase
{
    const char16_t *text;
    bool holds;
    const char *bytes;
};

class KeyTextTest : public ::testing::TestWithParam<KeyTextCase> {};

TEST_P(KeyTextTest, BecomesWindows1252BytesOrIsRefused)
{
    const KeyTextCase &c = GetParam();
    const QString text = QString::fromUtf16(c.text);
    EXPECT_EQ(keyTextHolds(text), c.holds);
    // The key starts as "old" so each case shows that conversion replaces it: a refused text must
    // leave it empty, not keep "old".
    SecretBytes key(reinterpret_cast<const unsigned char *>("old"), 3);
    EXPECT_EQ(keyTextToBytes(text, &key), c.holds);
    EXPECT_EQ(bytesOf(key), c.holds ? QByteArray(c.bytes) : QByteArray());
}

// Characters outside Latin-1 that Windows-1252 still holds take its bytes from 0x80 up, e.g.
// U+20AC gives 0x80 and U+0160 gives 0x8A. Greek, Chinese and a character outside the BMP, which
// takes a surrogate pair, are refused.
INSTANTIATE_TEST_SUITE_P(Texts, KeyTextTest, ::testing::Values(
    KeyTextCase{u"abc", true, "abc"},
    KeyTextCase{u"", true, ""},
    KeyTextCase{u"\u00e9t\u00e9", true, "\xe9t\xe9"},
    KeyTextCase{u"\u20ac\u0160\u00ff", true, "\x80\x8a\xff"},
    KeyTextCase{u"a\u0394", false, ""},
    KeyTextCase{u"\u4e2d", false, ""},
    KeyTextCase{u"\U0001F511", false, ""}));

TEST(KeyText, LimitFollowsInternational)
{
    EXPECT_EQ(keyLimit(true), 5);
    EXPECT_EQ(keyLimit(false), 56);
}

TEST(KeyText, WipeTextEmptiesIt)
{
    QString text = QStringLiteral("secret");
    wipeText(text);
    EXPECT_TRUE(text.isEmpty());
}

TEST(Tempest, EachColourStepsToTheNextAndTheOthersOneFurther)
{
    using namespace tempest;
    // For position i the step gives i+1 as first and i+2 as others, wrapping: from Red (i=5) first
    // is White and others Yellow.
    const std::uint32_t cycle[] = {White, Yellow, Aqua, Lime, Blue, Red};
    for (int i = 0; i < 6; ++i) {
        TempestColours next{};
        ASSERT_TRUE(tempestStep(cycle[i], &next)) << i;
        EXPECT_EQ(next.first, cycle[(i + 1) % 6]) << i;
        EXPECT_EQ(next.others, cycle[(i + 2) % 6]) << i;
    }
}

TEST(Tempest, SixStepsMakeAFullCycle)
{
    std::uint32_t colour = tempest::White;
    TempestColours next{};
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(tempestStep(colour, &next));
        colour = next.first;
    }
    // The sixth step starts from Red, so its others colour is two ahead of Red, which is Yellow.
    EXPECT_EQ(colour, tempest::White);
    EXPECT_EQ(next.others, tempest::Yellow);
}

TEST(Tempest, AColourOutsideTheCycleChangesNothing)
{
    // Non-zero starting values show that a failed step writes nothing.
    TempestColours next{0x123456, 0x654321};
    EXPECT_FALSE(tempestStep(0xF0F0F0, &next));
    EXPECT_EQ(next.first, 0x123456u);
    EXPECT_EQ(next.others, 0x654321u);
}
