#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

// A failing comparison of Qt strings says what the strings were, not their bytes in hex.
TEST(TestSupportTest, QtStringsPrintReadably)
{
    struct Case
    {
        std::string printed;
        std::string expected;
    };
    const Case cases[] = {
        {::testing::PrintToString(QStringLiteral("Grüße \"da\"\n")), "\"Grüße \\\"da\\\"\\n\""},
        {::testing::PrintToString(QString()), "\"\""},
        {::testing::PrintToString(QStringList{QStringLiteral("Click"), QStringLiteral("Close")}),
         "[\"Click\", \"Close\"]"},
        {::testing::PrintToString(QStringList()), "[]"},
        {::testing::PrintToString(QByteArray("PK\x03\x04\xff", 5)), "\"PK\\x03\\x04\\xff\""},
        {::testing::PrintToString(QByteArray(600, 'a')), "\"" + std::string(512, 'a') + "\"... (600 bytes)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.printed, c.expected);
}
