// FetchByPatch: the patch comes through FetchFile, like any file, and is applied once its digest is right.
#include "download/delta_fetch.h"

#include "download/delta_apply.h"
#include "download/resume_record.h"
#include "platform/file_system.h"
#include "support/content_digest.h"

// Fetches an entry's first listed patch, checks it and turns the file at target into the new .tmp.
// The patch's path is derived from the .tmp's in one place, so that download, apply and cleanup
// agree on it. A stop during the download returns before the cleanup; every later outcome passes
// through it.
std::string PatchDownloadPath(const std::string& tempPath)
{
    return tempPath + ".patch";
}

UpdateFileEntry PatchAsEntry(const UpdateFileEntry& entry)
{
    UpdateFileEntry patch;
    patch.Name = entry.Name;
    patch.Path = entry.Path;
    if (!entry.Patches.empty()) {
        patch.Url = entry.Patches.front().Url;
        patch.MD5 = entry.Patches.front().MD5;
        patch.Size = entry.Patches.front().Size;
    }
    return patch;
}

void RemovePatchDownload(const std::string& tempPath)
{
    RemoveFile(PatchDownloadPath(tempPath));
    RemoveResumeRecord(PatchDownloadPath(tempPath));
}

// The entry must list at least one patch, since front() is read without a test once the download
// succeeds.
EPatchResult FetchByPatch(const CFetchTools& tools, const UpdateFileEntry& entry, const std::string& target,
                          const std::string& tempPath, std::mutex& applyLock, int64_t* received, std::string* why)
{
    const ContinueTest& goOn = tools.GoOn;
    const std::string patchPath = PatchDownloadPath(tempPath);
    const int32_t result = FetchFile(tools, PatchAsEntry(entry), patchPath, received);
    if (result == DOWNLOAD_STOPPED) // its bytes and resume record stay for the next start
        return EPatchResult::Stopped;
    bool applied = false;
    if (result != DOWNLOAD_OK) {
        *why = "its download failed with " + std::to_string(result);
    } else if (!SameContent(FileContentDigest(patchPath, !entry.Patches.front().SHA256.empty()),
                            ListedContent(entry.Patches.front()))) {
        *why = "its digest differs from the list's";
    } else {
        // Taken only after download and digest check, so other workers keep downloading while one
        // applies.
        std::lock_guard<std::mutex> turn(applyLock);
        applied = ApplyDelta(target, patchPath, tempPath, entry.Size, goOn, why);
        if (!applied)
            *why = "it does not apply: " + *why;
    }
    RemovePatchDownload(tempPath);
    // ApplyDelta also returns false on a stop, so goOn is asked again: Failed would send the
    // caller on to the whole file. A patch already applied stays Applied even if the run has
    // ended.
    if (!applied && !goOn())
        return EPatchResult::Stopped;
    return applied ? EPatchResult::Applied : EPatchResult::Failed;
}
