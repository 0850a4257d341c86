// The card reader layer and the read sequence against a real pcscd with vpcd's virtual
// readers and our memory-card emulator (run through scripts/card-rig.sh).
#include "keys/AseCalls.h"
#include "keys/SmartCardReader.h"
#include "tests/keys/VirtualCard.h"

#include <PCSC/winscard.h>

#include <array>
#include <optional>
#include <string>

#include <gtest/gtest.h>

using namespace kryzel;
using namespace kryzel::cardtest;

namespace {

// Copies the key's bytes into a QByteArray so EXPECT_EQ can compare and print them.
QByteArray bytesOf(const SecretBytes &key)
{
    return QByteArray(reinterpret_cast<const char *>(key.data()), qsizetype(key.size()));
}

// Every byte value in turn, so a key shows where in memory it came from.
QByteArray patterned(int size, int start = 0x41)
{
    // Byte i is (start + 7*i) mod 256, e.g. from 0x41: 0x41, 0x48, 0x4F; since 7 and 256 share no
    // factor, 256 bytes give every value once.
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((start + i * 7) & 0xFF);
    return data;
}

// Connects to the reader exclusively and lets go again: true when nobody else holds it.
bool readerIsFree(const QString &reader)
{
    // Failing to get a context counts as not free.
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return false;
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    const std::string name = reader.toStdString();
    // An exclusive connect fails while any other handle holds the reader, so its success proves
    // the reader was released.
    const LONG rv = SCardConnect(context, name.c_str(), SCARD_SHARE_EXCLUSIVE, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                                 &card, &protocol);
    // Disconnects at once so the check itself does not hold the reader.
    if (rv == SCARD_S_SUCCESS)
        SCardDisconnect(card, SCARD_LEAVE_CARD);
    SCardReleaseContext(context);
    return rv == SCARD_S_SUCCESS;
}

class SmartCardReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString missing = rigMissing();
        if (!missing.isEmpty())
            GTEST_SKIP() << "smart-card rig: " << missing.toStdString();
    }

    // Puts a card in, failing the test when the rig cannot.
    std::unique_ptr<VirtualCard> insert(int reader, const CardBehaviour &behaviour)
    {
        // EXPECT rather than ASSERT lets the calling test go on and report its own failures.
        auto card = std::make_unique<VirtualCard>(reader, behaviour);
        EXPECT_TRUE(card->inserted()) << card->error().toStdString();
        return card;
    }

    SmartCardReader reader;
};

// One read scenario: where the card sits, how it behaves, which reader name is asked for, and the
// key expected.
struct CardCase
{
    const char *name;
    int cardIn;              // reader 0 or 1; -1 for no card
    CardBehaviour card;
    QString readerName;
    std::optional<QByteArray> key; // none: the attempt fails
};

