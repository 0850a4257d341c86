#pragma once

#include <QByteArray>
#include <QString>

namespace kryzel {

// Key texts and single-byte file texts become bytes through Windows-1252, one byte per
// character. A character the code page cannot hold is refused, never changed.
bool cp1252Holds(QChar c);
bool toCp1252(const QString &text, QByteArray *bytes);
QString fromCp1252(const QByteArray &bytes);

// One character at a time: the character of a byte, and the byte of a character
// (-1 when the code page cannot hold it).
char16_t cp1252Char(unsigned char byte);
int cp1252Byte(char16_t c);

} // namespace kryzel
