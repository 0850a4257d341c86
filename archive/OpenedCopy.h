#pragma once

#include <QString>

#include <sys/types.h>

namespace kryzel {

// A plain copy of an entry extracted for a program to open. Once the opener has ended
// the copy is wiped again only when no program took it and it is still the file that
// was extracted, byte count and times unchanged; a copy a program had stays where it
// is (the user may have edited it, and adds it back).
class OpenedCopy
{
public:
    // Notes the copy as it lies after the extraction.
    explicit OpenedCopy(const QString &path);

    const QString &path() const { return m_path; }

    enum class [[nodiscard]] Outcome {
        Kept,        // a program took it, or it changed: it stays
        Wiped,       // no program took it: wiped
        WipeFailed,  // no program took it, and the wipe failed (logged)
    };
    // What becomes of the copy now that the opener ended.
    Outcome openerEnded(bool programTook) const;

private:
    bool unchanged() const;

    QString m_path;
    bool m_noted = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    off_t m_size = 0;
    qint64 m_mtime = 0;
    qint64 m_ctime = 0;
};

} // namespace kryzel
