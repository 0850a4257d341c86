#include "archive/ArchiveSession.h"

#include "crypto/EncryptedContainer.h"
#include "platform/EventLog.h"
#include "platform/Files.h"
#include "platform/ProgressPhase.h"
#include "platform/MessageHook.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/zip/ZipLayout.h"
#include "resources/Strings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kryzel {
namespace {

std::function<bool(SaveStep)> &saveFault()
{
    static std::function<bool(SaveStep)> hook;
    return hook;
}

bool faultAt(SaveStep step)
{
    if (saveFault() && saveFault()(step)) {
        errno = EIO;
        return true;
    }
    return false;
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

bool isRegularFile(const QString &path, struct stat *out = nullptr)
{
    struct stat st;
    if (path.isEmpty() || ::stat(native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (out)
        *out = st;
    return true;
}

// Wipes one of our own copies of archive contents (at least the clean-up's passes,
// whatever Passes says); true when it is gone.
bool wipeGone(const QString &path)
{
    if (!pathExists(path))
        return true;
    // A copy in a private folder still in use is wiped again with that folder, which
    // tells when it fails too: a failure here says nothing.
    std::optional<MessageHold> laterSweep;
    const QString folder = QFileInfo(path).absolutePath();
    if (isTempFileProtected(folder) && QFileInfo(folder).isDir())
        laterSweep.emplace();
    if (!WipeWorkingCopy(path) && pathExists(path))
        logEvent(QStringLiteral("wipe-failed"), path);
    return !pathExists(path);
}

// Wipes a source the user added (the Passes setting); true when it is gone.
bool wipeSource(const QString &path)
{
    if (!pathExists(path))
        return true;
    if (!WipeFile(path) && pathExists(path))
        logEvent(QStringLiteral("wipe-failed"), path);
    return !pathExists(path);
}

// A plain zip's old form, open for its overwrite after a change (for reading alone when
// it may not be written: it is made writable once it is ours alone).
UniqueFd openOldForm(const QString &path)
{
    UniqueFd fd(::open(native(path).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        fd = UniqueFd(::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return fd;
}

// Whether the path names the file open as fd.
bool holdsFile(int fd, const QString &path)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::stat(native(path).constData(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino;
}

// After a change put a new form of a plain zip (at `zip`) in the place of the old one
// (open as oldFd, its only other name `previous`, if any): what the new form no longer
// holds, removed and replaced entries and the directory that names them, is overwritten
// (the Passes setting) before the old form's blocks are freed, once the new form's name
// is on the disk. The rest stays as it is: the new form holds it anyway. False when the
// overwrite failed (told once, with its cause).
bool overwriteDroppedEntries(int oldFd, const QString &previous, const QString &zip)
{
    const int passes = settings().Passes.load();
    struct stat st {};
    // Another name still holds the old form: it is someone's file, not ours to overwrite.
    if (passes <= 0 || ::fstat(oldFd, &st) != 0 || !S_ISREG(st.st_mode)
        || st.st_nlink > (previous.isEmpty() ? 0u : 1u) || st.st_size == 0)
        return true;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> dropped;
    {
        const UniqueFd now(::open(native(zip).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!now || !zipDroppedRanges(oldFd, now.get(), dropped))
            dropped.assign(1, {0, std::uint64_t(st.st_size)});   // cannot tell what went: all of it
    }
    if (dropped.empty())
        return true;
    // The new form's name reaches the disk before the old form is overwritten: a power
    // cut in between must not leave the zip's name on overwritten bytes.
    const UniqueFd folder(::open(native(QFileInfo(zip).absolutePath()).constData(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int cause = 0;
    if (!folder || ::fsync(folder.get()) != 0)
        cause = errno != 0 ? errno : EIO;
    UniqueFd writable;
    int fd = oldFd;
    if (cause == 0 && (::fcntl(oldFd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        // A read-only zip: its old form is ours alone now, made writable to be overwritten.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(oldFd);
        if (::fchmod(oldFd, (st.st_mode & 07777) | S_IWUSR) == 0)
            writable = UniqueFd(::open(self.constData(), O_WRONLY | O_CLOEXEC));
        fd = writable.get();
        if (fd < 0)
            cause = errno != 0 ? errno : EACCES;
    }
    if (cause == 0 && zipOverwriteHeld(fd, dropped, passes, &cause))
        return true;
    logEvent(QStringLiteral("wipe-failed"), previous.isEmpty() ? zip : previous);
    showMessage(msg::WriteFile, cause);
    return false;
}

// A second name for the file (the prefix, itself a path, and six random characters), so its
// blocks outlive a rename over it. Empty when the file system cannot link.
QString linkAside(const QString &path, const QString &prefix)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name;
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters - 1))]);
        const QString candidate = prefix + name;
        if (::link(native(path).constData(), native(candidate).constData()) == 0)
            return candidate;
        if (errno != EEXIST)
            break;
    }
    return QString();
}

// The file the archive path names: where a link points, so the link stays a link.
QString writeTarget(const QString &original)
{
    QString target = original;
    const QFileInfo info(target);
    if (info.isSymLink()) {
        const QString resolved = info.canonicalFilePath();
        if (!resolved.isEmpty())
            target = resolved;
    }
    return QDir::cleanPath(QFileInfo(target).absoluteFilePath());
}

// The prefix of the temporary files a save writes beside the archive.
QString temporaryPrefix(const QString &target)
{
    return QLatin1Char('.') + QFileInfo(target).fileName() + QLatin1Char('.');
}

bool isTemporaryName(const QByteArray &name, const QByteArray &prefix)
{
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Gives the finished file its name without replacing anything of that name.
bool publishAs(const QString &temporary, const QString &folder, const QString &base, QString *published)
{
    for (int n = 0; n < 1000; ++n) {
        const QString candidate = folder + base + (n ? QStringLiteral(" (%1)").arg(n) : QString())
            + QStringLiteral(".kzd");
        if (::link(native(temporary).constData(), native(candidate).constData()) == 0) {
            ::unlink(native(temporary).constData());
            *published = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace

void ArchiveSession::setSaveFault(std::function<bool(SaveStep)> hook)
{
    saveFault() = std::move(hook);
}

QString ArchiveSession::recoveredFolder()
{
    const QString home = userFolder();
    if (home.isEmpty())
        return QString();
    const QString folder = home + QStringLiteral("Recovered");
    if (!ensurePrivateFolder(folder))
        return QString();
    struct stat st;
    if (::lstat(native(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return QString();
    if ((st.st_mode & 077) != 0)
        ::chmod(native(folder).constData(), 0700);
    return folder + QLatin1Char('/');
}

ArchiveSession::ArchiveSession(const QString &path)
{
    if (hasExtension(path, loadString(1003), Qt::CaseInsensitive)) {
        m_encrypted = true;
        const QString working = makeTempFile();
        if (!working.isEmpty()) {
            m_original = path;
            m_working = working;
            m_protection = TempFileProtection(m_working);
        }
    } else {
        m_working = path;
    }
}

ArchiveSession::~ArchiveSession()
{
    if (!m_closed && m_encrypted && !m_working.isEmpty()) {
        // Never closed (the window went away without its closing): the archive file
        // stays as it was, and so do the sources.
        wipeWorkingZip();
    }
    dropPrivateFolder();
}

bool ArchiveSession::list(std::vector<ArchiveItem> &rows)
{
    if (!m_encrypted && !m_hadFile && !pathExists(m_working)) {
        // A new zip archive the engine has not written yet: it has no entries.
        rows.clear();
        m_entryCount = 0;
        return true;
    }
    std::vector<ArchiveItem> fresh = rows;
    if (!ListArchive(m_working, fresh, m_encrypted))
        return false;
    rows = std::move(fresh);
    m_entryCount = qint64(rows.size());
    rememberNames(rows);
    return true;
}

void ArchiveSession::rememberNames(const std::vector<ArchiveItem> &rows)
{
    m_names.clear();
    m_names.reserve(qsizetype(rows.size()));
    for (const ArchiveItem &row : rows)
        m_names.insert(row.Name);
    m_namesKnown = true;
}

// Lists the zip as it was opened; a zip whose directory leaves out an entry that still
// lies in the file is damaged and never opened (a later write would drop what the
// engine cannot see).
bool ArchiveSession::listWhole(std::vector<ArchiveItem> &rows)
{
    std::vector<ArchiveItem> listed = rows;
    if (!list(listed))
        return false;
    if (zipLeavesOutEntries(m_working)) {
        logEvent(QStringLiteral("archive-damaged"), archivePath());
        showMessage(msg::AnalyseArchive);
        m_entryCount = -1;
        return false;
    }
    rows = std::move(listed);
    return true;
}

qint64 ArchiveSession::workingSize() const
{
    struct stat st;
    return isRegularFile(m_working, &st) ? qint64(st.st_size) : 0;
}

// Something that is not a file (a folder, a FIFO, a device) stands under the name.
static bool isNoFile(const QString &path)
{
    struct stat st;
    return !path.isEmpty() && ::stat(native(path).constData(), &st) == 0 && !S_ISREG(st.st_mode);
}

// The share of an encrypted archive's opening that its decryption takes on the bar.
constexpr double kDecryptShare = 0.8;

bool ArchiveSession::open(const SecretBytes &key, std::vector<ArchiveItem> &rows)
{
    bool ok = true;
    if (isNoFile(archivePath())) {
        // Neither an archive to read nor a new one: a save could not take its place.
        showMessage(msg::OpenFile);
        if (m_encrypted && !m_working.isEmpty())
            wipeWorkingZip();
        m_opened = false;
        return false;
    }
    if (m_encrypted) {
        if (key.size() == 0 || m_working.isEmpty()) {
            if (m_working.isEmpty())
                showMessage(msg::CreateFile);
            ok = false;
        } else {
            removeStaleTemporaries();
            // A retrieval from a document that died on the way left its copy named so.
            wipeLeftoversBeside(writeTarget(m_original));
            if (isRegularFile(m_original)) {
                m_hadFile = true;
                // Within a step's bar: the decryption, then the listing.
                ContainerResult result;
                {
                    const ProgressPhase decrypting(0.0, kDecryptShare);
                    result = DecryptContainerUnflushed(m_original, m_working, key);
                }
                if (result != ContainerResult::Ok) {
                    if (const int id = ContainerResultMessage(result))
                        showMessage(id);
                    ok = false;
                } else {
                    const ProgressPhase listing(kDecryptShare, 1.0 - kDecryptShare);
                    ok = listWhole(rows);
                }
            }
        }
        if (!ok && !m_working.isEmpty())
            wipeWorkingZip();
    } else {
        // What a process that died while changing this zip left beside it.
        wipeLeftoversBeside(QFileInfo(m_working).absoluteFilePath());
        if (isRegularFile(m_working)) {
            m_hadFile = true;
            ok = listWhole(rows);
        }
    }
    m_opened = ok;
    return ok;
}

bool ArchiveSession::isOwnFile(const QString &path) const
{
    if (sameFile(path, m_working) || (!m_original.isEmpty() && sameFile(path, m_original)))
        return true;
    const QString mine = comparablePath(path);
    return mine == comparablePath(m_working) || (!m_original.isEmpty() && mine == comparablePath(m_original));
}

bool ArchiveSession::zipLists()
{
    if (!pathExists(m_working)) {
        m_entryCount = 0;
        return true;   // a new zip archive the engine has not made yet
    }
    const QByteArray zipFile = native(QDir::cleanPath(QFileInfo(m_working).absoluteFilePath()));
    UNZIPCMDSTRUCT command;
    InitUnzipCommand(command, m_encrypted);
    command.zipFile = zipFile.constData();
    command.function = UnzipCountEntries;
    if (dunzip(&command) != ZipResult::Ok) {
        m_entryCount = -1;
        return false;
    }
    m_entryCount = command.returnCount;
    return true;
}

bool ArchiveSession::change(const std::function<bool(const QString &zip)> &operation, int failId, bool inPlace,
                            double addedBytes)
{
    forgetNames();
    QString previous;
    UniqueFd holdPrevious;
    const bool existed = pathExists(m_working);
    // Beside a plain zip, whatever the change leaves on the way (the second name of the
    // old form, the engine's half-written file) has a name that is ours alone, so a
    // later opening can wipe what a crash left.
    const QString beside = m_encrypted ? QString() : besideFilePrefix(QFileInfo(m_working).absoluteFilePath());
    if (isRegularFile(m_working)) {
        // The old copy's second name is not something the user needs: without the folder
        // the engine overwrites the old form itself.
        const QString folder = m_encrypted ? privateFolder(false) : beside;
        if (!folder.isEmpty())
            previous = linkAside(m_working, folder + (m_encrypted ? QStringLiteral(".previous.") : QStringLiteral("previous.")));
        if (!m_encrypted) {
            // Held while the change runs: a live change's names are never wiped. Its old
            // form is then overwritten where the new one no longer holds an entry.
            holdPrevious = openOldForm(previous.isEmpty() ? m_working : previous);
            if (holdPrevious && !previous.isEmpty())
                (void)::flock(holdPrevious.get(), LOCK_SH | LOCK_NB);
        }
    }
    // The engine works on a second name of a plain zip, which is then renamed back.
    QString workName;
    if (!m_encrypted) {
        const QString candidate = beside + QStringLiteral("work");
        if (!pathExists(candidate)
            && (!existed || ::link(native(m_working).constData(), native(candidate).constData()) == 0))
            workName = candidate;
    }
    // One bar for the change: the engine's part, then the passes over the old copy.
    const double oldBytes = m_encrypted && !previous.isEmpty() && !inPlace ? double(QFileInfo(previous).size()) : 0.0;
    const double engineWeight = std::max(oldBytes + addedBytes, 1.0);
    const double engineShare = engineWeight / (engineWeight + oldBytes * workingCopyPasses());
    bool ok;
    {
        const ProgressPhase engine(0.0, engineShare);
        ok = operation(workName.isEmpty() ? m_working : workName);
    }
    const ProgressPhase wiping(engineShare, 1.0 - engineShare);
    if (!workName.isEmpty()) {
        if (ok && pathExists(workName) && !sameFile(workName, m_working)
            && ::rename(native(workName).constData(), native(m_working).constData()) != 0) {
            showMessage(failId);
            ok = false;
        }
        if (pathExists(workName))
            ::unlink(native(workName).constData());   // unchanged: the zip's own second name, or a failed new one
    }
    // Every change is followed by a fresh count, whether or not it went through.
    const bool readable = zipLists();
    // A working zip the container cannot describe could never be saved.
    const bool fits = !m_encrypted || workingSize() <= MaxContainerPlainLength;
    if (ok && (!readable || !fits)) {
        // The engine wrote a zip it cannot read back, or one too large to be saved:
        // the previous copy comes back.
        logEvent(readable ? QStringLiteral("archive-too-large") : QStringLiteral("archive-restored"), archivePath());
        if (!previous.isEmpty() && !sameFile(previous, m_working)) {
            if (m_encrypted)
                wipeGone(m_working);
            if (::rename(native(previous).constData(), native(m_working).constData()) == 0)
                previous.clear();
        } else if (!existed) {
            // A zip the change made from nothing goes again.
            if (m_encrypted)
                wipeGone(m_working);
            else
                ::unlink(native(m_working).constData());
        }
        showMessage(failId);
        ok = false;
        zipLists();
    }
    // The engine put a new file in the working zip's place: hold that one now.
    if (m_encrypted)
        m_protection.renew();
    if (!m_encrypted && holdPrevious && !holdsFile(holdPrevious.get(), m_working)
        && !overwriteDroppedEntries(holdPrevious.get(), previous, m_working))
        previous.clear();   // kept under its second name, for a later opening to wipe whole
    if (!previous.isEmpty()) {
        if (sameFile(previous, m_working) || !m_encrypted)
            ::unlink(native(previous).constData());   // nothing rewritten, or what went is overwritten
        else
            wipeGone(previous);                       // the old copy's blocks
    }
    wiping.complete();
    if (ok)
        m_changed = true;
    return ok;
}

ArchiveSession::AddResult ArchiveSession::add(const QString &filePath, const QString &entryName, bool ownCopy)
{
    if (isOwnFile(filePath)) {
        showMessage(msg::AddToArchive);
        return AddResult::OwnFile;
    }
    // The way of several files: the bar follows the file's bytes, and a new name goes in
    // place where it can.
    const bool added = add(QStringList{filePath}, QStringList{entryName}).front() == AddResult::Added;
    if (added && ownCopy) {
        const ProgressPhase atTheEnd(1.0, 0.0);   // an own copy's wipe is not part of the bar
        wipeGone(filePath);
    }
    return added ? AddResult::Added : AddResult::Failed;
}

std::vector<ArchiveSession::AddResult> ArchiveSession::add(const QStringList &filePaths,
                                                           const QStringList &entryNames)
{
    std::vector<AddResult> results(std::size_t(filePaths.size()), AddResult::Failed);
    QStringList files;
    QStringList names;
    std::vector<std::size_t> places;
    double bytes = 0;
    for (qsizetype i = 0; i < filePaths.size(); ++i) {
        if (isOwnFile(filePaths[i])) {
            showMessage(msg::AddToArchive);
            results[std::size_t(i)] = AddResult::OwnFile;
            continue;
        }
        files.append(filePaths[i]);
        names.append(i < entryNames.size() ? entryNames[i] : QString());
        places.push_back(std::size_t(i));
        bytes += double(std::max<qint64>(QFileInfo(filePaths[i]).size(), 0));
    }
    if (files.isEmpty())
        return results;
    // New names go after the last entry in place only when the zip surely stays within
    // what a container holds (compression may grow data a little; headers and directory
    // records come on top): an add in place could not be undone.
    double estimate = double(workingSize()) + bytes + bytes / 256 + 65536;
    for (qsizetype i = 0; i < files.size(); ++i)
        estimate += 256 + 2.0 * double((names[i].isEmpty() ? QFileInfo(files[i]).fileName() : names[i]).toUtf8().size());
    bool inPlace = m_encrypted && estimate <= double(MaxContainerPlainLength);
    if (inPlace && pathExists(m_working)) {
        // A name the zip holds already is replaced by a rewrite: the old copy is then
        // wiped, and the bar gives that its share. The names of the last listing serve
        // while the zip has not changed since.
        if (!m_namesKnown) {
            const ProgressPhase atTheStart(0.0, 0.0);
            std::vector<ArchiveItem> rows;
            if (ListArchive(m_working, rows, m_encrypted))
                rememberNames(rows);
        }
        for (qsizetype i = 0; i < files.size() && inPlace; ++i)
            inPlace = !m_names.contains(names[i].isEmpty() ? QFileInfo(files[i]).fileName() : names[i]);
    }
    std::vector<bool> done;
    const bool changed = change(
        [&](const QString &zip) {
            (void)AddManyToZip(zip, files, names, m_encrypted, done, inPlace);
            return std::find(done.begin(), done.end(), true) != done.end();
        },
        msg::AddToArchive, inPlace, bytes);
    for (std::size_t k = 0; k < places.size(); ++k) {
        if (!changed || k >= done.size() || !done[k])
            continue;
        results[places[k]] = AddResult::Added;
        // The entry of that name no longer holds what an earlier source held.
        forgetPending(names[qsizetype(k)].isEmpty() ? QFileInfo(files[qsizetype(k)]).fileName() : names[qsizetype(k)]);
    }
    return results;
}

std::vector<bool> ArchiveSession::remove(const QStringList &entryNames, const std::vector<qint64> &indexes)
{
    std::vector<bool> done;
    if (entryNames.isEmpty())
        return done;
    // Entries that leave others go in place; all of them leave an old copy to wipe.
    const bool someStay = entryNames.size() == 1 || (m_entryCount >= 0 && entryNames.size() < m_entryCount);
    const bool changed = change(
        [&](const QString &zip) {
            (void)DeleteManyFromZip(zip, entryNames, m_encrypted, done, indexes);
            return std::find(done.begin(), done.end(), true) != done.end();
        },
        msg::DeleteFromArchive, someStay);
    done.resize(std::size_t(entryNames.size()), false);
    for (qsizetype i = 0; i < entryNames.size(); ++i) {
        if (!changed)
            done[std::size_t(i)] = false;
        else if (done[std::size_t(i)])
            forgetPending(entryNames[i]);
    }
    return done;
}

// A plain zip is the archive itself, and libzip puts its new form in place without a
// flush: it reaches the disk before anything only it now holds is wiped elsewhere.
bool ArchiveSession::flushZip() const
{
    UniqueFd fd(::open(native(m_working).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (faultAt(SaveStep::Sync) || !fd || !syncFile(fd.get()) || !syncFolder(QFileInfo(m_working).absolutePath())) {
        logEvent(QStringLiteral("archive-not-flushed"), m_working);
        return false;
    }
    return true;
}

void ArchiveSession::wipeSourceWhenSafe(const QString &filePath, const QString &entryName)
{
    if (!m_encrypted) {
        if (flushZip())
            wipeSource(filePath);
        return;
    }
    struct stat st;
    if (!isRegularFile(filePath, &st))
        return;
    const QString absolute = QFileInfo(filePath).absoluteFilePath();
    if (m_pendingNames.contains(absolute))
        return;
    PendingWipe wipe;
    wipe.path = absolute;
    wipe.entry = entryName.isEmpty() ? QFileInfo(filePath).fileName() : entryName;
    wipe.device = st.st_dev;
    wipe.inode = st.st_ino;
    wipe.size = st.st_size;
    wipe.mtime = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    m_pending.push_back(wipe);
    m_pendingNames.append(absolute);
}

void ArchiveSession::wipeIfUnchanged(const PendingWipe &wipe)
{
    struct stat st;
    // A file changed or replaced since it was added is not what the archive holds.
    if (!isRegularFile(wipe.path, &st) || st.st_dev != wipe.device || st.st_ino != wipe.inode
        || st.st_size != wipe.size || qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec != wipe.mtime)
        return;
    wipeSource(wipe.path);
}

void ArchiveSession::runPendingWipes()
{
    // Within a step's bar each file takes the share of its bytes.
    const bool onTheBar = ProgressPhase::active();
    double total = 0;
    for (const PendingWipe &wipe : m_pending)
        total += double(wipe.size) + 1.0;
    double before = 0;
    for (const PendingWipe &wipe : m_pending) {
        const double bytes = double(wipe.size) + 1.0;
        if (onTheBar) {
            const ProgressPhase part(before / total, bytes / total);
            wipeIfUnchanged(wipe);
            part.complete();
        } else {
            wipeIfUnchanged(wipe);
        }
        before += bytes;
    }
    m_pending.clear();
    m_pendingNames.clear();
}

std::vector<ArchiveSession::PendingWipe> ArchiveSession::takePending(const QString &entryName)
{
    std::vector<PendingWipe> taken;
    for (const PendingWipe &wipe : m_pending) {
        if (wipe.entry == entryName)
            taken.push_back(wipe);
    }
    forgetPending(entryName);
    return taken;
}

void ArchiveSession::forgetPending(const QString &entryName)
{
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->entry == entryName) {
            m_pendingNames.removeAll(it->path);
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
}

bool ArchiveSession::remove(const QString &entryName, qint64 index)
{
    const bool removed =
        change([&](const QString &zip) { return DeleteFromZip(zip, entryName, m_encrypted, index); },
               msg::DeleteFromArchive, true);
    if (removed)
        forgetPending(entryName);
    return removed;
}

bool ArchiveSession::extract(const QString &entryName, const QString &targetFolder, qint64 index) const
{
    return ExtractFromZip(m_working, entryName, m_encrypted, targetFolder, index);
}

ArchiveSession::MoveReport ArchiveSession::moveFrom(ArchiveSession &source, const QStringList &names,
                                                    const SecretBytes &key,
                                                    const std::function<bool(const QString &)> &mayReplace,
                                                    const std::function<bool()> &stop,
                                                    const std::function<void(int, int)> &progress,
                                                    const std::vector<qint64> &indexes)
{
    MoveReport report;
    if (&source == this || names.isEmpty())
        return report;
    // The entries are taken out into the source's private folder, under their stored
    // names (folders included), so two entries of one file name stay apart.
    const QString folder = source.privateFolder();
    if (folder.isEmpty()) {
        report.failed = names;
        return report;
    }
    std::vector<ArchiveItem> here;
    if (pathExists(m_working) && !list(here)) {
        report.failed = names;
        return report;
    }
    const int count = int(names.size());
    QSet<QString> held;
    for (const ArchiveItem &row : here)
        held.insert(row.Name);
    // The entries taken out first, then added here in one change.
    QStringList copies;
    QStringList taken;
    std::vector<qint64> takenPlaces;
    const auto placeOf = [&](int i) { return std::size_t(i) < indexes.size() ? indexes[std::size_t(i)] : qint64(-1); };
    {
        ExtractionRun run;
        for (int i = 0; i < count; ++i) {
            const QString &name = names[i];
            if (progress)
                progress(i, count);
            if (stop && stop()) {
                report.failed.append(names.mid(i));
                break;
            }
            // A second entry of one name would land on the first's copy and take its
            // place here: it stays in the source.
            if (taken.contains(name)) {
                report.failed.append(name);
                continue;
            }
            if (held.contains(name) && mayReplace && !mayReplace(name))
                continue;
            if (!source.extract(name, folder, placeOf(i))) {
                report.failed.append(name);
                continue;
            }
            copies.append(folder + name);
            taken.append(name);
            takenPlaces.push_back(placeOf(i));
        }
        (void)run.finish();   // the copies are wiped below, flushed or not
        report.unreadable = run.unreadable();
    }
    std::vector<qint64> movedPlaces;
    if (!copies.isEmpty()) {
        const std::vector<AddResult> added = add(copies, taken);
        for (qsizetype i = 0; i < taken.size(); ++i) {
            if (added[std::size_t(i)] == AddResult::Added) {
                report.moved.append(taken[i]);
                movedPlaces.push_back(takenPlaces[std::size_t(i)]);
            } else
                report.failed.append(taken[i]);
        }
        const ProgressPhase atTheEnd(1.0, 0.0);   // own copies' wipes are not part of the bar
        for (const QString &copy : copies)
            wipeGone(copy);
    }
    source.dropPrivateFolder();
    // The moved entries leave the source only once this archive's file holds them.
    if (!report.moved.isEmpty() && !saveNow(key)) {
        for (const QString &name : report.moved)
            logEvent(QStringLiteral("archive-move-kept"), name);
        report.failed.append(report.moved);
        report.moved.clear();
    }
    // The moved entries leave the source in one change.
    std::vector<std::vector<PendingWipe>> waitingFor;
    for (const QString &name : report.moved)
        waitingFor.push_back(source.takePending(name));
    const std::vector<bool> removed =
        report.moved.isEmpty() ? std::vector<bool>() : source.remove(report.moved, movedPlaces);
    for (qsizetype i = 0; i < report.moved.size(); ++i) {
        const QString &name = report.moved[i];
        // A source file waiting for the source archive's save is now safe in this one.
        const std::vector<PendingWipe> &waiting = waitingFor[std::size_t(i)];
        if (removed[std::size_t(i)]) {
            for (const PendingWipe &wipe : waiting)
                wipeIfUnchanged(wipe);
        } else {
            // Now in both archives: nothing is lost.
            logEvent(QStringLiteral("archive-move-kept"), name);
            for (const PendingWipe &wipe : waiting) {
                source.m_pending.push_back(wipe);
                source.m_pendingNames.append(wipe.path);
            }
        }
    }
    return report;
}

QString ArchiveSession::privateFolder(bool tell)
{
    if (m_privateFolder.isEmpty() || !QFileInfo(m_privateFolder).isDir()) {
        m_privateFolder = makeTempSubfolder();
        m_folderProtection = TempFileProtection(
            m_privateFolder.isEmpty() ? QString() : QDir::cleanPath(m_privateFolder));
    }
    if (m_privateFolder.isEmpty() && tell)
        showMessage(msg::CreateFile);
    return m_privateFolder;
}

void ArchiveSession::dropPrivateFolder()
{
    if (m_privateFolder.isEmpty())
        return;
    // Whatever is left in it held plain data, whatever Passes says; its names are bytes.
    if (!WipeFolder(native(m_privateFolder), workingCopyPasses()))
        logEvent(QStringLiteral("wipe-failed"), m_privateFolder);
    m_privateFolder.clear();
    m_folderProtection.release();
}

void ArchiveSession::removeStaleTemporaries() const
{
    const QString target = writeTarget(m_original);
    const QString folder = ArchiveFolder(target);
    const QByteArray prefix = native(temporaryPrefix(target));
    DIR *dir = ::opendir(native(folder).constData());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        struct stat st;
        if (!isTemporaryName(name, prefix) || ::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
            continue;
        // Enciphered bytes only: removing it is enough.
        if (::unlinkat(dirFd, name.constData(), 0) == 0)
            logEvent(QStringLiteral("archive-stale-removed"), folder + QFile::decodeName(name));
    }
    ::closedir(dir);
}

bool ArchiveSession::addMarker()
{
    const QString folder = privateFolder();
    if (folder.isEmpty())
        return false;
    const QString path = folder + loadString(1310);
    UniqueFd fd(::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        showMessage(msg::CreateFile);
        return false;
    }
    const QByteArray text = loadString(1311).toLatin1();
    if (!writeAll(fd.get(), text.constData(), std::size_t(text.size())) || !fd.close()) {
        showMessage(msg::WriteFile);
        wipeGone(path);
        return false;
    }
    const bool added = add(path, QString(), true) == AddResult::Added;
    // The marker's own copy is not part of the bar: its wipe shows at the add's end.
    const ProgressPhase atTheEnd(1.0, 0.0);
    wipeGone(path);
    return added;
}

// Encrypts the working zip into a new file beside the archive, flushes it and renames
// it over the archive. The archive is untouched unless everything succeeded.
bool ArchiveSession::writeArchive(const SecretBytes &key)
{
    removeStaleTemporaries();
    const QString target = writeTarget(m_original);
    const QString folder = ArchiveFolder(target);
    QString temporary;
    UniqueFd fd;
    if (!faultAt(SaveStep::Create))
        fd = createPrivateTempFile(folder, temporaryPrefix(target), QString(), &temporary);
    if (!fd) {
        showMessage(msg::CreateFile);
        return false;
    }
    const auto discard = [&] { ::unlink(native(temporary).constData()); };
    if (!EncryptFileToContainer(m_working, temporary, key)) {
        discard();
        return false;
    }
    if (faultAt(SaveStep::Write)) {
        showMessage(msg::WriteFile);
        discard();
        return false;
    }
    struct stat old;
    if (::stat(native(target).constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd.get(), old.st_mode & 07777);
    if (faultAt(SaveStep::Sync) || !syncFile(fd.get()) || !fd.close()) {
        showMessage(msg::WriteFile);
        discard();
        return false;
    }
    if (faultAt(SaveStep::Rename) || ::rename(native(temporary).constData(), native(target).constData()) != 0) {
        showMessage(msg::WriteFile);
        discard();
        return false;
    }
    if (!syncFolder(folder))
        logEvent(QStringLiteral("archive-folder-not-synced"), folder);
    return true;
}

// Writes an encrypted archive back while it stays open; its file then holds what the
// working zip holds, and the sources waiting for that are wiped.
bool ArchiveSession::saveNow(const SecretBytes &key)
{
    if (!m_encrypted)
        return flushZip();   // every change is already in the zip file
    if (m_closed || !m_opened || key.size() == 0 || m_entryCount <= 0)
        return false;
    logEvent(QStringLiteral("archive-saving"), m_original);
    if (!writeArchive(key)) {
        logEvent(QStringLiteral("archive-not-saved"), m_original);
        return false;
    }
    logEvent(QStringLiteral("archive-saved"), m_original);
    m_hadFile = true;
    m_changed = false;
    runPendingWipes();
    return true;
}

// After a failed save the working zip is the only complete copy of the contents. It is
// kept as a ".kzd" with the same key in the Recovered folder; when even that cannot be
// written, the working zip itself is kept out of the clean-up's way.
SaveReport ArchiveSession::keepContents(const SecretBytes &key)
{
    SaveReport report;
    // Only what lists whole is kept: a kept copy must open. A damaged working zip goes;
    // the archive file was not touched and the sources waiting for it stay.
    if (!pathExists(m_working) || !zipLists() || zipLeavesOutEntries(m_working)) {
        logEvent(QStringLiteral("archive-not-kept"), m_original);
        wipeWorkingZip();
        report.outcome = SaveOutcome::NotKept;
        return report;
    }
    const QString folder = recoveredFolder();
    QString temporary;
    UniqueFd fd;
    if (!folder.isEmpty() && !faultAt(SaveStep::RecoveryCreate))
        fd = createPrivateTempFile(folder, QStringLiteral(".recovering."), QString(), &temporary);
    if (fd) {
        fd.reset();
        const QString base = QFileInfo(m_original).completeBaseName() + QLatin1Char(' ')
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HHmmss"));
        QString kept;
        if (EncryptFileToContainer(m_working, temporary, key) && publishAs(temporary, folder, base, &kept)) {
            if (!syncFolder(folder))
                logEvent(QStringLiteral("archive-folder-not-synced"), folder);
            wipeWorkingZip();
            report.outcome = SaveOutcome::Recovered;
            report.keptPath = kept;
            logEvent(QStringLiteral("archive-recovered"), kept);
            return report;
        }
        ::unlink(native(temporary).constData());
    }

    const QString tempDir = ArchiveFolder(m_working);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = QFileInfo(m_original).completeBaseName();
    QString kept;
    for (int i = 0; i < 100 && kept.isEmpty(); ++i) {
        const QString candidate = tempDir + QStringLiteral("Unsaved %1 %2%3.zip")
                                                .arg(base, stamp, i ? QStringLiteral("-%1").arg(i) : QString());
        if (!pathExists(candidate) && ::link(native(m_working).constData(), native(candidate).constData()) == 0) {
            ::unlink(native(m_working).constData());
            kept = candidate;
        }
    }
    if (kept.isEmpty()) {
        // It keeps its name, protected from the clean-up for the rest of the run.
        protectTempFile(m_working);
        kept = m_working;
    }
    m_protection.release();
    report.outcome = SaveOutcome::KeptWorkingZip;
    report.keptPath = kept;
    logEvent(QStringLiteral("archive-kept"), kept);
    return report;
}

void ArchiveSession::wipeWorkingZip()
{
    m_protection.release();
    if (!m_working.isEmpty() && pathExists(m_working) && !wipeGone(m_working))
        m_protection = TempFileProtection();   // the exit clean-up tries again
}

qint64 ArchiveSession::closingSize() const
{
    const qint64 copies = m_privateFolder.isEmpty() ? 0 : FolderBytes(native(m_privateFolder));
    return (m_encrypted ? workingSize() : 0) + copies;
}

SaveReport ArchiveSession::close(const SecretBytes &key, bool saveOnClose)
{
    SaveReport report;
    if (m_closed)
        return report;
    m_closed = true;
    // One bar for the whole close: the contents' part (a save and its wipes, or the
    // working zip's wipe), then the private copies' passes.
    const int passes = workingCopyPasses();
    double contentsWork = 0;
    if (m_encrypted) {
        const bool saving = saveOnClose && m_opened && (m_changed || !m_hadFile);
        contentsWork = double(workingSize()) * (passes + (saving ? 1 : 0));
        if (saving) {
            for (const PendingWipe &wipe : m_pending)
                contentsWork += (double(wipe.size) + 1.0) * std::max(settings().Passes.load(), 1);
        }
    }
    const double copiesWork = m_privateFolder.isEmpty() ? 0.0 : double(FolderBytes(native(m_privateFolder))) * passes;
    const double contentsShare = contentsWork + copiesWork > 0 ? contentsWork / (contentsWork + copiesWork) : 1.0;
    {
        const ProgressPhase contents(0.0, contentsShare);
        report = closeContents(key, saveOnClose);
        contents.complete();
    }
    const ProgressPhase copies(contentsShare, 1.0 - contentsShare);
    dropPrivateFolder();
    copies.complete();
    return report;
}

SaveReport ArchiveSession::closeContents(const SecretBytes &key, bool saveOnClose)
{
    SaveReport report;
    if (!m_encrypted)
        return report;
    if (!saveOnClose || !m_opened) {
        wipeWorkingZip();
        return report;
    }
    if (!m_changed && m_hadFile) {
        // The archive file holds exactly this: nothing to write.
        wipeWorkingZip();
        return report;
    }

    // The count of the last read of the working zip; read again when not known.
    if (m_entryCount < 0)
        zipLists();
    // One bar for the close: the marker's add (when it needs one), then the save.
    const double markerShare = m_entryCount == 0 ? 0.1 : 0.0;
    if (m_entryCount == 0) {
        const ProgressPhase marking(0.0, markerShare);
        addMarker();
    }
    if (m_entryCount <= 0) {
        struct stat st;
        if (!m_changed && (!isRegularFile(m_working, &st) || st.st_size == 0)) {
            // A new archive that never held anything: nothing to keep.
            wipeWorkingZip();
            return report;
        }
        logEvent(QStringLiteral("archive-not-saved"), m_original);
        // The report tells what became of the work: the one message of the failure.
        const MessageHold hold;
        SaveReport kept = keepContents(key);
        kept.cause = hold.cause();
        return kept;
    }

    logEvent(QStringLiteral("archive-saving"), m_original);
    // One bar for the save, after the marker: the encryption, the passes over the working
    // zip, then the sources that waited for the save, each part by the bytes it writes.
    bool written;
    // A failed save is told once, by the report of what became of the work.
    std::optional<MessageHold> hold(std::in_place);
    {
        const ProgressPhase saving(markerShare, 1.0 - markerShare);
        const double zipBytes = std::max<double>(double(workingSize()), 1.0);
        double sourceBytes = 0;
        for (const PendingWipe &wipe : m_pending)
            sourceBytes += double(wipe.size) + 1.0;
        sourceBytes *= std::max(settings().Passes.load(), 1);
        const double work = zipBytes * (1.0 + workingCopyPasses()) + sourceBytes;
        const double encryptShare = zipBytes / work;
        const double wipeShare = zipBytes * workingCopyPasses() / work;
        {
            const ProgressPhase encrypting(0.0, encryptShare);
            written = writeArchive(key);
        }
        if (written) {
            hold.reset();
            logEvent(QStringLiteral("archive-saved"), m_original);
            report.outcome = SaveOutcome::Saved;
            {
                const ProgressPhase wiping(encryptShare, wipeShare);
                wipeWorkingZip();
                wiping.complete();
            }
            const ProgressPhase sources(encryptShare + wipeShare, 1.0 - encryptShare - wipeShare);
            runPendingWipes();
            sources.complete();
        }
    }
    if (!written) {
        logEvent(QStringLiteral("archive-not-saved"), m_original);
        report = keepContents(key);
        report.cause = hold->cause();
    }
    return report;
}

} // namespace kryzel
