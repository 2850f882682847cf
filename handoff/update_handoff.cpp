// Completes the updater's self-update from update.kq with the updater's own JSON, digest and file code, and
// starts a download ahead for the client.
#include "handoff/update_handoff.h"

#include <string>

#include "download/pending_update_record.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "support/file_digest.h"

namespace {

// A complete update.exe.tmp without its record would stay for good: the updater cannot move it onto itself.
// Without both, its next check downloads its new copy again and writes a sound record.
int Discard(const std::string& folder, int result)
{
    RemoveFile(folder + PathSeparator + "update.kq");
    RemoveFile(folder + PathSeparator + "update.exe.tmp");
    return result;
}

int CompleteHandOff(const std::string& folder, unsigned waitMilliseconds)
{
    const std::string recordPath = folder + PathSeparator + "update.kq";
    if (!PathExists(recordPath))
        return UPDATE_HANDOFF_NOTHING;
    CPendingUpdate record;
    if (!ReadPendingUpdateRecord(ReadFileText(recordPath), &record) || !RecordNamesFolder(record, folder))
        return Discard(folder, UPDATE_HANDOFF_BAD_RECORD);
    if (PendingRecordIsStale(record, folder))
        return Discard(folder, UPDATE_HANDOFF_STALE_RECORD);
    const std::string source = folder + PathSeparator + "update.exe.tmp";
    const std::string target = folder + PathSeparator + "update.exe";
    // Windows cannot replace update.exe while it runs; it ends right after starting the client.
    WaitForProcessExit(record.ProcessId, waitMilliseconds);
    // A file that is there but cannot be read (a scanner may hold a new program for a while) is tried again at
    // the next start; a missing one or one of other content is not the copy the record promises.
    const std::string digest = FileMd5Hex(source);
    if (digest.empty() && PathExists(source))
        return UPDATE_HANDOFF_TARGET_LOCKED;
    if (!SameDigest(digest, record.Md5))
        return Discard(folder, UPDATE_HANDOFF_DIGEST_MISMATCH);
    if (!InstallReplacing(source, target))
        return UPDATE_HANDOFF_TARGET_LOCKED;
    // Kept, the record of a finished hand-off would wait beside the new update.exe until a start cleared it.
    RemoveFile(recordPath);
    FlushFolderNames(folder);
    return UPDATE_HANDOFF_COMPLETED;
}

} // namespace

extern "C" int UPDATE_HANDOFF_CALL CompleteUpdateHandOff(const char* programFolder, unsigned waitMilliseconds)
{
    if (!programFolder || programFolder[0] == '\0')
        return UPDATE_HANDOFF_NOTHING;
    // Only memory can run out here. Every step before the record's removal leaves a state the next start
    // handles, so asking for a retry is true to what is on disk.
    try {
        return CompleteHandOff(programFolder, waitMilliseconds);
    } catch (...) {
        return UPDATE_HANDOFF_TARGET_LOCKED;
    }
}

extern "C" int UPDATE_HANDOFF_CALL StartUpdatePrefetch(const char* programFolder, unsigned long maxBytesPerSecond)
{
    if (!programFolder || programFolder[0] == '\0')
        return UPDATE_PREFETCH_NOT_STARTED;
    try {
        if (PathExists(std::string(programFolder) + PathSeparator + "update.kq"))
            return UPDATE_PREFETCH_HANDOFF_PENDING;
        return StartDownloadAhead(programFolder, CurrentProcessId(), maxBytesPerSecond) ? UPDATE_PREFETCH_STARTED
                                                                                        : UPDATE_PREFETCH_NOT_STARTED;
    } catch (...) {
        return UPDATE_PREFETCH_NOT_STARTED;
    }
}

extern "C" int UPDATE_HANDOFF_CALL StartUpdateRepair(const char* programFolder)
{
    if (!programFolder || programFolder[0] == '\0')
        return UPDATE_REPAIR_NOT_STARTED;
    try {
        if (PathExists(std::string(programFolder) + PathSeparator + "update.kq"))
            return UPDATE_REPAIR_HANDOFF_PENDING;
        return StartRepair(programFolder) ? UPDATE_REPAIR_STARTED : UPDATE_REPAIR_NOT_STARTED;
    } catch (...) {
        return UPDATE_REPAIR_NOT_STARTED;
    }
}

extern "C" const char* UPDATE_HANDOFF_CALL UpdateHandOffVersion()
{
    return UPDATER_VERSION;
}
