#include "keys/SmartCardReader.h"

#include "keys/AseCalls.h"
#include "platform/EventLog.h"

#include <array>

namespace kryzel {

bool SmartCardReader::ReadSmartCard(const QString &readerName, SecretBytes *firstBytes)
{
    if (!firstBytes)
        return false;
    firstBytes->clear();
    const QString name = readerName;
    AseReader *reader = nullptr;
    if (ASEReaderOpenByName(name, &reader) != AseStatus::Ok) {
        logEvent(QStringLiteral("smart-card"), QStringLiteral("failed"));
        return false;
    }

    bool failed = true;
    std::array<unsigned char, AseMaxReadLength> buffer{};
    std::uint32_t protocol = 0;
    AseCard *card = nullptr;
    const AseStatus powered = ASECardPowerOn(reader, AseMemoryCardSocket, AsePowerUpMode, AseMemoryCardProtocol,
                                             &protocol, &card);
    if (powered == AseStatus::Ok && protocol == AseMemoryCardProtocol) {
        secureZero(buffer.data(), buffer.size());
        std::uint16_t byteCount = 0;
        const AseMemReadRequest request; // 256 bytes from address 0 of the main memory
        // A short answer is a failed read, never a key padded from the zeroed buffer.
        failed = ASEMemCardRead(card, request, buffer.data(), &byteCount) != AseStatus::Ok
            || byteCount < SmartCardKeyLength;
    }
    // The attempt's outcome is known by now; a reader that does not close changes nothing.
    (void)ASEReaderClose(reader);

    if (!failed) {
        try {
            firstBytes->assign(buffer.data(), SmartCardKeyLength);
        } catch (...) {
            secureZero(buffer.data(), buffer.size());
            throw;
        }
    }
    secureZero(buffer.data(), buffer.size());
    // Only the outcome: no card byte reaches a log.
    logEvent(QStringLiteral("smart-card"), failed ? QStringLiteral("failed") : QStringLiteral("read"));
    return !failed;
}

} // namespace kryzel
