#pragma once

#include <QString>

namespace kryzel {

// Registers "*.kzd" as "Kryzel Archive" for this user, opened by this program with the
// file's path as its one argument: a shared-mime-info package and a desktop entry under
// $XDG_DATA_HOME (default ~/.local/share). Each step is skipped silently, with the
// steps after it, when its folder or file cannot be written.
void writeFileAssociation(const QString &programPath);

} // namespace kryzel
