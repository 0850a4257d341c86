#pragma once

#include "keys/SmartCardSource.h"

namespace kryzel {

// The key dialog's card source over the card reader layer (PC/SC). One attempt opens the
// reader, powers the card up, reads the first 256 bytes of its main memory and closes
// the reader again, whatever happened; no handle outlives the attempt.
class SmartCardReader : public SmartCardSource
{
public:
    // Succeeds (true) only when the card answered the read with 90 00 and at least 5
    // bytes; *firstBytes then holds those 5. On failure *firstBytes is left empty.
    [[nodiscard]] bool ReadSmartCard(const QString &readerName, SecretBytes *firstBytes) override;
};

} // namespace kryzel
