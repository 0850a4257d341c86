#pragma once

#include <QString>

namespace kryzel {

// With KRYZEL_EVENT_LOG=<file> set, appends "<kind> <detail>" as one line per
// observable event (message shown, box text, sound, help context, start). Never
// pass a key, a password or typed text here.
void logEvent(const QString &kind, const QString &detail = QString());

} // namespace kryzel
