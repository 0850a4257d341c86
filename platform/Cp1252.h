#pragma once

#include <QByteArray>
#include <QString>

namespace kryzel {

// Key texts and single-byte file texts become bytes through Windows-1252, one byte per
// character. A character the code page cannot hold is refused, never changed.
bool cp1252Holds(QChar c);
bool toCp1252(const QString &text, QByteArray *bytes);
QString fromCp1252(const QByteArray &bytes);

} // namespace kryzel
