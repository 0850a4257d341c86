/*
 * Maps the program's archive operations onto a zip engine driven by command records. Each
 * operation resolves the zip path to an absolute file in a usable folder without changing the
 * current folder, then fills a record through InitZipCommand or InitUnzipCommand. It calls the
 * engine through a replaceable hook and shows a message on failure. Thread-local state links
 * extractions to the ExtractionRun open on the thread, which caches resolved paths and usable
 * folders, gathers unreadable entries, and decides whether a failed final flush still needs a
 * message. Progress goes to one process-wide sink, and every encrypted command points into one
 * shared password buffer.
 */
#include "archive/ZipAdapter.h"

#include "platform/Cp1252.h"
#include "platform/MessageHook.h"
#include "platform/ProgressPhase.h"
#include "platform/SecretBytes.h"
#include "resources/Strings.h"
#include "platform/Settings.h"
#include "wipe/Wipe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

namespace kryzel {
namespace {

ZipEngineCalls &engine()
{
    static ZipEngineCalls calls;
    return calls;
}

ZipResult callDzip(ZIPCMDSTRUCT *command)
{
    return engine().dzip ? engine().dzip(command) : dzip(command);
}

ZipResult callDunzip(UNZIPCMDSTRUCT *command)
{
    return engine().dunzip ? engine().dunzip(command) : dunzip(command);
}

// The archive password as the engine takes it: zero-terminated Windows-1252 bytes
// (UTF-8 when the text does not fit), kept in a buffer that is zeroed when replaced.
const char *archivePassword()
{
    // A single buffer serves the whole process, and each call returns a pointer into it, so a
    // pointer from an earlier call stays valid only while the password text is unchanged.
    static SecretBytes buffer;
    const QString &text = settings().ZipPassword;
    QByteArray bytes;
    if (!toCp1252(text, &bytes))
        bytes = text.toUtf8();
    bytes.append('\0');
    SecretBytes fresh(reinterpret_cast<const unsigned char *>(bytes.constData()),
                      std::size_t(bytes.size()));
    // The temporary QByteArray copy is zeroed before it goes out of scope, leaving the password
    // only in SecretBytes.
    secureZero(bytes.data(), std::size_t(bytes.size()));
    // Equal bytes keep the old buffer, so repeated Init calls do not invalidate pointers already
    // placed in other records.
    if (!(fresh == buffer))
        buffer = std::move(fresh);
    return reinterpret_cast<const char *>(buffer.data());
}

// The extraction run open on this thread, if any.
ExtractionRun *&currentRun()
{
    // Runs nest: each constructor saves the current run as its outer run, and each destructor
    // restores it.
    thread_local ExtractionRun *run = nullptr;
    return run;
}

bool folderIsUsable(const QString &folder)
{
    ExtractionRun *run = currentRun();
    // Within a run, a folder once found usable is accepted without another stat; outside a run,
    // every call checks again.
    if (run && run->knowsUsable(folder))
        return true;
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    // Usable means the path exists, is a directory, and can be searched (execute access); an empty
    // path is not usable.
    const bool usable = !path.isEmpty() && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && ::access(path.constData(), X_OK) == 0;
    if (usable && run)
        run->noteUsable(folder);
    return usable;
}

// The paths a run's extractions were last given, as the engine got them: an entry after
// an entry of the same archive and target works them out once.
struct RunPaths
{
    QString zipPath;
    QString absoluteZip;
    QString targetFolder;
    QString targetPath;
};

// Reset when a run starts and when one ends, so paths cached in one run are not reused by the
// next.
thread_local RunPaths tRunPaths;

// The target folder as the engine gets it: absolute, clean, ending in "/".
QString targetFolderPath(const QString &targetFolder)
{
    const bool inRun = currentRun() != nullptr;
    // The key is compared with isNull, because a reset RunPaths holds null strings that must not
    // match.
    if (inRun && !tRunPaths.targetFolder.isNull() && tRunPaths.targetFolder == targetFolder)
        return tRunPaths.targetPath;
    // For example, "out/../x" with current folder /home/u becomes "/home/u/x/".
    QString folder = QDir::cleanPath(QFileInfo(targetFolder).absoluteFilePath());
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    if (inRun) {
        tRunPaths.targetFolder = targetFolder;
        tRunPaths.targetPath = folder;
    }
    return folder;
}

// Takes the place of making the zip file's folder current: the zip path becomes
// absolute and its folder must exist and be usable. The process's current folder is
// never changed (other threads run beside the adapter).
bool prepareZipPath(const QString &zipPath, QByteArray &zipFile, QString &folder)
{
    if (zipPath.isEmpty())
        return false;
    const bool inRun = currentRun() != nullptr;
    QString absolute;
    if (inRun && !tRunPaths.zipPath.isNull() && tRunPaths.zipPath == zipPath) {
        absolute = tRunPaths.absoluteZip;
    } else {
        absolute = QDir::cleanPath(QFileInfo(zipPath).absoluteFilePath());
        if (inRun) {
            tRunPaths.zipPath = zipPath;
            tRunPaths.absoluteZip = absolute;
        }
    }
    folder = ArchiveFolder(absolute);
    // Fails before the engine is called when the folder is missing or cannot be searched; each
    // caller then shows the SetCurrentDirectory message.
    if (folder.isEmpty() || !folderIsUsable(folder))
        return false;
    zipFile = QFile::encodeName(absolute);
    return true;
}

ArchiveItem rowFrom(const ZIPINFO &info)
{
    ArchiveItem item;
    // Entry names are decoded as UTF-8, while the date text is read byte for byte as Latin-1.
    item.Name = QString::fromUtf8(info.fileName.data(), qsizetype(info.fileName.size()));
    item.TimeStamp = QString::fromLatin1(info.dateTime);
    item.UncompressedSize = info.uncompressedSize;
    item.CompressedSize = info.compressedSize;
    item.Uncompressed = QString::number(info.uncompressedSize);
    item.Compressed = QString::number(info.compressedSize);
    item.Saved = SavedText(info.uncompressedSize, info.compressedSize);
    item.HasSaved = !item.Saved.isEmpty();
    return item;
}

// The cause the system gave for this thread's last failed operation (0: none), and
// whether an extraction of the open run was told as failed.
thread_local int tLastCause = 0;
thread_local bool tRunTold = false;

std::function<void(double)> &progressSink()
{
    // One sink for the whole process, not one per thread; setZipProgress replaces it.
    static std::function<void(double)> sink;
    return sink;
}

void forwardProgress(double done, void *)
{
    // The engine's context pointer is ignored; with no sink set, reports are dropped.
    if (progressSink())
        progressSink()(done);
}

} // namespace

void setZipProgress(std::function<void(double)> sink)
{
    progressSink() = std::move(sink);
}

void setZipEngine(ZipEngineCalls calls)
{
    engine() = std::move(calls);
}

QString ArchiveFolder(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // For example, "/a/b.zip" gives "/a/", and "b.zip" gives an empty string, which prepareZipPath
    // treats as failure.
    return slash < 0 ? QString() : path.left(slash + 1);
}

QString QuoteZipItem(const QString &item)
{
    if (item.contains(QLatin1Char(' ')))
        return QLatin1Char('"') + item + QLatin1Char('"');
    return item;
}

QString SavedText(quint64 uncompressed, quint64 compressed)
{
    if (uncompressed == 0 || compressed == 0)
        return QString();
    // For example, 1000 bytes stored as 250 gives 0.25, then 25, then 75, so "75%"; 100 stored as
    // 120 gives 1.2, then 120, then -20, so "-20%".
    const double quotient = double(compressed) / double(uncompressed);
    const double product = quotient * 100.0;
    const double saved = std::trunc(100.0 - product);
    // Sizes near 2^64 give figures beyond every integer type; write those in full.
    if (std::fabs(saved) < 9.0e18)
        return QString::number(qint64(saved)) + QLatin1Char('%');
    return QString::number(saved, 'f', 0) + QLatin1Char('%');
}

void InitUnzipCommand(UNZIPCMDSTRUCT &command, bool encrypted)
{
    // Value-initialising the record clears every field left from an earlier command before the
    // fixed fields are set.
    command = UNZIPCMDSTRUCT();
    command.structSize = UnzipCommandSize;
    // An index of -1 means the entry is chosen by name, not by position.
    command.index = -1;
    command.decryptFlag = encrypted ? 1 : 0;
    command.password = encrypted ? archivePassword() : nullptr;
}

void InitZipCommand(ZIPCMDSTRUCT &command, bool encrypted)
{
    command = ZIPCMDSTRUCT();
    command.structSize = ZipCommandSize;
    command.function = ZipNoOperation;
    command.compressionLevel = 9;
    command.encryptFlag = encrypted ? 1 : 0;
    command.password = encrypted ? archivePassword() : nullptr;
    command.copyPasses = encrypted ? workingCopyPasses() : 0;
}

bool ListArchive(const QString &zipPath, std::vector<ArchiveItem> &rows, bool encrypted)
{
    QByteArray zipFile;
    QString folder;
    if (!prepareZipPath(zipPath, zipFile, folder)) {
        showMessage(msg::SetCurrentDirectory);
        return false;
    }
    UNZIPCMDSTRUCT command;
    InitUnzipCommand(command, encrypted);
    command.zipFile = zipFile.constData();
    command.function = UnzipCountEntries;
    if (callDunzip(&command) != ZipResult::Ok) {
        showMessage(msg::AnalyseArchive);
        return false;
    }
    const std::int64_t count = command.returnCount;
    rows.clear();
    // A negative count reserves nothing, and the loop below then does not run.
    rows.reserve(std::size_t(std::max<std::int64_t>(count, 0)));
    // Within a step's bar the listing moves it a hundredth at a time.
    const std::int64_t step = std::max<std::int64_t>(count / 100, 1);
    ZIPINFO info;
    for (std::int64_t i = 0; i < count; ++i) {
        if (i % step == 0)
            ProgressPhase::report(double(i) / double(count));
        // The same record is reused for each entry; only the function, the info pointer and the
        // index are set again.
        command.function = UnzipEntryInfo;
        command.zipInfo = &info;
        command.index = i;
        if (callDunzip(&command) != ZipResult::Ok) {
            showMessage(msg::EntryInfo);
            // The loop stops at the first entry that cannot be read, yet the bar is still
            // completed and the result stays true.
            break;
        }
        rows.push_back(rowFrom(info));
        rows.back().Index = i;
    }
    ProgressPhase::report(1.0);
    return true;
}

bool AddToZip(const QString &zipPath, const QString &filePath, bool encrypted)
{
    return AddToZip(zipPath, filePath, QString(), encrypted);
}

bool AddToZip(const QString &zipPath, const QString &filePath, const QString &entryName, bool encrypted)
{
    QByteArray zipFile;
    QString folder;
    if (!prepareZipPath(zipPath, zipFile, folder)) {
        showMessage(msg::SetCurrentDirectory);
        return false;
    }
    // The file path is quoted when it holds a blank and encoded as a file name; a stored name,
    // when given, goes as UTF-8.
    const QByteArray item = QFile::encodeName(QuoteZipItem(filePath));
    ZIPCMDSTRUCT command;
    InitZipCommand(command, encrypted);
    command.zipFile = zipFile.constData();
    command.function = ZipAddFile;
    command.progress = forwardProgress;
    command.itemList = item.constData();
    // stored outlives the engine call, so entryName's pointer stays valid while the engine runs;
    // an empty name leaves the field unset and the engine uses the file name.
    const QByteArray stored = entryName.toUtf8();
    if (!entryName.isEmpty())
        command.entryName = stored.constData();
    if (callDzip(&command) != ZipResult::Ok) {
        showMessage(msg::AddToArchive, command.systemError);
        return false;
    }
    return true;
}

namespace {

// Texts handed to the engine as an array of pointers into them.
struct ItemTexts
{
    std::vector<QByteArray> texts;
    std::vector<const char *> pointers;

