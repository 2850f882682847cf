// Completes the updater's self-update from update.kq with the updater's own JSON, digest and file code.
#include "handoff/update_handoff.h"

#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "platform/process.h"
#include "support/file_digest.h"
#include "support/json_document.h"

namespace {

struct CHandOffRecord {
    std::string Source;
    std::string Target;
    std::string Md5;
    uint32_t ProcessId = 0;
};

// Decimal digits only, within 32 bits.
bool ProcessIdFromText(const std::string& text, uint32_t* id)
{
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > UINT32_MAX)
        return false;
    *id = static_cast<uint32_t>(value);
    return true;
}

// The source must be the target's own .tmp: a record naming any other file is not the updater's. The source is
// written in its normalised form, the target as the updater formed it (in a drive root with a doubled
// separator), so the two are compared normalised.
bool IsTargetsDownload(const std::string& source, const std::string& target)
{
    std::string fullSource, fullTarget;
    return !target.empty() && FullPathName(source, &fullSource) && FullPathName(target, &fullTarget) &&
           fullSource == fullTarget + ".tmp";
}

// A member that is missing reads as the empty text, and so does every member of a root that is no object.
bool ReadRecord(const std::string& text, CHandOffRecord* record)
{
    CJsonDocument document;
    if (!document.Parse(text))
        return false;
    record->Source = document.GetString("/source");
    record->Target = document.GetString("/target");
    record->Md5 = document.GetString("/md5");
    return !record->Md5.empty() && IsTargetsDownload(record->Source, record->Target) &&
           ProcessIdFromText(document.GetString("/process_id"), &record->ProcessId);
}

int CompleteHandOff(const std::string& folder, unsigned waitMilliseconds)
{
    const std::string recordPath = folder + PathSeparator + "update.kq";
    if (!PathExists(recordPath))
        return UPDATE_HANDOFF_NOTHING;
    CHandOffRecord record;
    if (!ReadRecord(ReadFileText(recordPath), &record)) {
        // A complete update.exe.tmp without its record would stay for good: the updater cannot move it onto
        // itself. Without both, its next check downloads its new copy again and writes a sound record.
        RemoveFile(recordPath);
        RemoveFile(folder + PathSeparator + "update.exe.tmp");
        return UPDATE_HANDOFF_BAD_RECORD;
    }
    // Windows cannot replace update.exe while it runs; it ends right after starting the client.
    WaitForProcessExit(record.ProcessId, waitMilliseconds);
    // A missing file hashes as empty content, so its absence is tested first.
    if (!PathExists(record.Source) || !SameDigest(FileMd5Hex(record.Source), record.Md5)) {
        RemoveFile(record.Source);
        RemoveFile(recordPath);
        return UPDATE_HANDOFF_DIGEST_MISMATCH;
    }
    if (!MoveReplacing(record.Source, record.Target))
        return UPDATE_HANDOFF_TARGET_LOCKED;
    RemoveFile(recordPath);
    return UPDATE_HANDOFF_COMPLETED;
}

} // namespace

extern "C" int CompleteUpdateHandOff(const char* programFolder, unsigned waitMilliseconds)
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
