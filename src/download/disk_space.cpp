// RoomForDownloads: what the list's sizes add to the disk against the bytes the volume still takes.
#include "download/disk_space.h"

#include <algorithm>

#include "download/resume_record.h"
#include "platform/file_system.h"
#include "platform/module_path.h"
#include "support/number_text.h"
#include "support/program_path.h"
#include "support/saturating_sum.h"
#include "support/update_log.h"
#include "support/wide_text_pool.h"

namespace {

const int64_t Megabyte = 1024 * 1024;

// The most the run adds to the disk at once; -1 when a size is missing. A file installed frees its earlier
// version, so it adds only what it grows by; a deferred file and the updater's own copy stay beside theirs. One
// whole download in flight on top covers the .tmp that exists before its target is replaced (and its patch).
int64_t BytesToWrite(const std::vector<UpdateFileEntry>& entries, bool ahead)
{
    int64_t grows = 0, largest = 0;
    for (const UpdateFileEntry& entry : entries) {
        if (!IsContainedPath(entry.Path))
            continue;
        if (entry.Size < 0)
            return -1;
        const std::string target = ProgramFilePath(entry.Path);
        std::string validator;
        // A patch lies beside the .tmp it rebuilds until it is applied.
        const int64_t patch = entry.Patches.empty() ? 0 : std::max<int64_t>(0, entry.Patches.front().Size);
        const int64_t left =
            SaturatingSum(std::max<int64_t>(0, entry.Size - ResumableBytes(target + ".tmp", entry, &validator)), patch);
        const bool replaces = !ahead && entry.Update != 1 && entry.Name != ExeFileName();
        grows = SaturatingSum(grows, replaces ? std::max<int64_t>(0, left - std::max<int64_t>(0, FileLength(target))) : left);
        largest = std::max(largest, left);
    }
    return SaturatingSum(grows, largest);
}

} // namespace

bool RoomForDownloads(CUpdateNotify& notify, const std::vector<UpdateFileEntry>& entries, bool ahead)
{
    const int64_t needed = BytesToWrite(entries, ahead);
    if (needed <= 0)
        return true;
    const int64_t free = FreeDiskBytes(ExeDirectory());
    if (free < 0 || free >= needed)
        return true;
    LogEvent("download run: " + std::to_string(needed) + " bytes to write, " + std::to_string(free) +
             " free on the program's disk: nothing downloaded");
    CWideTextPool pool;
    notify.SendText(pool.Keep(L"磁盘空间不足，无法更新：需要 " + Int64ToWide(needed / Megabyte + (needed % Megabyte != 0)) +
                              L" MB，可用 " + Int64ToWide(free / Megabyte) + L" MB"));
    return false;
}