    // With none set, the text is stored but its pointer stays null, so the engine sees no value
    // for that item.
    void append(const QByteArray &text, bool none = false)
    {
        texts.push_back(text);
        pointers.push_back(nullptr);
        if (!none)
            pointers.back() = texts.back().constData();
    }
    void finish()
    {
        // The texts no longer move: point at where they now lie.
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (pointers[i])
                pointers[i] = texts[i].constData();
        }
    }
};

// Runs one many-item command; done[i] from the item results. A change with items that
// failed is told once, with message `failId` and the cause the system gave.
bool runManyItems(ZIPCMDSTRUCT &command, int count, int failId, std::vector<bool> &done)
{
    // An engine that leaves an item's result alone and succeeds did that item.
    constexpr std::int32_t kUntold = -1;
    std::vector<std::int32_t> results(std::size_t(count), kUntold);
    command.itemCount = count;
    command.itemResults = results.data();
    // The results array belongs to this call; the engine writes one slot per item.
    const ZipResult result = callDzip(&command);
    done.assign(std::size_t(count), false);
    bool all = true;
    for (int i = 0; i < count; ++i) {
        const std::int32_t mine = results[std::size_t(i)];
        // An item is done only when the whole call returned Ok. An overall failure marks every
        // item as not done, whatever its slot holds; an Ok with one slot holding an engine error
        // marks only that item as not done.
        done[std::size_t(i)] = result == ZipResult::Ok && (mine == ZipEngineOk || mine == kUntold);
        if (!done[std::size_t(i)])
            all = false;
    }
    if (!all)
        showMessage(failId, command.systemError);
    return all;
}

// Runs `function` over `count` items of the zip at `zipPath`: item i's text is `itemText(i)`,
// `fill` sets what the function needs beyond the items.
template <typename ItemText, typename Fill>
bool runOnZipItems(const QString &zipPath, qsizetype count, bool encrypted, std::int32_t function, int failId,
                   std::vector<bool> &done, ItemText itemText, Fill fill)
{
    done.assign(std::size_t(count), false);
    // Zero items succeed at once, without checking the path or calling the engine.
    if (count == 0)
        return true;
    QByteArray zipFile;
    QString folder;
    if (!prepareZipPath(zipPath, zipFile, folder)) {
        showMessage(msg::SetCurrentDirectory);
        return false;
    }
    ItemTexts items;
    for (qsizetype i = 0; i < count; ++i)
        items.append(itemText(i));
    items.finish();
    ZIPCMDSTRUCT command;
    InitZipCommand(command, encrypted);
    command.zipFile = zipFile.constData();
    command.function = function;
    command.progress = forwardProgress;
    command.items = items.pointers.data();
    // fill runs last so it can override what InitZipCommand set, as DeleteManyFromZip does with
    // encryptFlag.
    fill(command);
    return runManyItems(command, int(count), failId, done);
}

} // namespace

