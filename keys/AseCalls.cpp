/*
 * Implements the reader layer on PC/SC. Opening a reader establishes a system-scope context, lists
 * the readers and picks one by name or by card presence. Powering up connects shared and keeps the
 * handle and active protocol in the AseCard embedded in that reader, so the card pointer handed
 * out lives exactly as long as the reader. Reads send READ BINARY commands inside a transaction,
 * re-asking once on 6C. Closing disconnects, releases the context and deletes the reader; statusOf
 * maps every PC/SC code to an AseStatus.
 */
#include "keys/AseCalls.h"

#include "platform/SecretBytes.h"

#include <PCSC/winscard.h>

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <vector>

namespace kryzel {

// Embedded by value in AseReader, so ASECardPowerOn can hand out a pointer to it without a
// separate allocation.
struct AseCard
{
    SCARDHANDLE handle = 0;
    DWORD protocol = 0;
};

// connected is true only while card.handle holds a live connection; power-on and close disconnect
// only then.
struct AseReader
{
    SCARDCONTEXT context = 0;
    std::string name;
    AseCard card;
    bool connected = false;
};

namespace {

// A response: up to 256 data bytes and the status word.
constexpr DWORD kResponseSize = AseMaxReadLength + 2;
// Room for the names of the readers pcscd knows (it serves a few dozen at most).
constexpr std::size_t kMaxReaderList = 65536;

// Any PC/SC code not listed here, including unexpected warnings, becomes CommError.
AseStatus statusOf(LONG rv)
{
    switch (rv) {
    case SCARD_S_SUCCESS:
        return AseStatus::Ok;
    case SCARD_E_NO_SERVICE:
    case SCARD_E_SERVICE_STOPPED:
        return AseStatus::NoService;
    case SCARD_E_UNKNOWN_READER:
    case SCARD_E_NO_READERS_AVAILABLE:
    case SCARD_E_READER_UNAVAILABLE:
        return AseStatus::NoReader;
    case SCARD_E_NO_SMARTCARD:
    case SCARD_W_REMOVED_CARD:
    case SCARD_W_UNRESPONSIVE_CARD:
    case SCARD_W_UNPOWERED_CARD:
    case SCARD_W_UNSUPPORTED_CARD:
    case SCARD_E_PROTO_MISMATCH:
        return AseStatus::NoCard;
    case SCARD_E_NO_MEMORY:
        return AseStatus::NoMemory;
    case SCARD_E_INVALID_PARAMETER:
    case SCARD_E_INVALID_VALUE:
        return AseStatus::BadParameter;
    default:
        return AseStatus::CommError;
    }
}

// The names of the readers pcscd knows, in its order.
AseStatus listReaders(SCARDCONTEXT context, std::vector<std::string> *names)
{
    DWORD size = 0;
    // A null buffer asks pcscd only for the size the list needs.
    LONG rv = SCardListReaders(context, nullptr, nullptr, &size);
    if (rv != SCARD_S_SUCCESS)
        return statusOf(rv);
    // A zero size or one beyond the fixed room is refused rather than sizing the buffer from
    // pcscd's figure.
    if (size == 0 || size > kMaxReaderList)
        return AseStatus::CommError;
    // A list of names, each ended by a zero, and one more zero at the end.
    std::vector<char> all(kMaxReaderList + 1, '\0');
    // The buffer has one byte more than size admits, always zero, so reading a name never runs
    // past the buffer even if the list lacks its ending zero.
    size = kMaxReaderList;
    rv = SCardListReaders(context, nullptr, all.data(), &size);
    if (rv != SCARD_S_SUCCESS)
        return statusOf(rv);
    // Example: "A\0BB\0\0" gives "A" at 0, then "BB" at 2, and stops on the zero at 5.
    for (std::size_t at = 0; at < kMaxReaderList && all[at] != '\0';) {
        names->emplace_back(all.data() + at);
        at += names->back().size() + 1;
    }
    return names->empty() ? AseStatus::NoReader : AseStatus::Ok;
}

// The first reader that holds a card, else the first reader.
std::string defaultReader(SCARDCONTEXT context, const std::vector<std::string> &names)
{
    std::vector<SCARD_READERSTATE> states(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        states[i].szReader = names[i].c_str();
        states[i].dwCurrentState = SCARD_STATE_UNAWARE;
    }
    // A timeout of 0 asks for the present state without waiting; if the call fails the first
    // reader is chosen.
    if (SCardGetStatusChange(context, 0, states.data(), DWORD(states.size())) == SCARD_S_SUCCESS) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (states[i].dwEventState & SCARD_STATE_PRESENT)
                return names[i];
        }
    }
    // names is never empty here, since listReaders returns Ok only with at least one name.
    return names.front();
}

