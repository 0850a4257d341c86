#include "platform/zip/Extraction.h"

#include "platform/Files.h"
#include "platform/SecretBytes.h"
#include "platform/TempRecords.h"
#include "platform/zip/BlockReading.h"
#include "platform/zip/Overwrite.h"
#include "platform/zip/Writeback.h"
#include "platform/zip/ZipEngineCommon.h"

#include <QByteArray>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kryzel {
namespace zipengine {
namespace {

// Opens (creating when missing) each folder of the name below the target folder,
// without following links. Returns the descriptor of the last folder; *made (when
// given) gets the number of folders that were there already (all after them were made).
int openFolderChain(int rootFd, const std::vector<std::string> &folders, std::size_t *made = nullptr)
{
    int current = ::dup(rootFd);
    std::size_t there = folders.size();
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (current < 0)
            return -1;
        const std::string &part = folders[i];
        int next = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && ::mkdirat(current, part.c_str(), 0700) == 0) {
            there = std::min(there, i);
            next = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        ::close(current);
        current = next;
    }
    if (made)
        *made = there;
    return current;
}

// Extractions inside a batch (beginZipExtraction to endZipExtraction) share the
// archive's reading and its name index, and leave the flush of what they wrote to the
// batch's end: one flush of each file system written to instead of one per file.
// A file extracted in a batch keeps its temporary name until its data is on the disk:
// every kFiles files or kBytes bytes the file systems written to are flushed once and
// the files waiting get their names, so that no name ever points at data a power cut
// would lose. That flush runs on a thread of its own while the next files are written;
// the files it covers get their names once it has ended well, before the next such
// flush starts, at the latest at the batch's end.
struct PendingName
{
    std::shared_ptr<const UniqueFd> folder;
    std::string temporary;
    std::string final;
    std::uint64_t noted = 0;
};

// A flush of the file systems written to, running for the files written before it began.
struct FlushInFlight
{
    std::vector<PendingName> names;
    std::vector<UniqueFd> folders;   // one per file system, its own descriptors
    std::vector<int> faults;         // the tests' fault for each (0: none)
    std::thread thread;
    int error = 0;                   // the first failure's error number; set by the thread

    bool running() const { return thread.joinable(); }
    // Waits for it; true when every file system was flushed.
    bool wait()
    {
        if (thread.joinable())
            thread.join();
        return error == 0;
    }
    ~FlushInFlight() { wait(); }
};

struct ExtractionBatch
{
    // Each flush costs a commit of the file system's journal (milliseconds): the fewer
    // the better, as long as a power cut can cost only a bounded run of names.
    static constexpr std::size_t kFiles = 2048;
    static constexpr std::uint64_t kBytes = std::uint64_t(256) << 20;
    bool active = false;
    bool failed = false;
    std::string path;
    struct stat st {};
    std::uint64_t changes = 0;   // changeCount() when the archive was last looked at
    std::unique_ptr<ReadArchive> archive;
    std::unordered_map<std::string, zip_int64_t> names;
    std::vector<std::pair<dev_t, UniqueFd>> folders;   // one per file system written to
    std::vector<PendingName> pending;
    FlushInFlight inFlight;
    // The names the files of the batch get or got (a folder's key and a name).
    std::unordered_set<std::string> landings;
    // The folders this batch made (their keys, see Landing): nothing in them has a name
    // but what the batch put there.
    std::unordered_set<std::string> madeFolders;
    std::uint64_t pendingBytes = 0;
    int cause = 0;   // the system's error number of a failure (0: none given)
    // The folder the last entry went to (entries of one folder follow each other), by
    // the target folder and the folders of the name, with its path for the records;
    // the files waiting there share it.
    std::string folderKey;
    std::shared_ptr<const UniqueFd> folder;
    QByteArray folderPath;

    void forgetFolder()
    {
        folder.reset();
        folderKey.clear();
        folderPath.clear();
    }