bool AddManyToZip(const QString &zipPath, const QStringList &filePaths, const QStringList &entryNames,
                  bool encrypted, std::vector<bool> &done, bool mayAppendInPlace)
{
    ItemTexts names;
    for (qsizetype i = 0; i < filePaths.size(); ++i) {
        const QString name = i < entryNames.size() ? entryNames[i] : QString();
        // A missing or empty entry name leaves a null pointer, so that file goes in under its own
        // file name.
        names.append(name.toUtf8(), name.isEmpty());
    }
    names.finish();
    return runOnZipItems(
        zipPath, filePaths.size(), encrypted, ZipAddFile, msg::AddToArchive, done,
        [&](qsizetype i) { return QFile::encodeName(QuoteZipItem(filePaths[i])); },
        [&](ZIPCMDSTRUCT &command) {
            command.entryNames = names.pointers.data();
            // A protected archive's zip is a private copy: new entries may go after the last one.
            command.overwritePasses = encrypted && mayAppendInPlace ? workingCopyPasses() : 0;
        });
}

bool DeleteManyFromZip(const QString &zipPath, const QStringList &entryNames, bool encrypted, std::vector<bool> &done,
                       const std::vector<qint64> &indexes)
{
    // Places default to -1. A shorter indexes leaves the remaining entries to be found by name,
    // and indexes beyond entryNames are ignored.
    std::vector<std::int64_t> places(std::size_t(entryNames.size()), -1);
    for (std::size_t i = 0; i < places.size() && i < indexes.size(); ++i)
        places[i] = indexes[i];
    return runOnZipItems(
        zipPath, entryNames.size(), encrypted, ZipDeleteEntry, msg::DeleteFromArchive, done,
        [&](qsizetype i) { return QuoteZipItem(entryNames[i]).toUtf8(); },
        [&](ZIPCMDSTRUCT &command) {
            command.entryIndexes = places.data();
            // Deleting writes no new entry data, so encryption is switched off even for a
            // protected archive.
            command.encryptFlag = 0;
            command.overwritePasses = encrypted ? workingCopyPasses() : 0;
        });
}