// Sends one READ BINARY and copies at most `room` data bytes into buffer.
AseStatus readBinary(const AseCard &card, std::uint16_t address, int le, unsigned char *buffer, std::size_t room,
                     std::size_t *got, unsigned char sw[2])
{
    // Example: address 0x0123 and le 256 give FF B0 01 23 00; masking turns 256 into 00, the
    // short-Le value for 256 bytes.
    const std::array<unsigned char, 5> apdu = {0xFF, 0xB0, static_cast<unsigned char>(address >> 8),
                                               static_cast<unsigned char>(address & 0xFF),
                                               static_cast<unsigned char>(le & 0xFF)};
    std::array<unsigned char, kResponseSize> response{};
    DWORD length = response.size();
    // Only T=1 uses the T=1 header; any other active protocol is sent as T=0.
    const SCARD_IO_REQUEST *pci = card.protocol == SCARD_PROTOCOL_T1 ? SCARD_PCI_T1 : SCARD_PCI_T0;
    const LONG rv = SCardTransmit(card.handle, pci, apdu.data(), apdu.size(), nullptr, response.data(), &length);
    AseStatus status = statusOf(rv);
    // Fewer than 2 bytes leaves no status word to read, so it counts as a communication failure.
    if (status == AseStatus::Ok && (length < 2 || length > response.size()))
        status = AseStatus::CommError;
    if (status == AseStatus::Ok) {
        sw[0] = response[length - 2];
        sw[1] = response[length - 1];
        *got = std::min<std::size_t>(length - 2, room);
        std::copy_n(response.data(), *got, buffer);
    }
    // The response is wiped on every path because it may hold card data.
    secureZero(response.data(), response.size());
    return status;
}

} // namespace

AseStatus ASEReaderOpenByName(const QString &name, AseReader **reader)
{
    if (!reader)
        return AseStatus::BadParameter;
    SCARDCONTEXT context = 0;
    LONG rv = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
    if (rv != SCARD_S_SUCCESS)
        return statusOf(rv);
    AseStatus status = AseStatus::Ok;
    try {
        std::vector<std::string> names;
        status = listReaders(context, &names);
        std::string chosen;
        if (status == AseStatus::Ok) {
            if (name == QLatin1String(".")) {
                chosen = defaultReader(context, names);
            } else {
                const std::string wanted = name.toStdString();
                // Only an exact byte match with a listed name is accepted.
                for (const std::string &n : names) {
                    if (n == wanted)
                        chosen = n;
                }
                if (chosen.empty())
                    status = AseStatus::NoReader;
            }
        }
        if (status == AseStatus::Ok) {
            // new may throw bad_alloc, caught below; on success the reader takes over the context.
            auto *opened = new AseReader;
            opened->context = context;
            opened->name = chosen;
            *reader = opened;
            return AseStatus::Ok;
        }
    } catch (const std::bad_alloc &) {
        status = AseStatus::NoMemory;
    }
    // Reached on every failure, so the context is never leaked.
    SCardReleaseContext(context);
    return status;
}

AseStatus ASECardPowerOn(AseReader *reader, int socket, int mode, std::uint32_t protocols,
                         std::uint32_t *protocolInForce, AseCard **card)
{
    if (!reader || !protocolInForce || !card || socket != AseMemoryCardSocket || mode != AsePowerUpMode
        || protocols != AseMemoryCardProtocol)
        return AseStatus::BadParameter;
    // Powering up again drops the earlier connection first, leaving the card powered.
    if (reader->connected) {
        SCardDisconnect(reader->card.handle, SCARD_LEAVE_CARD);
        reader->connected = false;
    }
    DWORD active = 0;
    const LONG rv = SCardConnect(reader->context, reader->name.c_str(), SCARD_SHARE_SHARED,
                                 SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &reader->card.handle, &active);
    if (rv != SCARD_S_SUCCESS)
        return statusOf(rv);
    reader->connected = true;
    reader->card.protocol = active;
    *protocolInForce = protocols;
    *card = &reader->card;
    return AseStatus::Ok;
}

AseStatus ASEMemCardRead(AseCard *card, const AseMemReadRequest &request, unsigned char *buffer,
                         std::uint16_t *byteCount)
{
    if (!card || !buffer || !byteCount || request.area != AseMainMemoryArea || request.length == 0
        || request.length > AseMaxReadLength)
        return AseStatus::BadParameter;
    *byteCount = 0;
    // Both commands of a 6C re-ask go to the card without another program in between.
    LONG rv = SCardBeginTransaction(card->handle);
    if (rv != SCARD_S_SUCCESS)
        return statusOf(rv);
    std::size_t got = 0;
    unsigned char sw[2] = {0, 0};
    AseStatus status = readBinary(*card, request.address, request.length, buffer, request.length, &got, sw);
    if (status == AseStatus::Ok && sw[0] == 0x6C) {
        // Wrong length: the card names the length it serves.
        status = readBinary(*card, request.address, sw[1], buffer, request.length, &got, sw);
    }
    // The transaction ends before the status is judged; its own result is ignored.
    SCardEndTransaction(card->handle, SCARD_LEAVE_CARD);
    // Any status word but 90 00, including a second 6C, is CardError.
    if (status == AseStatus::Ok && (sw[0] != 0x90 || sw[1] != 0x00))
        status = AseStatus::CardError;
    if (status != AseStatus::Ok) {
        // On failure the whole buffer is wiped so no partial card data remains.
        secureZero(buffer, request.length);
        return status;
    }
    *byteCount = std::uint16_t(got);
    return AseStatus::Ok;
}

AseStatus ASEReaderClose(AseReader *reader)
{
    if (!reader)
        return AseStatus::BadParameter;
    LONG rv = SCARD_S_SUCCESS;
    if (reader->connected)
        rv = SCardDisconnect(reader->card.handle, SCARD_LEAVE_CARD);
    // The context is released and the handle freed even when disconnecting failed; that failure
    // takes precedence in the status.
    const LONG released = SCardReleaseContext(reader->context);
    delete reader;
    return statusOf(rv != SCARD_S_SUCCESS ? rv : released);
}

} // namespace kryzel
