#pragma once

#include "platform/SecretBytes.h"

#include <QString>

namespace kryzel {

// The card reader behind the key dialog's Smart card tab. One attempt opens the reader
// of the given name, powers the card up, reads its main memory and closes the reader.
class SmartCardSource
{
public:
    virtual ~SmartCardSource() = default;

    // Runs one attempt. On success *firstBytes holds the first 5 bytes of the card's
    // main memory and the result is true; false when the attempt failed.
    [[nodiscard]] virtual bool ReadSmartCard(const QString &readerName, SecretBytes *firstBytes) = 0;
};

// The source the key dialog uses; none until the card reader layer installs one, and
// then every attempt fails as with no reader. Not owned.
SmartCardSource *smartCardSource();
void setSmartCardSource(SmartCardSource *source);

// The bytes of a key taken from a card.
constexpr int SmartCardKeyLength = 5;

} // namespace kryzel
