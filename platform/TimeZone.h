#pragma once

namespace kryzel {

// Names the system's time zone in TZ when nothing does (":/etc/localtime", the zone
// the C library would take anyway), so that each local-time conversion (one per entry
// when a zip's directory is read) no longer looks at the zone file again. Called at the
// start of main, before any thread runs; a TZ already set is left as it is.
void settleTimeZone();

} // namespace kryzel
