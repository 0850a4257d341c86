#pragma once

#include <QString>

namespace kryzel {

// The desktop's opener: a program run with a file path or an address as its one
// argument ("xdg-open" on PATH). It waits for the opener's verdict while events go on;
// only an exit with 0 means a program took it ("no handler for the type", a crash or
// a missing opener is a failure, logged as "opener-failed").
bool runDesktopOpener(const QString &argument);

// Runs this program in place of "xdg-open"; empty puts it back.
void setDesktopOpenerProgram(const QString &program);

} // namespace kryzel
