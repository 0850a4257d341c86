/*
 * Checks each command record, then hands it to the step its function code names, and carries the
 * thread's last system error into systemError. Both entry points reject a null record, a wrong
 * structSize or an empty archive path first. dzip also drops the kept directory reading and bumps
 * the change count around the change. The other functions set the tests' fault hooks, check stored
 * names and unquote items.
 */
#include "platform/zip/ZipEngine.h"

#include "platform/zip/Changes.h"
#include "platform/zip/DirectoryCache.h"
#include "platform/zip/Extraction.h"
#include "platform/zip/ZipEngineCommon.h"

#include <string>
#include <utility>

namespace kryzel {

using zipengine::addFile;
using zipengine::addFiles;
using zipengine::countEntries;
using zipengine::deleteEntries;
using zipengine::deleteEntry;
using zipengine::entryInfo;
using zipengine::extractEntry;
using zipengine::forgetDirectory;
using zipengine::moveFault;
using zipengine::noteChange;
using zipengine::overwriteFault;
using zipengine::syncFault;
using zipengine::tLastError;
using zipengine::writeFault;

// Each setter moves the hook into the static slot its accessor returns; faultableWriteAt and
// faultableSync test that slot before calling it, so an empty function ends those faults.
void setZipOverwriteFault(std::function<int(std::uint64_t offset)> hook)
{
    overwriteFault() = std::move(hook);
}

void setZipMoveFault(std::function<bool(std::uint64_t piece)> hook)
{
    moveFault() = std::move(hook);
}

void setZipSyncFault(std::function<int()> hook)
{
    syncFault() = std::move(hook);
}

void setZipWriteFault(std::function<int(std::uint64_t offset)> hook)
{
    writeFault() = std::move(hook);
}

bool zipEntryNameIsSafe(const std::string &name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    std::size_t start = 0;
    // `<=` lets a trailing separator yield one last empty part: for "a/" the final part starts at
    // 2 and is compared too. For "a/../b" the part at 2 is exactly "..", so the name is refused;
    // "a..b" is one part and passes.
    while (start <= name.size()) {
        const std::size_t end = name.find_first_of("/\\", start);
        const std::size_t stop = end == std::string::npos ? name.size() : end;
        if (name.compare(start, stop - start, "..") == 0)
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

std::string zipUnquoteItem(const std::string &item)
{
    // The blank is required: "\"a b\"" becomes "a b", but "\"ab\"" keeps its quotes.
    if (item.size() >= 2 && item.front() == '"' && item.back() == '"'
        && item.find(' ') != std::string::npos)
        return item.substr(1, item.size() - 2);
    return item;
}

ZipResult dunzip(UNZIPCMDSTRUCT *command)
{
    if (!command || command->structSize != UnzipCommandSize || !command->zipFile
        || !*command->zipFile)
        return ZipResult::BadCommand;
    switch (command->function) {
    case UnzipCountEntries:
        return ZipResult(countEntries(command));
    case UnzipEntryInfo:
        return ZipResult(entryInfo(command));
    case UnzipExtractEntry: {
        // Cleared so that systemError reports only a failure of this call.
        tLastError = 0;
        const int result = extractEntry(command);
        command->systemError = result == ZipEngineOk ? 0 : tLastError;
        return ZipResult(result);
    }
    default:
        return ZipResult::BadCommand;
    }
}

ZipResult dzip(ZIPCMDSTRUCT *command)
{
    if (!command || command->structSize != ZipCommandSize || !command->zipFile
        || !*command->zipFile)
        return ZipResult::BadCommand;
    tLastError = 0;
    int result = ZipEngineBadCommand;
    // A walk through the listed entries starts again with a fresh count; a kept reading
    // of an archive is looked at again.
    forgetDirectory();
    // The count moves before and after the writing, so a reading kept from either side of it no
    // longer matches.
    noteChange();
    switch (command->function) {
    case ZipAddFile:
        // itemCount > 0 picks the batch path over items; otherwise itemList is the single item.
        result = command->itemCount > 0 ? addFiles(command) : addFile(command);
        break;
    case ZipDeleteEntry:
        result = command->itemCount > 0 ? deleteEntries(command) : deleteEntry(command);
        break;
    default:
        // Returns before systemError is set, after the first noteChange has already run.
        return ZipResult::BadCommand;
    }
    noteChange();
    command->systemError = result == ZipEngineOk ? 0 : tLastError;
    return ZipResult(result);
}

} // namespace kryzel
