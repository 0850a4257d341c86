#pragma once

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>

namespace kryzel {

// When the shredder acts on what it sees in its folder.
struct ShredderTiming
{
    std::chrono::milliseconds settle{1000};        // unchanged this long = settled
    std::chrono::milliseconds firstRetry{2000};    // back-off after a failed wipe,
    std::chrono::milliseconds maxRetry{64000};     // doubling up to this
    std::chrono::milliseconds folderRetry{1000};   // looks again for a missing folder
};

// The background shredder: wipes every file put directly into its folder. Between
// scans it sleeps until the folder changes (inotify), a pending file is due, or it is
// told to stop, so an idle shredder costs no processor time. A file is wiped once its
// size and times have stayed the same for a while, so one still being copied in is
// never half-wiped. Names beginning with "." and everything in subfolders are left
// alone; links are removed, never followed; FIFOs, sockets and devices are skipped. A
// file that cannot be wiped stays and is tried again when it changes or after a
// growing back-off. Names are bytes: one that is not UTF-8 is wiped like any other.
// The thread never shows a window and never creates its folder.
class TShredderThread : public QThread
{
    Q_OBJECT
public:
    using Timing = ShredderTiming;

    // Wipes one file, named by the bytes the file system holds, with the given passes;
    // the file counts as wiped when it is gone afterwards. WipeFileWithPasses, stopped
    // between passes by Terminate, unless a test installs its own.
    using WipeFunction = std::function<void(const QByteArray &path, int passes)>;

    // Clears `idle` at once; the thread sets it again as its very last action. The
    // folder path ends in "/". Call start() to run it.
    TShredderThread(std::atomic<bool> &idle, const QString &folderPath, Timing timing = Timing());
    ~TShredderThread() override;

    const QString &FolderPath() const { return m_folderPath; }
    void setWipeFunction(WipeFunction wipe) { m_wipe = std::move(wipe); }

    // Asks the thread to stop and wakes it. A wipe under way stops before its next pass
    // or write; that file is kept and wiped from the start when the shredder runs again.
    void Terminate();

protected:
    void run() override;

private:
    void Execute();
    bool stopRequested() const;

    std::atomic<bool> &m_idle;
    const QString m_folderPath;
    const Timing m_timing;
    WipeFunction m_wipe;
    int m_wakeFd = -1;
    std::atomic<bool> m_stop{false};
};

} // namespace kryzel
