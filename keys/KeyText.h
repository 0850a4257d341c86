#pragma once

#include "platform/SecretBytes.h"

#include <QString>

namespace kryzel {

// The longest key in bytes: 5 while International is on, else 56.
constexpr int InternationalKeyLimit = 5;
constexpr int FullKeyLimit = 56;
constexpr int keyLimit(bool international) { return international ? InternationalKeyLimit : FullKeyLimit; }

// True when every character of a key text has its Windows-1252 byte.
bool keyTextHolds(const QString &text);

// The key text's Windows-1252 bytes, one per character. False (and *key empty) when
// a character has no byte. The intermediate copy is zeroed.
bool keyTextToBytes(const QString &text, SecretBytes *key);

// Zeroes the text's characters in place when it alone owns its storage (a shared text
// is left to its other owners). True when it did.
bool zeroOwnedText(QString &text);

// Lets a text go, its characters zeroed first where they are its own.
void wipeText(QString &text);

} // namespace kryzel
