#pragma once

namespace kryzel {

// Keeps keys and plain data out of core files: no core dump (RLIMIT_CORE 0) and no
// dumpable state (also keeps other processes of the user from attaching). Called first
// thing in main. True when both took effect.
bool disableCoreDumps();

} // namespace kryzel
