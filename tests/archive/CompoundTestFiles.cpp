/*
 * Writes an OLE compound file with libgsf for tests. Each layout entry with data becomes a stream,
 * and each entry without data becomes a storage, nested by slash-separated paths. Class ids are
 * set on the root and on storages whose path matches a key in ids. Storages stay open until every
 * entry is written, then they are closed.
 */
#include "tests/archive/CompoundTestFiles.h"

#include <QFile>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

namespace kryzel::test {

bool makeCompound(const QString &path, const Layout &layout, const ClassIds &ids)
{
    gsf_init();
    GError *error = nullptr;
    GsfOutput *sink = gsf_output_stdio_new(QFile::encodeName(path).constData(), &error);
    if (!sink) {
        g_clear_error(&error);
        return false;
    }
    GsfOutfile *root = gsf_outfile_msole_new(sink);
    const auto setId = [&ids](const QString &storage, GsfOutfile *out) {
        const auto it = ids.find(storage);
        if (it != ids.end())
            gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(out),
                                           reinterpret_cast<const guint8 *>(it->second.constData()));
    };
    setId(QString(), root);
    std::vector<std::pair<QString, GsfOutfile *>> storages{{QString(), root}};
    for (const auto &[elementPath, data] : layout) {
        GsfOutfile *parent = root;
        QString name = elementPath;
        // Picks the storage with the longest matching prefix, because the remaining name must get
        // shorter each time: "A/B/c" with storages "A" and "A/B" gives parent "A/B" and name "c".
        // A storage must come before its entries, or they land under root with the full path.
        for (const auto &[storagePath, storage] : storages) {
            if (!storagePath.isEmpty() && elementPath.startsWith(storagePath + QLatin1Char('/'))
                && elementPath.size() - storagePath.size() - 1 < name.size()) {
                parent = storage;
                name = elementPath.mid(storagePath.size() + 1);
            }
        }
        // A null data creates a storage rather than a stream.
        GsfOutput *child = gsf_outfile_new_child(parent, name.toUtf8().constData(), !data);
        if (!child)
            return false;
        if (data) {
            gsf_output_write(child, size_t(data->size()), reinterpret_cast<const guint8 *>(data->constData()));
            gsf_output_close(child);
            g_object_unref(child);
        } else {
            setId(elementPath, GSF_OUTFILE(child));
            storages.emplace_back(elementPath, GSF_OUTFILE(child));
        }
    }
    bool ok = true;
    // Reverse creation order closes each storage before its parent and the root last.
    for (auto it = storages.rbegin(); it != storages.rend(); ++it) {
        ok = gsf_output_close(GSF_OUTPUT(it->second)) && ok;
        g_object_unref(it->second);
    }
    // Closing the root closes the file too.
    ok = (gsf_output_is_closed(sink) || gsf_output_close(sink)) && ok;
    g_object_unref(sink);
    return ok;
}

} // namespace kryzel::test
