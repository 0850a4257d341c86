#pragma once

#include <QString>

#include <cstdint>

namespace kryzel {

// The card reader library's four calls, as a small layer over PC/SC (pcsc-lite). A reader
// handle owns one PC/SC context for the selected reader and, once the card is powered
// up, the connection to the card; ASEReaderClose leaves the card as it is, disconnects
// and releases the context. Calls block until pcscd answers; user-interface thread only.

enum class [[nodiscard]] AseStatus : std::uint32_t {
    Ok = 0,
    NoService,       // no PC/SC daemon to talk to
    NoReader,        // no reader of that name, or no reader at all
    NoCard,          // the reader holds no card, or the card did not power up
    BadParameter,    // a socket, mode, protocol, area or length the layer does not serve
    CardError,       // the card answered with a status other than 90 00
    CommError,       // the reader or card stopped answering
    NoMemory,
};

struct AseReader;
struct AseCard;

// The memory-card protocol: the card's memory is read with the storage-card commands
// (READ BINARY FF B0) that PC/SC readers offer for memory cards.
constexpr std::uint32_t AseMemoryCardProtocol = 0x1000000;
// The socket that serves memory cards, and the power-up mode that uses the given protocols.
constexpr int AseMemoryCardSocket = 3;
constexpr int AsePowerUpMode = 1;
// The card's main memory.
constexpr std::uint16_t AseMainMemoryArea = 16;
// The most bytes one read request may ask for.
constexpr std::uint16_t AseMaxReadLength = 256;

// What to read: the fields in this order, as the library lays them out.
struct AseMemReadRequest
{
    std::uint16_t address = 0;
    std::uint16_t area = AseMainMemoryArea;
    std::uint16_t length = AseMaxReadLength;
};

// Opens the reader of that name; "." is the first reader that holds a card, else the
// first reader. *reader is set only when the status is Ok.
[[nodiscard]] AseStatus ASEReaderOpenByName(const QString &name, AseReader **reader);

// Powers up the card in the socket (connects shared, T=0 or T=1). *protocolInForce
// becomes the protocol asked for when the card is up, and stays as it was otherwise;
// *card is set only when the status is Ok and lives until the reader is closed.
[[nodiscard]] AseStatus ASECardPowerOn(AseReader *reader, int socket, int mode, std::uint32_t protocols,
                                       std::uint32_t *protocolInForce, AseCard **card);

// Reads request.length bytes from the area at the address into buffer (which must hold
// that many). Ok only when the card answered 90 00; a card that answers 6C xx is asked
// again for xx bytes. *byteCount is the number of bytes the card gave (at most
// request.length; fewer when its memory ends sooner).
[[nodiscard]] AseStatus ASEMemCardRead(AseCard *card, const AseMemReadRequest &request, unsigned char *buffer,
                                       std::uint16_t *byteCount);

// Disconnects from the card leaving it powered, releases the reader and frees the handle.
AseStatus ASEReaderClose(AseReader *reader);

} // namespace kryzel