bool ExtractFromZip(const QString &zipPath, const QString &entryName, bool encrypted)
{
    return ExtractFromZip(zipPath, entryName, encrypted, QString());
}

bool ExtractionTargetExists(const QString &targetFolder, const QString &entryName)
{
    // Uses the same cleaned folder ending in "/" that extraction uses, so the check and the
    // extraction look at one path.
    return zipTargetExists(QFile::encodeName(targetFolderPath(targetFolder)).constData(), entryName.toStdString());
}

bool ExtractFromZip(const QString &zipPath, const QString &entryName, bool encrypted,
                    const QString &targetFolder, qint64 index)
{
    QByteArray zipFile;
    QString folder;
    if (!prepareZipPath(zipPath, zipFile, folder)) {
        showMessage(msg::SetCurrentDirectory);
        return false;
    }
    // Without a target folder, the entry goes into the zip's own folder, found by prepareZipPath.
    if (!targetFolder.isEmpty()) {
        folder = targetFolderPath(targetFolder);
        if (!folderIsUsable(folder)) {
            showMessage(msg::SetCurrentDirectory);
            return false;
        }
    }
    const QByteArray name = QuoteZipItem(entryName).toUtf8();
    const QByteArray destination = QFile::encodeName(folder);
    UNZIPCMDSTRUCT command;
    InitUnzipCommand(command, encrypted);
    command.zipFile = zipFile.constData();
    command.function = UnzipExtractEntry;
    command.progress = forwardProgress;
    command.fileSpec = name.constData();
    command.destination = destination.constData();
    command.index = index;
    // Cleared first so that lastZipFailureCause reports this extraction rather than an older one.
    tLastCause = 0;
    const ZipResult result = callDunzip(&command);
    if (result != ZipResult::Ok) {
        const bool method = result == ZipResult::Method;
        const bool password = result == ZipResult::OwnPassword || result == ZipResult::Unsupported;
        // Inside a run, method and password refusals are only recorded, with no message. Outside a
        // run, and for every other failure, the system cause is saved, the run is marked as told,
        // and the message is shown.
        if (currentRun() && (method || password)) {
            currentRun()->noteUnreadable(method ? UnreadableCause::Method : UnreadableCause::OwnPassword, entryName);
        } else {
            tLastCause = command.systemError;
            tRunTold = true;
            showMessage(msg::ExtractFromArchive, command.systemError);
        }
        return false;
    }
    return true;
}