std::vector<CardCase> cardCases()
{
    // Patterned memory makes memory.left(5) identify the first five addresses; the zeros case
    // checks that all-zero bytes still count as a successful read.
    const QByteArray memory = patterned(256);
    const QByteArray zeros(16, '\0');
    // "." picks whichever reader holds a card, while a name must match exactly, letter case
    // included. Fewer than five data bytes fail, exactly five succeed, and a request to ask again
    // succeeds for 16 bytes but fails for 3, which is short of five.
    return {
        {"card present, reader by name", 0, CardBehaviour(memory), FirstReader, memory.left(5)},
        {"card present, default reader", 0, CardBehaviour(memory), QStringLiteral("."), memory.left(5)},
        {"no card in the named reader", -1, CardBehaviour(), FirstReader, std::nullopt},
        {"no card in any reader", -1, CardBehaviour(), QStringLiteral("."), std::nullopt},
        {"all-zero first bytes", 0, CardBehaviour(zeros), FirstReader, QByteArray(5, '\0')},
        {"error status 6A 82", 0, CardBehaviour(memory).answering(QByteArray::fromHex("6A82")), FirstReader, std::nullopt},
        {"warning status 62 82", 0, CardBehaviour(memory).answering(QByteArray::fromHex("6282")), FirstReader, std::nullopt},
        {"only 4 data bytes", 0, CardBehaviour(memory).giving(4), FirstReader, std::nullopt},
        {"no data bytes", 0, CardBehaviour(memory).giving(0), FirstReader, std::nullopt},
        {"exactly 5 data bytes", 0, CardBehaviour(memory).giving(5), FirstReader, memory.left(5)},
        {"6C 10: asked again for 16 bytes", 0, CardBehaviour(memory).serving(16), FirstReader, memory.left(5)},
        {"6C 03: only 3 bytes on offer", 0, CardBehaviour(memory).serving(3), FirstReader, std::nullopt},
        {"card leaves during the read", 0, CardBehaviour(memory).leavingOnRead(), FirstReader, std::nullopt},
        {"reader name unknown", 0, CardBehaviour(memory), QStringLiteral("No Such Reader"), std::nullopt},
        {"reader name in other letter case", 0, CardBehaviour(memory), QStringLiteral("virtual pcd 00 00"), std::nullopt},
        {"named reader empty, card in the other", 0, CardBehaviour(memory), SecondReader, std::nullopt},
        {"default reader: only the second holds a card", 1, CardBehaviour(memory), QStringLiteral("."), memory.left(5)},
        {"second reader by name", 1, CardBehaviour(memory), SecondReader, memory.left(5)},
    };
}

class SmartCardCases : public SmartCardReaderTest, public ::testing::WithParamInterface<CardCase>
{
};

TEST_P(SmartCardCases, ReadGivesTheFirstFiveBytesOrFails)
{
    const CardCase &c = GetParam();
    // A cardIn of -1 leaves both readers empty.
    std::unique_ptr<VirtualCard> card;
    if (c.cardIn >= 0)
        card = insert(c.cardIn, c.card);
    SecretBytes bytes;
    // Pre-filled "stale" shows that a failed read clears the output and a successful one replaces
    // it.
    bytes.assign(reinterpret_cast<const unsigned char *>("stale"), 5);
    const bool read = reader.ReadSmartCard(c.readerName, &bytes);
    EXPECT_EQ(read, c.key.has_value());
    EXPECT_EQ(bytesOf(bytes), c.key.value_or(QByteArray()));
    // The attempt let go of the reader whatever happened.
    if (c.cardIn >= 0 && !c.card.leaveOnRead) {
        EXPECT_TRUE(readerIsFree(c.cardIn == 0 ? FirstReader : SecondReader));
    }
}

