#include "resources/Strings.h"

#include <gtest/gtest.h>

using namespace kryzel;

TEST(Strings, EveryMessageTripleIsComplete)
{
    const int firstIds[] = {1100, 1103, 1106, 1109, 1112, 1115, 1118, 1121, 1124, 1127,
                            1130, 1133, 1136, 1139, 1142, 1145, 1148, 1151, 1157, 1160,
                            1163, 1166, 1169, 1172, 1175, 1178, 1181, 1184, 1187, 1190};
    for (int id : firstIds) {
        for (int k = 0; k < 3; ++k)
            EXPECT_FALSE(loadString(id + k).isEmpty()) << id + k;
    }
    EXPECT_EQ(loadString(1160), QStringLiteral("Kryzel has attempted to analyse the contents of an archive and failed."));
    EXPECT_EQ(loadString(1175), QStringLiteral("Archives must have an extension of .kzd or .zip."));
    EXPECT_TRUE(loadString(1162).startsWith(QStringLiteral("1. Use with the correct key\r\n2. ")));
}

TEST(Strings, TipsAndFixedTexts)
{
    for (int id = 10000; id <= 10017; ++id)
        EXPECT_TRUE(loadString(id).startsWith(QStringLiteral("..."))) << id;
    EXPECT_FALSE(hasString(10018));
    EXPECT_EQ(loadString(1311).size(), 209);
    EXPECT_EQ(loadString(1506), QStringLiteral("Working - please wait..."));
    EXPECT_EQ(loadString(1006), QStringLiteral("Kryzel3"));
    EXPECT_EQ(loadString(1702).size(), 28);
    EXPECT_TRUE(loadString(1001).isEmpty());
    EXPECT_TRUE(loadString(99999).isEmpty());
}