    void drop()
    {
        archive.reset();
        names.clear();
        path.clear();
    }
};

ExtractionBatch &extractionBatch()
{
    thread_local ExtractionBatch batch;
    return batch;
}

// The batch's reading of the archive, made afresh when the file changed; null when it
// cannot be read. The file is looked at again only after a change made through the
// engine: the reading holds the file it opened, whatever the name comes to name.
ReadArchive *batchArchive(ExtractionBatch &batch, const char *path, int *result)
{
    if (batch.archive && batch.path == path) {
        struct stat st {};
        if (batch.changes == changeCount())
            return batch.archive.get();
        if (::stat(path, &st) == 0 && sameFile(st, batch.st)) {
            batch.changes = changeCount();
            return batch.archive.get();
        }
    }
    batch.drop();
    auto archive = std::make_unique<ReadArchive>();
    *result = openForReading(path, *archive);
    if (*result != ZipEngineOk)
        return nullptr;
    if (archive->za) {
        const zip_int64_t count = zip_get_num_entries(archive->za, 0);
        for (zip_int64_t i = 0; i < count; ++i)
            batch.names.emplace(entryName(archive->za, zip_uint64_t(i)), i);   // the first of a name wins
    }
    batch.path = path;
    batch.st = archive->st;
    batch.changes = changeCount();
    batch.archive = std::move(archive);
    return batch.archive.get();
}

// Remembers a folder written to, so that the batch's end flushes its file system.
void rememberWritten(ExtractionBatch &batch, int folderFd)
{
    struct stat st {};
    if (::fstat(folderFd, &st) != 0) {
        batch.failed = true;
        return;
    }
    for (const auto &[device, fd] : batch.folders) {
        if (device == st.st_dev)
            return;
    }
    UniqueFd copy(::dup(folderFd));
    if (!copy)
        batch.failed = true;
    else
        batch.folders.emplace_back(st.st_dev, std::move(copy));
}

// Flushes every file system written to; false when a flush failed.
bool flushWritten(ExtractionBatch &batch)
{
    bool ok = true;
    for (const auto &[device, fd] : batch.folders) {
        const int fault = syncFault() ? syncFault()() : 0;
        if (fault != 0 || ::syncfs(fd.get()) != 0) {
            noteError(fault != 0 ? fault : errno);
            ok = false;
        }
    }
    return ok;
}

// Gives the files their names, their data being on the disk (flushed), or overwrites
// and removes them when it may not be: the batch has failed then.
void nameOrDiscard(ExtractionBatch &batch, std::vector<PendingName> &names, bool flushed)
{
    std::vector<std::uint64_t> settled;
    settled.reserve(names.size());
    for (PendingName &name : names) {
        const int folder = name.folder->get();
        if (!flushed || ::renameat(folder, name.temporary.c_str(), folder, name.final.c_str()) != 0) {
            if (flushed)
                noteError(errno);
            UniqueFd fd(::openat(folder, name.temporary.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
            if (batch.cause == 0)
                batch.cause = tLastError;
            discardTemp(folder, name.temporary, fd.get());
            batch.failed = true;
        }
        settled.push_back(name.noted);
    }
    forgetTempFiles(settled);
    names.clear();
}

// Waits for the flush in flight, then names (or discards) the files it covered.
void finishFlush(ExtractionBatch &batch)
{
    FlushInFlight &flight = batch.inFlight;
    if (!flight.running() && flight.names.empty())
        return;
    const bool flushed = flight.wait();
    if (!flushed)
        noteError(flight.error);
    nameOrDiscard(batch, flight.names, flushed);
    flight.folders.clear();
    flight.faults.clear();
    flight.error = 0;
}

// Starts the flush of the file systems written to for the files waiting; they get their
// names once it has ended (finishFlush).
void startFlush(ExtractionBatch &batch)
{
    finishFlush(batch);
    if (batch.pending.empty())
        return;
    FlushInFlight &flight = batch.inFlight;
    flight.names = std::move(batch.pending);
    batch.pending.clear();
    batch.pendingBytes = 0;
    for (const auto &[device, fd] : batch.folders) {
        flight.faults.push_back(syncFault() ? syncFault()() : 0);
        flight.folders.emplace_back(::dup(fd.get()));
        if (!flight.folders.back() && flight.faults.back() == 0)
            flight.faults.back() = errno != 0 ? errno : EIO;
    }
    const auto flush = [&flight] {
        for (std::size_t i = 0; i < flight.folders.size(); ++i) {
            const int fault = flight.faults[i];
            const int error = fault != 0 ? fault : ::syncfs(flight.folders[i].get()) != 0 ? errno : 0;
            if (error != 0 && flight.error == 0)
                flight.error = error;
        }
    };
    try {
        flight.thread = std::thread(flush);
    } catch (const std::system_error &) {
        flush();   // no thread to be had: the flush runs here
    }
}

// Gives the files waiting their names once their data is on the disk (the flush in
// flight first). When a flush fails they are overwritten and removed instead, and the
// batch has failed.
void settlePending(ExtractionBatch &batch)
{
    finishFlush(batch);
    if (batch.pending.empty())
        return;
    const bool flushed = flushWritten(batch);
    nameOrDiscard(batch, batch.pending, flushed);
    batch.pendingBytes = 0;
}

// Where an entry lands below a target folder: the folders of its name, its file part
// (empty for a folder entry), and the key of its folder in a run (the target folder and
// each folder of the name after a zero byte).
struct Landing
{
    std::vector<std::string> folders;
    std::string filePart;
    std::string folderKey;
};

// The keys of the folders of the landing from the one made first in this chain on.
void noteMadeFolders(ExtractionBatch &batch, const char *destination, const Landing &landing, std::size_t there)
{
    std::string key = destination;
    for (std::size_t i = 0; i < landing.folders.size(); ++i) {
        key += '\0';
        key += landing.folders[i];
        if (i >= there)
            batch.madeFolders.insert(key);
    }
}

// Whether the folder of the key lies in (or is) one this batch made.
bool inMadeFolder(const ExtractionBatch &batch, const std::string &folderKey)
{
    if (batch.madeFolders.empty())
        return false;
    for (std::size_t end = folderKey.find('\0'); end != std::string::npos; end = folderKey.find('\0', end + 1)) {
        const std::size_t next = folderKey.find('\0', end + 1);
        if (batch.madeFolders.count(folderKey.substr(0, next)) > 0)
            return true;
    }
    return false;
}

// False for a name that must not be written (see zipEntryNameIsSafe).
bool landingOf(const std::string &name, const char *destination, Landing &landing)
{
    if (!zipEntryNameIsSafe(name))
        return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = name.find('/', start);
        std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (slash == std::string::npos) {
            landing.filePart = std::move(part);
            break;
        }
        if (!part.empty() && part != ".")
            landing.folders.push_back(std::move(part));
        start = slash + 1;
    }
    if (landing.filePart == ".")
        return false;
    landing.folderKey = destination;
    for (const std::string &part : landing.folders) {
        landing.folderKey += '\0';
        landing.folderKey += part;
    }
    return true;
}

} // namespace

int extractEntry(UNZIPCMDSTRUCT *command)
{
    if (!command->fileSpec || !command->destination || !*command->destination)
        return ZipEngineBadCommand;
    const std::string name = zipUnquoteItem(command->fileSpec);
    Landing landing;
    if (!landingOf(name, command->destination, landing))
        return ZipEngineUnsafeName;
    const std::vector<std::string> &folders = landing.folders;
    const std::string &filePart = landing.filePart;
    const std::string &folderKey = landing.folderKey;

    ExtractionBatch &batch = extractionBatch();
    ReadArchive single;
    ReadArchive *reading = &single;
    zip_int64_t index = -1;
    if (batch.active) {
        int opened = ZipEngineOk;
        reading = batchArchive(batch, command->zipFile, &opened);
        if (!reading)
            return ZipEngineNotAZip;
        if (reading->empty)
            return ZipEngineNoEntry;
        if (command->index < 0) {
            const auto found = batch.names.find(name);
            index = found == batch.names.end() ? -1 : found->second;
        }
    } else {
        if (openForReading(command->zipFile, single) != ZipEngineOk)
            return ZipEngineNotAZip;
        if (single.empty)
            return ZipEngineNoEntry;
        if (command->index < 0)
            index = locateEntry(single.za, name);
    }
    ReadArchive &archive = *reading;
    // An entry asked for by its place must bear the name (two may share one).
    if (command->index >= 0 && command->index < zip_get_num_entries(archive.za, 0)
        && entryName(archive.za, zip_uint64_t(command->index)) == name)
        index = command->index;
    if (index < 0)
        return ZipEngineNoEntry;
    zip_stat_t zs;
    zip_stat_init(&zs);
    if (zip_stat_index(archive.za, zip_uint64_t(index), 0, &zs) != 0)
        return ZipEngineReadEntry;
    const bool encryptedEntry = (zs.valid & ZIP_STAT_ENCRYPTION_METHOD) && zs.encryption_method != ZIP_EM_NONE;
    const bool withPassword = command->decryptFlag && command->password;
    // An entry this library cannot decrypt is refused before it is opened: the open
    // itself would fail in a way that leaks a descriptor.
    if (encryptedEntry && !zip_encryption_method_supported(zs.encryption_method, 0))
        return ZipEngineUnsupported;
    if (encryptedEntry && !withPassword)
        return ZipEngineOwnPassword;
    if ((zs.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(zs.comp_method, 0))
        return ZipEngineMethod;

    // The entry's folder, opened (and made) afresh, or in a run the one the entry before
    // went to when it is the same.
    UniqueFd ownFolder;
    int folder = batch.active && batch.folder && batch.folderKey == folderKey ? batch.folder->get() : -1;
    if (folder < 0) {
        UniqueFd root(::open(command->destination, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (root.get() < 0)
            return ZipEngineWriteFile;
        std::size_t there = folders.size();
        ownFolder = UniqueFd(openFolderChain(root.get(), folders, &there));
        if (!ownFolder)
            return ZipEngineWriteFile;
        folder = ownFolder.get();
        if (batch.active) {
            noteMadeFolders(batch, command->destination, landing, there);
            rememberWritten(batch, folder);
            batch.folder = std::make_shared<const UniqueFd>(std::move(ownFolder));
            batch.folderKey = folderKey;
            batch.folderPath = folderPathOf(folder);
        }
    }
    if (filePart.empty())
        return ZipEngineOk;     // a folder entry: its folders now exist

    zip_file_t *file = nullptr;
    if (withPassword)
        file = zip_fopen_index_encrypted(archive.za, zip_uint64_t(index), 0, command->password);
    else
        file = zip_fopen_index(archive.za, zip_uint64_t(index), 0);
    // Only a failed check tells a password of the entry's own. Data that comes out wrong
    // after the check passed is told as damage: the check is one byte, which another
    // password passes now and then, but a damaged entry is the likelier cause.
    if (!file)
        return encryptedEntry && zip_error_code_zip(zip_get_error(archive.za)) == ZIP_ER_WRONGPASSWD
            ? ZipEngineOwnPassword
            : ZipEngineReadEntry;

    QByteArray temp;
    struct stat tempSt {};
    UniqueFd out = createPrivateTempFile(folder, "Kry", ".tmp", &temp, &tempSt);
    const std::string tempName(temp.constData(), std::size_t(temp.size()));
    if (!out) {
        noteError(errno);
        zip_fclose(file);
        return ZipEngineWriteFile;
    }
    // Noted before any plain byte goes in, so that a later start finds it if this
    // process dies before it has its name.
    const std::uint64_t noted = noteTempFile(batch.active ? batch.folderPath : folderPathOf(folder), temp, tempSt);
    if (noted == 0) {
        noteError(errno);
        ::unlinkat(folder, tempName.c_str(), 0);
        zip_fclose(file);
        return ZipEngineWriteFile;
    }

    // Sized to the entry (at most 1 MiB) and not filled beforehand: only what the
    // reads put in it is cleared at the end.
    constexpr std::uint64_t kMostBuffer = std::uint64_t(1) << 20;
    const std::size_t bufferSize = std::size_t(
        (zs.valid & ZIP_STAT_SIZE) ? std::clamp<std::uint64_t>(zs.size, 1, kMostBuffer) : kMostBuffer);
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[bufferSize]);
    std::size_t used = 0;
    Writeback writeback(out.get());
    std::uint64_t written = 0;
    std::uint32_t crc = 0;
    int result = ZipEngineOk;
    while (true) {
        const zip_int64_t n = zip_fread(file, buffer.get(), bufferSize);
        if (n < 0) {
            used = bufferSize;   // a failed read may have left part of its data
            result = ZipEngineReadEntry;
            break;
        }
        if (n == 0)
            break;
        used = std::max(used, std::size_t(n));
        crc = crcUpdate(crc, buffer.get(), std::size_t(n));
        if (!faultableWriteAt(out.get(), buffer.get(), std::size_t(n), written)) {
            result = ZipEngineWriteFile;
            break;
        }
        written += std::uint64_t(n);
        writeback.written(std::size_t(n));
        if (command->progress && (zs.valid & ZIP_STAT_SIZE) && zs.size > 0)
            command->progress(double(written) / double(zs.size), command->progressContext);
    }
    if (zip_fclose(file) != 0 && result == ZipEngineOk)
        result = ZipEngineReadEntry;
    if (result == ZipEngineOk) {
        const bool sizeOk = !(zs.valid & ZIP_STAT_SIZE) || written == zs.size;
        const bool crcOk = !(zs.valid & ZIP_STAT_CRC) || crc == zs.crc;
        if (!sizeOk || !crcOk)
            result = ZipEngineBadCrc;
    }
    if (result == ZipEngineOk) {
        if (zs.valid & ZIP_STAT_MTIME) {
            const struct timespec times[2] = {{0, UTIME_OMIT}, {zs.mtime, 0}};
            ::futimens(out.get(), times);
        }
        // In a run the file keeps its temporary name until a flush of many has put its
        // data on the disk (see ExtractionBatch); alone it is flushed now.
        if (!batch.active && ::fsync(out.get()) != 0) {
            noteError(errno);
            result = ZipEngineWriteFile;
        }
    }
    if (result == ZipEngineOk && batch.active) {
        batch.landings.insert(folderKey + '\0' + filePart);
        batch.pending.push_back({batch.folder, tempName, filePart, noted});
        batch.pendingBytes += written;
        if (batch.pending.size() >= ExtractionBatch::kFiles || batch.pendingBytes >= ExtractionBatch::kBytes)
            startFlush(batch);
    } else if (result == ZipEngineOk && ::renameat(folder, tempName.c_str(), folder, filePart.c_str()) != 0) {
        noteError(errno);
        result = ZipEngineWriteFile;
    }
    if (result != ZipEngineOk) {
        discardTemp(folder, tempName, out.get());
        forgetTempFile(noted);
    } else if (!batch.active) {
        forgetTempFile(noted);
    }
    if (result == ZipEngineOk && command->progress)
        command->progress(1.0, command->progressContext);
    secureZero(buffer.get(), used);
    return result;
}

} // namespace zipengine

using zipengine::ExtractionBatch;
using zipengine::extractionBatch;
using zipengine::flushWritten;
using zipengine::Landing;
using zipengine::landingOf;
using zipengine::settlePending;
using zipengine::tLastError;

bool zipTargetExists(const char *destination, const std::string &entryName)
{
    Landing landing;
    if (!destination || !*destination || !landingOf(entryName, destination, landing) || landing.filePart.empty())
        return false;
    ExtractionBatch &batch = extractionBatch();
    if (batch.active) {
        // A file of this run counts as there, also while it has its temporary name.
        if (batch.landings.count(landing.folderKey + '\0' + landing.filePart) > 0)
            return true;
        // In a folder the run made, only what the run put there.
        if (inMadeFolder(batch, landing.folderKey))
            return false;
        struct stat st {};
        if (batch.folder && batch.folderKey == landing.folderKey)
            return ::fstatat(batch.folder->get(), landing.filePart.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    std::string path(destination);
    if (path.back() != '/')
        path += '/';
    for (const std::string &part : landing.folders)
        path += part + '/';
    path += landing.filePart;
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void beginZipExtraction()
{
    ExtractionBatch &batch = extractionBatch();
    settlePending(batch);
    batch.cause = 0;
    batch.drop();
    batch.forgetFolder();
    batch.folders.clear();
    batch.madeFolders.clear();
    batch.landings.clear();
    batch.failed = false;
    batch.active = true;
}

bool endZipExtraction(int *systemError)
{
    tLastError = 0;
    ExtractionBatch &batch = extractionBatch();
    // The last files' data, then their names.
    settlePending(batch);
    bool ok = !batch.failed && flushWritten(batch);
    batch.drop();
    batch.forgetFolder();
    batch.folders.clear();
    batch.madeFolders.clear();
    batch.landings.clear();
    batch.failed = false;
    batch.active = false;
    if (systemError)
        *systemError = ok ? 0 : (batch.cause != 0 ? batch.cause : tLastError);
    batch.cause = 0;
    return ok;
}

} // namespace kryzel
