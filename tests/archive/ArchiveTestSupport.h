#pragma once

#include "archive/ZipAdapter.h"
#include "crypto/EncryptedContainer.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace kryzel::test {

using Entries = std::map<QString, QByteArray>;

// The entries a zip holds, read through the engine.
inline Entries readZipEntries(const QString &zip, bool encrypted)
{
    Entries out;
    std::vector<ArchiveItem> rows;
    if (!ListArchive(zip, rows, encrypted))
        return {{QStringLiteral("<not a zip>"), QByteArray()}};
    QTemporaryDir into;
    for (const ArchiveItem &row : rows) {
        EXPECT_TRUE(ExtractFromZip(zip, row.Name, encrypted, into.path()));
        out[row.Name] = readAll(into.path() + QLatin1Char('/') + row.Name);
    }
    return out;
}

// The entries of a ".kzd", decrypted with the key into a scratch zip that goes again.
inline Entries readKzdEntries(const QString &kzd, const QByteArray &key, const QString &scratchZip)
{
    QFile::remove(scratchZip);
    if (!DecryptContainerToFile(kzd, scratchZip, reinterpret_cast<const unsigned char *>(key.constData()),
                                   int(key.size())))
        return {{QStringLiteral("<not a container>"), QByteArray()}};
    Entries e = readZipEntries(scratchZip, true);
    QFile::remove(scratchZip);
    return e;
}

} // namespace kryzel::test
