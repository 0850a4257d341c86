#pragma once

#include <QString>

#include <functional>

namespace kryzel {

// The desktop's opener: a program run with a file path or an address as its one
// argument ("xdg-open" on PATH). It is started and never waited on: without a desktop
// environment xdg-open runs the chosen program itself and ends only when that program
// does, which may be hours later, or never before this program ends (an opener still
// running then is left running).
//
// `ended` (may be empty) is called once, on this thread, when the opener has ended,
// telling whether a program took the argument. None did when the opener could not be
// started, when it ended with one of xdg-open's own "nothing could open it" codes (1
// wrong use, 2 no such file, 3 no method, 5 and 6 no permission), or when it failed
// within moments of its start (4, "a tool failed", is also what a desktop's own tool
// gives when no program is set for the type; a crash). A failure after that is a
// program that had it and ended badly (an editor that crashed or was killed). Each
// opening that no program took is logged as "opener-failed".
void startDesktopOpener(const QString &argument, std::function<void(bool programTook)> ended);

// Runs this program in place of "xdg-open"; empty puts it back.
void setDesktopOpenerProgram(const QString &program);

// How long after its start a failure still counts as the opener's own (5 s); tests set
// another (a negative value puts it back).
void setDesktopOpenerMoment(int milliseconds);

// The openers started and not ended yet.
int runningDesktopOpeners();

} // namespace kryzel
