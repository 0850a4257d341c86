#pragma once

#include "archive/ZipAdapter.h"
#include "crypto/EncryptedContainer.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zip.h>

#include <map>
#include <utility>
#include <vector>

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

// One stored entry of a zip written byte for byte by craftZip.
struct CraftedEntry
{
    QByteArray name;         // the stored bytes
    QByteArray data;
    bool utf8Flag = false;   // general purpose bit 11
    quint16 method = 0;      // the method the headers name (the data stays stored)
    bool encryptedFlag = false;   // general purpose bit 0 (the data stays plain)
};

inline void appendLittle(QByteArray &out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

inline quint32 craftCrc(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A zip of stored entries, as any tool writes it: the bytes of prefix (a
// self-extractor's stub, the offsets counting it), then each entry's local header and
// data, the directory and the end record. The directory names only the entries whose
// places are in listed (all when empty), and the end record agrees with it.
inline QByteArray craftZip(const std::vector<CraftedEntry> &entries, std::vector<int> listed = {},
                           const QByteArray &prefix = QByteArray(), const QByteArray &comment = QByteArray())
{
    if (listed.empty()) {
        for (int i = 0; i < int(entries.size()); ++i)
            listed.push_back(i);
    }
    QByteArray out = prefix;
    QByteArray directory;
    std::vector<QByteArray> records;
    for (const CraftedEntry &e : entries) {
        const quint64 offset = quint64(out.size());
        QByteArray common;
        appendLittle(common, 20, 2);                       // version needed
        appendLittle(common, (e.utf8Flag ? 0x0800 : 0) | (e.encryptedFlag ? 1 : 0), 2);   // flags
        appendLittle(common, e.method, 2);                 // stored unless told
        appendLittle(common, 0x5000, 2);                   // 10:00:00
        appendLittle(common, 0x52CF, 2);                   // 2021-06-15
        appendLittle(common, craftCrc(e.data), 4);
        appendLittle(common, quint64(e.data.size()), 4);
        appendLittle(common, quint64(e.data.size()), 4);
        appendLittle(common, quint64(e.name.size()), 2);
        appendLittle(common, 0, 2);                        // extra field
        out += QByteArray("PK\x03\x04", 4) + common + e.name + e.data;
        QByteArray record = QByteArray("PK\x01\x02", 4);
        appendLittle(record, 0x031E, 2);                   // made by: Unix
        record += common;
        appendLittle(record, 0, 2);                        // comment
        appendLittle(record, 0, 2);                        // disk
        appendLittle(record, 0, 2);                        // internal attributes
        appendLittle(record, quint64(0100644) << 16, 4);
        appendLittle(record, offset, 4);
        records.push_back(record + e.name);
    }
    for (const int i : listed)
        directory += records[std::size_t(i)];
    const quint64 directoryAt = quint64(out.size());
    out += directory;
    out += QByteArray("PK\x05\x06", 4);
    appendLittle(out, 0, 4);
    appendLittle(out, listed.size(), 2);
    appendLittle(out, listed.size(), 2);
    appendLittle(out, quint64(directory.size()), 4);
    appendLittle(out, directoryAt, 4);
    appendLittle(out, quint64(comment.size()), 2);
    return out + comment;
}

// Writes at `path` a zip whose entries (name, data) libzip encrypts with WinZip AES-256
// under `password`; false when it could not.
inline bool writeAesZip(const QString &path, const std::vector<std::pair<QByteArray, QByteArray>> &entries,
                        const char *password)
{
    int error = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za)
        return false;
    for (const auto &[name, data] : entries) {
        zip_source_t *source = zip_source_buffer(za, data.constData(), zip_uint64_t(data.size()), 0);
        const zip_int64_t index = source ? zip_file_add(za, name.constData(), source, 0) : -1;
        if (index < 0) {
            if (source)
                zip_source_free(source);
            zip_discard(za);
            return false;
        }
        if (zip_file_set_encryption(za, zip_uint64_t(index), ZIP_EM_AES_256, password) != 0) {
            zip_discard(za);
            return false;
        }
    }
    return zip_close(za) == 0;
}

} // namespace kryzel::test
