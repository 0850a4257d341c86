#pragma once

#include "platform/Files.h"
#include "platform/zip/BlockReading.h"
#include "platform/zip/GatheredWrites.h"
#include "platform/zip/Overwrite.h"

#include <QByteArray>

#include <zip.h>

#include <cstdint>
#include <ctime>
#include <string>

#include <sys/types.h>

namespace kryzel::zipengine {

// The archive as libzip reads it and writes it anew, in place of libzip's own file
// source (which removes its new copy unwiped when the writing fails): the reading side
// is the file as it was; the new form is written to "<name>.XXXXXX" beside it (0600,
// then the old file's mode) and renamed over it on commit. A failed writing overwrites
// the new form before removing it; after the rename the old form, when no other name
// holds it, is overwritten `passes` times.
struct RewriteTarget
{
    UniqueFd dir;
    UniqueFd old;                    // the archive as it was (none when new)
    std::string name;                // the archive's name in dir
    std::uint64_t size = 0;
    std::time_t mtime = 0;
    mode_t mode = 0600;
    int passes = 0;
    std::uint64_t readAt = 0;
    BlockCache cache;
    UniqueFd out;
    QByteArray outName;
    std::uint64_t writeAt = 0;
    std::uint64_t writeEnd = 0;
    GatheredWrites gathered;
    zip_error_t error;

    RewriteTarget() { zip_error_init(&error); }
    ~RewriteTarget()
    {
        rollback();
        zip_error_fini(&error);
    }
    RewriteTarget(const RewriteTarget &) = delete;
    RewriteTarget &operator=(const RewriteTarget &) = delete;

    void rollback()
    {
        gathered.drop();
        if (!out)
            return;
        discardTemp(dir.get(), outName.toStdString(), out.get(), passes);
        out.reset();
    }
};

zip_t *openRewritable(const char *path, int flags, int copyPasses, RewriteTarget &target);
int writeEmptyZip(const char *path, mode_t mode, int copyPasses = 0);

} // namespace kryzel::zipengine
