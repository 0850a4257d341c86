/*
 * Checks how archive rows are ordered by column. A parameterised suite runs each case through
 * CompareArchiveItems twice, once with the global ReverseSort setting off and once with it on, and
 * checks both the sign of the result and the failure flag. Separate tests cover null rows, and
 * they check that SortArchiveItems keeps ties in their current order and returns false when a
 * value cannot be read. Because ReverseSort is shared state, every test turns it off again.
 */
#include "archive/ArchiveSort.h"
#include "platform/Settings.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace kryzel;

namespace {

// Builds a row whose untouched fields get defaults that parse cleanly. Saved is filled, and
// HasSaved set, only when a saved text is passed, so the "no saved text" case can leave it absent.
ArchiveItem row(const char *name, const char *stamp = "01/01/20 00:00:00", const char *uncompressed = "1",
                const char *compressed = "1", const char *saved = nullptr)
{
    ArchiveItem item;
    item.Name = QString::fromUtf8(name);
    item.TimeStamp = QString::fromLatin1(stamp);
    item.Uncompressed = QString::fromLatin1(uncompressed);
    item.Compressed = QString::fromLatin1(compressed);
    if (saved) {
        item.Saved = QString::fromLatin1(saved);
        item.HasSaved = true;
    }
    return item;
}

struct Case
{
    const char *what;
    ArchiveItem a, b;
    int column;
    int expected;      // without ReverseSort
    // The failure flag CompareArchiveItems should report, whichever way the sort runs.
    bool failed;
};

class CompareArchiveItemsTest : public ::testing::TestWithParam<Case>
{
protected:
    // ReverseSort is global, so it is cleared here even when an assertion stops a case part-way.
    void TearDown() override { settings().ReverseSort = false; }
};

} // namespace

TEST_P(CompareArchiveItemsTest, OrdersByColumnAndReverseFlips)
{
    const Case &c = GetParam();
    // Under reverse the expected result is negated: "Zeta" before "alpha" gives -1 plain and 1
    // reversed, while 0 stays 0.
    for (bool reverse : {false, true}) {
        settings().ReverseSort = reverse;
        // Starts false on each pass, so the check sees only what this call reported.
        bool failed = false;
        EXPECT_EQ(CompareArchiveItems(&c.a, &c.b, c.column, &failed), reverse ? -c.expected : c.expected) << c.what;
        EXPECT_EQ(failed, c.failed) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Columns, CompareArchiveItemsTest,
    ::testing::Values(
        Case{"upper case before lower case", row("Zeta"), row("alpha"), 0, -1, false},
        Case{"a prefix goes first", row("abc"), row("ab"), 0, 1, false},
        Case{"equal names", row("same"), row("same"), 0, 0, false},
        Case{"bytes beyond ASCII last", row("\xc3\xa9t\xc3\xa9"), row("zoo"), 0, 1, false},
        Case{"1999 before 2001", row("a", "12/31/99 23:59:59"), row("b", "01/01/01 00:00:00"), 1, -1, false},
        Case{"1980 before 1999", row("a", "01/01/80 00:00:00"), row("b", "06/15/99 00:00:00"), 1, -1, false},
        Case{"2000 is a year", row("a", "01/01/00 00:00:00"), row("b", "01/01/01 00:00:00"), 1, -1, false},
        Case{"time of day not looked at", row("a", "05/05/05 23:00:00"), row("b", "05/05/05 01:00:00"), 1, 0, false},
        Case{"month 13 is no date", row("a", "13/01/05 00:00:00"), row("b", "01/01/05 00:00:00"), 1, 0, true},
        Case{"30 February is no date", row("a", "02/30/05 00:00:00"), row("b", "01/01/05 00:00:00"), 1, 0, true},
        Case{"letters are no date", row("a", "ab/01/05 00:00:00"), row("b", "01/01/05 00:00:00"), 1, 0, true},
        Case{"short stamp", row("a", "01/01"), row("b", "01/01/05 00:00:00"), 1, 0, true},
        Case{"sizes as numbers", row("a", "", "9"), row("b", "", "10"), 2, -1, false},
        Case{"sizes beyond 32 bits", row("a", "", "4294967296"), row("b", "", "5"), 2, 1, false},
        Case{"compressed column", row("a", "", "1", "300"), row("b", "", "1", "20"), 3, 1, false},
        Case{"saved as numbers", row("a", "", "1", "1", "5%"), row("b", "", "1", "1", "75%"), 4, -1, false},
        Case{"negative saved counts as larger", row("a", "", "1", "1", "-20%"), row("b", "", "1", "1", "75%"), 4, 1,
             false},
        Case{"no saved text", row("a"), row("b", "", "1", "1", "75%"), 4, 0, true},
        Case{"column above 4", row("a"), row("b"), 5, 0, false},
        Case{"negative column", row("a"), row("b"), -1, 0, false}));

// Calls without the failure pointer, so that argument can be left out.
TEST(CompareArchiveItems, MissingRowsCompareEqual)
{
    const ArchiveItem a = row("a");
    EXPECT_EQ(CompareArchiveItems(nullptr, &a, 0), 0);
    EXPECT_EQ(CompareArchiveItems(&a, nullptr, 0), 0);
}

TEST(SortArchiveItems, IsStableAndReportsFailures)
{
    std::vector<ArchiveItem> rows = {row("first", "01/02/03 00:00:00"), row("bad", "00/00/00 00:00:00"),
                                     row("second", "01/02/03 10:00:00"), row("older", "12/31/99 00:00:00")};
    // "00/00/00" is no valid date, so the sort as a whole reports failure.
    EXPECT_FALSE(SortArchiveItems(rows, 1));
    // Equal sizes test stability: the result should keep b2 before b1 and a1 before a2, as given.
    std::vector<ArchiveItem> good = {row("b2", "", "2"), row("a1", "", "1"), row("b1", "", "2"), row("a2", "", "1")};
    EXPECT_TRUE(SortArchiveItems(good, 2));
    QStringList order;
    for (const ArchiveItem &r : good)
        order.append(r.Name);
    EXPECT_EQ(order, QStringList({"a1", "a2", "b2", "b1"}));
    // After the first sort the order is a1, a2, b2, b1. Reversed, the size-2 rows come first, but
    // each tied pair keeps its current order.
    settings().ReverseSort = true;
    EXPECT_TRUE(SortArchiveItems(good, 2));
    order.clear();
    for (const ArchiveItem &r : good)
        order.append(r.Name);
    EXPECT_EQ(order, QStringList({"b2", "b1", "a1", "a2"}));
    // This plain test has no fixture TearDown, so the setting is cleared by hand.
    settings().ReverseSort = false;
}
