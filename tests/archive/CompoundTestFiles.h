#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kryzel::test {

// Elements of a compound file made with libgsf: a path inside the file ("A/b") and the
// bytes of a stream, or nothing for a storage. Parents come first; a name after the
// longest storage path may hold "/" itself.
using Layout = std::vector<std::pair<QString, std::optional<QByteArray>>>;

// Class ids by storage path ("" for the root), 16 bytes each.
using ClassIds = std::map<QString, QByteArray>;

bool makeCompound(const QString &path, const Layout &layout, const ClassIds &ids = {});

} // namespace kryzel::test