INSTANTIATE_TEST_SUITE_P(Cards, SmartCardCases, ::testing::ValuesIn(cardCases()),
                         [](const ::testing::TestParamInfo<CardCase> &info) {
                             // Test names from the case name with every non-alphanumeric character
                             // made an underscore, e.g. "6C 10: asked" becomes "6C_10__asked",
                             // since gtest names allow only letters, digits and underscores.
                             std::string name;
                             for (const char *p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST_F(SmartCardReaderTest, SecondAttemptAfterTheCardIsInsertedSucceeds)
{
    SecretBytes bytes;
    // Before any card is in, the default reader fails and gives no bytes.
    EXPECT_FALSE(reader.ReadSmartCard(QStringLiteral("."), &bytes));
    EXPECT_TRUE(bytes.empty());
    const QByteArray memory = patterned(256, 0x90);
    {
        auto card = insert(0, CardBehaviour(memory));
        EXPECT_TRUE(reader.ReadSmartCard(QStringLiteral("."), &bytes));
        EXPECT_EQ(bytesOf(bytes), memory.left(5));
        // And again: nothing of the first attempt stands in the way.
        EXPECT_TRUE(reader.ReadSmartCard(FirstReader, &bytes));
        EXPECT_EQ(bytesOf(bytes), memory.left(5));
    }
    // The card is taken out again: the next attempt fails and gives nothing.
    EXPECT_FALSE(reader.ReadSmartCard(FirstReader, &bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST_F(SmartCardReaderTest, ReaderHeldByAnotherProgramFailsUntilItLetsGo)
{
    const QByteArray memory = patterned(256);
    auto card = insert(0, CardBehaviour(memory));
    SCARDCONTEXT context = 0;
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context), SCARD_S_SUCCESS);
    SCARDHANDLE held = 0;
    DWORD protocol = 0;
    const std::string name = FirstReader.toStdString();
    // Holds reader 0 exclusively, as another program would, while the card is in.
    ASSERT_EQ(SCardConnect(context, name.c_str(), SCARD_SHARE_EXCLUSIVE, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &held,
                           &protocol),
              SCARD_S_SUCCESS);
    SecretBytes bytes;
    // While held, the read fails and gives no bytes; once released, it succeeds.
    EXPECT_FALSE(reader.ReadSmartCard(FirstReader, &bytes));
    EXPECT_TRUE(bytes.empty());
    SCardDisconnect(held, SCARD_LEAVE_CARD);
    SCardReleaseContext(context);
    EXPECT_TRUE(reader.ReadSmartCard(FirstReader, &bytes));
    EXPECT_EQ(bytesOf(bytes), memory.left(5));
}

// The layer's four calls, as the read sequence uses them, and what they refuse.
TEST_F(SmartCardReaderTest, LayerCallsKeepToTheirRequest)
{
    const QByteArray memory = patterned(256);
    auto card = insert(0, CardBehaviour(memory));
    AseReader *handle = nullptr;
    ASSERT_EQ(ASEReaderOpenByName(FirstReader, &handle), AseStatus::Ok);
    std::uint32_t protocol = 0;
    AseCard *powered = nullptr;
    // Only the memory-card socket, mode and protocol are served; the protocol in force
    // stays as it was.
    EXPECT_EQ(ASECardPowerOn(handle, 2, AsePowerUpMode, AseMemoryCardProtocol, &protocol, &powered),
              AseStatus::BadParameter);
    // Each call gets one of socket, mode and protocol wrong in turn.
    EXPECT_EQ(ASECardPowerOn(handle, AseMemoryCardSocket, 0, AseMemoryCardProtocol, &protocol, &powered),
              AseStatus::BadParameter);
    EXPECT_EQ(ASECardPowerOn(handle, AseMemoryCardSocket, AsePowerUpMode, 1, &protocol, &powered),
              AseStatus::BadParameter);
    // The refused power-ons wrote neither the protocol nor the card handle.
    EXPECT_EQ(protocol, 0u);
    EXPECT_EQ(powered, nullptr);
    ASSERT_EQ(ASECardPowerOn(handle, AseMemoryCardSocket, AsePowerUpMode, AseMemoryCardProtocol, &protocol, &powered),
              AseStatus::Ok);
    EXPECT_EQ(protocol, AseMemoryCardProtocol);
    ASSERT_NE(powered, nullptr);

    std::uint16_t count = 0;
    std::array<unsigned char, 256> buffer{};
    // An unknown area 17, and lengths 0 and 257, which lie outside what the 7- and 256-byte reads
    // below accept, are refused.
    EXPECT_EQ(ASEMemCardRead(powered, {0, 17, 256}, buffer.data(), &count), AseStatus::BadParameter);
    EXPECT_EQ(ASEMemCardRead(powered, {0, AseMainMemoryArea, 0}, buffer.data(), &count), AseStatus::BadParameter);
    EXPECT_EQ(ASEMemCardRead(powered, {0, AseMainMemoryArea, 257}, buffer.data(), &count), AseStatus::BadParameter);

    // A read of 7 bytes from address 3 fills exactly 7 bytes (the sanitizers watch the rest).
    std::vector<unsigned char> seven(7);
    // Address 3 with length 7 should give pattern bytes 3 to 9, which is memory.mid(3, 7).
    ASSERT_EQ(ASEMemCardRead(powered, {3, AseMainMemoryArea, 7}, seven.data(), &count), AseStatus::Ok);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(seven.data()), 7), memory.mid(3, 7));

    // The default request reads all 256 bytes from address 0.
    ASSERT_EQ(ASEMemCardRead(powered, AseMemReadRequest(), buffer.data(), &count), AseStatus::Ok);
    EXPECT_EQ(count, 256);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(buffer.data()), 256), memory);
    // Closing must release the reader, as the exclusive connect then shows.
    EXPECT_EQ(ASEReaderClose(handle), AseStatus::Ok);
    EXPECT_TRUE(readerIsFree(FirstReader));

    // A name that matches no reader gives NoReader.
    EXPECT_EQ(ASEReaderOpenByName(QStringLiteral("No Such Reader"), &handle), AseStatus::NoReader);
}