ExtractionRun::ExtractionRun()
    : m_outer(currentRun())
{
    currentRun() = this;
    // Path caches and the told flag start fresh, so an earlier run's paths or failures do not
    // affect this one.
    tRunPaths = RunPaths();
    tRunTold = false;
    beginZipExtraction();
}

ExtractionRun::~ExtractionRun()
{
    // A run that was never finished explicitly is flushed here, and that result is discarded.
    if (m_open)
        (void)finish();
    currentRun() = m_outer;
    tRunPaths = RunPaths();
}

void ExtractionRun::noteUnreadable(UnreadableCause cause, const QString &name)
{
    for (UnreadableEntries &group : m_unreadable) {
        if (group.cause == cause) {
            group.names.append(name);
            return;
        }
    }
    m_unreadable.push_back({cause, {name}});
}

bool ExtractionRun::finish()
{
    if (!m_open)
        return true;
    // Closed before flushing, so a second finish or the destructor does not flush again.
    m_open = false;
    int cause = 0;
    if (endZipExtraction(&cause))
        return true;
    // A failure the system gave a cause for was told already when an entry met it.
    if (!tRunTold || cause == 0 || cause != tLastCause)
        showMessage(msg::ExtractFromArchive, cause);
    // The flush's cause becomes the thread's last failure cause, 0 when the system gave none.
    tLastCause = cause;
    return false;
}

int lastZipFailureCause()
{
    return tLastCause;
}

bool DeleteFromZip(const QString &zipPath, const QString &entryName, bool encrypted, qint64 index)
{
    QByteArray zipFile;
    QString folder;
    if (!prepareZipPath(zipPath, zipFile, folder)) {
        showMessage(msg::SetCurrentDirectory);
        return false;
    }
    const QByteArray name = QuoteZipItem(entryName).toUtf8();
    ZIPCMDSTRUCT command;
    InitZipCommand(command, encrypted);
    command.zipFile = zipFile.constData();
    command.function = ZipDeleteEntry;
    command.progress = forwardProgress;
    command.itemList = name.constData();
    // When not -1, the index selects the entry at that listed place; with -1, the engine looks the
    // entry up by name.
    command.entryIndex = index;
    command.encryptFlag = 0;
    // A protected archive's zip is a private plain copy: what the entry leaves is
    // overwritten like the program's other copies.
    command.overwritePasses = encrypted ? workingCopyPasses() : 0;
    if (callDzip(&command) != ZipResult::Ok) {
        showMessage(msg::DeleteFromArchive, command.systemError);
        return false;
    }
    return true;
}

} // namespace kryzel