TEST_F(SmartCardReaderTest, FailedReadLeavesNoCardBytesAndARereadGivesItsCount)
{
    const QByteArray memory = patterned(256);
    // An error status, and a card that asks to be asked again for 200 bytes, which is all it has.
    for (const CardBehaviour &behaviour : {CardBehaviour(memory).answering(QByteArray::fromHex("6A82")),
                                           CardBehaviour(memory).serving(200)}) {
        auto card = insert(0, behaviour);
        AseReader *handle = nullptr;
        ASSERT_EQ(ASEReaderOpenByName(FirstReader, &handle), AseStatus::Ok);
        std::uint32_t protocol = 0;
        AseCard *powered = nullptr;
        ASSERT_EQ(ASECardPowerOn(handle, AseMemoryCardSocket, AsePowerUpMode, AseMemoryCardProtocol, &protocol,
                                 &powered),
                  AseStatus::Ok);
        std::array<unsigned char, 256> buffer;
        // Filled with 0xAA so the result shows what the read wrote: on the error path the whole
        // buffer comes back zeroed.
        buffer.fill(0xAA);
        std::uint16_t count = 0;
        const AseStatus status = ASEMemCardRead(powered, AseMemReadRequest(), buffer.data(), &count);
        // Only the second behaviour sets exactLength.
        if (behaviour.exactLength > 0) {
            // 6C C8: asked again for 200 bytes, and the card has no more.
            EXPECT_EQ(status, AseStatus::Ok);
            EXPECT_EQ(count, 200);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(buffer.data()), 200), memory.left(200));
        } else {
            EXPECT_EQ(status, AseStatus::CardError);
            EXPECT_EQ(count, 0);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(buffer.data()), 256), QByteArray(256, '\0'));
        }
        EXPECT_EQ(ASEReaderClose(handle), AseStatus::Ok);
    }
}

// Run with PCSCLITE_CSOCK_NAME naming a socket nobody serves (no rig needed): the
// user without a running pcscd.
TEST(SmartCardWithoutService, EveryAttemptFailsWithoutPcscd)
{
    // Runs only when the environment marks the no-service setup; otherwise a live pcscd would make
    // it fail.
    if (qEnvironmentVariable("KRYZEL_NO_PCSCD") != QLatin1String("1"))
        GTEST_SKIP() << "runs only with PCSCLITE_CSOCK_NAME pointing nowhere (smartcard_no_pcscd_tests)";
    SmartCardReader reader;
    for (const QString &name : {QStringLiteral("."), FirstReader}) {
        SecretBytes bytes;
        EXPECT_FALSE(reader.ReadSmartCard(name, &bytes));
        EXPECT_TRUE(bytes.empty());
    }
    AseReader *handle = nullptr;
    // Without the service, opening reports NoService and leaves the handle null.
    EXPECT_EQ(ASEReaderOpenByName(QStringLiteral("."), &handle), AseStatus::NoService);
    EXPECT_EQ(handle, nullptr);
}

} // namespace
