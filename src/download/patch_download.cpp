// The download run: the queued files are fetched a few at once over one internet session, each verified and
// installed as it arrives; the updater's own new copy is left for the client with a hand-off record.
#include "download/patch_download.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_set>

#include "download/delta_fetch.h"
#include "download/directory_tree.h"
#include "download/disk_space.h"
#include "download/file_fetch.h"
#include "download/pending_update_record.h"
#include "download/removed_files.h"
#include "download/run_progress.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/text_encoding.h"
#include "support/content_digest.h"
#include "support/number_text.h"
#include "support/own_files.h"
#include "support/path_key.h"
#include "support/program_path.h"
#include "support/saturating_sum.h"
#include "support/thread_group.h"
#include "support/update_log.h"
#include "support/wide_text_pool.h"

namespace {

// M分S秒, with no hours and no leading zeros.
std::wstring ElapsedText(uint32_t startTick)
{
    const uint32_t seconds = (TickCountMs() - startTick) / 1000;
    return IntToWide(static_cast<int32_t>(seconds / 60)) + L"分" + IntToWide(static_cast<int32_t>(seconds % 60)) + L"秒";
}

enum class Outcome { Installed, Ready, Kept, Failed, Stopped };

// The bytes the run downloads, each file's or its patch's, when the list gives each one's size; -1 otherwise.
int64_t RunBytes(const std::vector<UpdateFileEntry>& entries)
{
    int64_t total = 0;
    for (const UpdateFileEntry& entry : entries)
        if (IsContainedPath(entry.Path)) {
            // A patched file's own size counts too: a failed patch brings the whole file into the run.
            const int64_t size = entry.Patches.empty() ? entry.Size : entry.Patches.front().Size;
            if (size < 0 || entry.Size < 0)
                return -1;
            total = SaturatingSum(total, size);
        }
    return total;
}

// Whether two entries may name one file (the same path under another spelling): their downloads would share a
// .tmp, so such a run goes one file at a time.
bool TargetsMayMeet(const std::vector<UpdateFileEntry>& entries)
{
    std::unordered_set<size_t> seen;
    for (const UpdateFileEntry& entry : entries) {
        if (!IsContainedPath(entry.Path))
            continue;
        const CPathKey key = ClientPathKey(entry.Path);
        if (key.AnyFile || !seen.insert(key.Hash).second)
            return true;
    }
    return false;
}

// A log line's start for a download; the address without its query, which may hold a server's access token.
std::string DownloadLine(const std::string& url, int32_t result, int64_t received)
{
    return "download " + LogQuote(url.substr(0, url.find('?'))) + ": result " + std::to_string(result) + ", " +
           std::to_string(received) + " bytes";
}

class CDownloadRun {
public:
    // ahead: a download ahead, which leaves each verified file in its .tmp.
    CDownloadRun(CUpdateNotify& notify, const ProgressCallback& progress, const CDownloadSettings& settings,
                 std::vector<UpdateFileEntry> entries, bool ahead = false)
        : Notify(notify), Settings(settings), Entries(std::move(entries)), Ahead(ahead), Session(settings.StallSeconds),
          Progress(RunBytes(Entries), progress, settings.ProgressIntervalMs), Limiter(settings.MaxBytesPerSecond),
          Tools{Session, Settings, Progress, Limiter, [this] { return GoOn(); }}
    {
    }

    // False when the run ended early: a file failed for good, or the window went.
    bool Run()
    {
        const bool parallel = RunBytes(Entries) >= 0 && !TargetsMayMeet(Entries);
        const size_t workers = std::min<size_t>(parallel ? std::max(1, Settings.ParallelFiles) : 1, Entries.size());
        CThreadGroup group;
        if (group.Start(workers, [this] { Work(); }) == 0)
            Work();
        group.Join();
        Progress.Flush();
        // Sent once every worker has stopped, so that no later line hides it.
        if (Failed && Notify.WindowOpen())
            Notify.SendText(FailCode == DOWNLOAD_DISK_FULL ? L"磁盘空间已满，更新文件失败！"
                                                           : (L"更新文件失败！" + IntToWide(FailCode)).c_str());
        return !Failed && !Halted;
    }

    bool FailedForGood() const { return Failed; }

    int32_t Installed = 0;
    int32_t Ready = 0; // verified and left in .tmp by a download ahead
    std::atomic<int64_t> Downloaded{0}; // bytes received, whole files and patches
    std::atomic<int32_t> Patched{0};    // files rebuilt from a patch and placed

private:
    bool GoOn()
    {
        if (Failed)
            return false;
        if (Notify.GoesOn())
            return true;
        std::lock_guard<std::mutex> guard(Lock);
        if (!Halted)
            LogEvent(Ahead ? "the download ahead is told to stop: it stops" : "the window has gone: the download run stops");
        Halted = true;
        return false;
    }

    void Work()
    {
        CWideTextPool pool;
        for (;;) {
            const UpdateFileEntry* entry = nullptr;
            int32_t ordinal = 0;
            {
                std::lock_guard<std::mutex> guard(Lock);
                while (Next < Entries.size() && !IsContainedPath(Entries[Next].Path))
                    ++Next;
                if (Next == Entries.size())
                    return;
                entry = &Entries[Next++];
                ordinal = ++Started;
            }
            if (!GoOn())
                return;
            Notify.SendText(pool.Keep(L"正在下载补丁 (" + IntToWide(ordinal) + L"\\" +
                                      IntToWide(static_cast<int32_t>(Entries.size())) + L") " + AnsiToWide(entry->Name)));
            const Outcome outcome = InstallEntry(*entry);
            if (outcome == Outcome::Installed || outcome == Outcome::Ready) {
                std::lock_guard<std::mutex> guard(Lock);
                ++(outcome == Outcome::Installed ? Installed : Ready);
            }
            if (outcome == Outcome::Failed || outcome == Outcome::Stopped)
                return;
        }
    }

    // Fetches, verifies and installs one entry.
    Outcome InstallEntry(const UpdateFileEntry& entry)
    {
        // The updater itself under any spelling: its record names the folder's update.exe as the client compares it.
        const std::string target = ProgramFilePath(IsUpdaterItself(entry.Path) ? std::string("update.exe") : entry.Path);
        const std::string directory = ParentDirectory(target);
        const std::string temp = target + ".tmp";
        if (!PathExists(directory))
            CreateDirectoryTree(directory);

        Progress.BeginFile();
        if (!entry.Patches.empty()) {
            const Outcome patched = InstallByPatch(entry, temp, target);
            if (patched != Outcome::Failed)
                return patched;
            // The whole file's bytes join the run's: the window counts what is actually downloaded. Figures per
            // file start again with it.
            Progress.AddToTotal(entry.Size);
            Progress.BeginFile();
        }
        int64_t received = 0;
        const int32_t result = FetchFile(Tools, entry, temp, &received);
        Downloaded += received;
        const std::string download = DownloadLine(entry.Url, result, received);
        if (result == DOWNLOAD_STOPPED) {
            LogEvent(download + ": stopped with the run, its bytes kept for the next start");
            return Outcome::Stopped;
        }
        if (result != DOWNLOAD_OK)
            return Fail(download, result);
        return Place(entry, download, temp, target);
    }

    // The file rebuilt from its patch and placed as a download would be; Failed when the whole file must be
    // fetched instead (the log says why).
    Outcome InstallByPatch(const UpdateFileEntry& entry, const std::string& temp, const std::string& target)
    {
        int64_t received = 0;
        std::string why;
        const EPatchResult result = FetchByPatch(Tools, entry, target, temp, ApplyLock, &received, &why);
        Downloaded += received;
        const std::string& url = entry.Patches.front().Url;
        const std::string download = "patch " + LogQuote(url.substr(0, url.find('?'))) + " of " +
                                     LogQuote(NarrowForLog(entry.Path)) + ": " + std::to_string(received) + " bytes";
        if (result == EPatchResult::Stopped) {
            LogEvent(download + ": stopped with the run (a patch still downloading is kept for the next start)");
            return Outcome::Stopped;
        }
        if (result == EPatchResult::Applied) {
            const Outcome placed = Place(entry, download + ", applied", temp, target, false);
            if (placed != Outcome::Failed) {
                ++Patched;
                return placed;
            }
            why = "the file it rebuilt has another digest than the list's";
            RemoveFile(temp);
        }
        LogEvent(download + ": " + why + ": the whole file is downloaded instead");
        return Outcome::Failed;
    }

    Outcome Fail(const std::string& download, int32_t result)
    {
        {
            std::lock_guard<std::mutex> guard(Lock);
            if (Failed) {
                LogEvent(download + ": the run has ended");
                return Outcome::Failed;
            }
            FailCode = result;
            Failed = true;
        }
        LogEvent(download + ": the run ends here");
        return Outcome::Failed;
    }

    // A verified file moves into place, or waits in its .tmp when it is deferred or the updater itself.
    // A rebuilt file of the wrong digest is Failed, and nothing logged: the caller falls back to the whole file.
    Outcome Place(const UpdateFileEntry& entry, const std::string& download, const std::string& temp,
                  const std::string& target, bool downloaded = true)
    {
        // A wrong file (an error page) stays in its .tmp; the next check removes it.
        const CContentDigest content = FileContentDigest(temp, !entry.SHA256.empty());
        const bool listed = SameContent(content, ListedContent(entry));
        if (!downloaded && !listed)
            return Outcome::Failed;
        if (!listed) {
            LogEvent(download + (content.Md5.empty() ? ", its .tmp could not be read back" : ", digest differs from the list's") +
                     ": kept in .tmp, not installed");
            return Outcome::Kept;
        }
        // Downloaded ahead: the next start finds it complete and installs it as its check's first step.
        if (Ahead) {
            LogEvent(download + ", digest matches: downloaded ahead, waits in .tmp for the next start");
            return Outcome::Ready;
        }
        if (IsUpdaterItself(entry.Path)) {
            const bool recorded = LeaveUpdateForClient(temp, target, entry.MD5);
            LogEvent(download + (recorded ? ", digest matches: the updater's own new copy waits in .tmp; hand-off "
                                            "record update.kq written"
                                          : ", digest matches, but the hand-off record update.kq could not be "
                                            "written: the .tmp is removed, to be downloaded again"));
            return Outcome::Kept;
        }
        if (entry.Update == 1) {
            LogEvent(download + ", digest matches: deferred, the new version waits in .tmp for the client");
            std::lock_guard<std::mutex> guard(Notify.ListMutex);
            Notify.DeferredFilePaths.push_back(target);
            return Outcome::Kept;
        }
        const bool installed = InstallReplacing(temp, target);
        LogEvent(download + ", digest matches: " + (installed ? "installed" : "could not be moved into place, kept in .tmp"));
        return installed ? Outcome::Installed : Outcome::Kept;
    }

    CUpdateNotify& Notify;
    const CDownloadSettings Settings;
    const std::vector<UpdateFileEntry> Entries;
    const bool Ahead;
    CHttpSession Session;
    CRunProgress Progress;
    CRateLimiter Limiter;
    const CFetchTools Tools;
    std::mutex ApplyLock; // one patch applied at a time: the memory budget is one apply's
    std::mutex Lock;      // guards the fields below
    size_t Next = 0;
    int32_t Started = 0;
    int32_t FailCode = 0;
    // Halted: the window went, or a download ahead was told to stop. Both read unlocked between blocks.
    std::atomic<bool> Failed{false}, Halted{false};
};

// A copy of the DownloadList as the run starts: the run works through it while the window may read the list.
std::vector<UpdateFileEntry> QueuedEntries(CUpdateNotify& notify)
{
    std::lock_guard<std::mutex> guard(notify.ListMutex);
    return notify.DownloadList;
}

} // namespace

void RunPatchDownload(CUpdateNotify& notify, const ProgressCallback& progress, const CDownloadSettings& settings)
{
    std::vector<UpdateFileEntry> snapshot = QueuedEntries(notify);
    const uint32_t startTick = TickCountMs();
    const auto total = static_cast<int32_t>(snapshot.size());
    if (!RoomForDownloads(notify, snapshot)) {
        notify.Tally.DownloadFailed = true;
        return;
    }
    CDownloadRun run(notify, progress, settings, std::move(snapshot));
    const bool completed = run.Run();
    notify.Tally.DownloadedBytes = run.Downloaded.load();
    notify.Tally.PatchedFiles = run.Patched.load();
    if (!completed) {
        notify.Tally.DownloadFailed = run.FailedForGood();
        return;
    }
    const std::wstring elapsed = ElapsedText(startTick);
    {
        std::lock_guard<std::mutex> guard(notify.ListMutex);
        notify.TotalTimeText = elapsed;
        notify.UpdatedFileCount = run.Installed;
    }
    LogEvent("download run finished: " + std::to_string(run.Installed) + " of " + std::to_string(total) + " installed");
    RemoveLeftFiles(notify.RemovedFiles);
    if (notify.WindowOpen())
        notify.SendStatus(STATUS_UPDATE_FINISHED, 0);
}

int32_t RunPatchDownloadAhead(CUpdateNotify& notify, const CDownloadSettings& settings)
{
    std::vector<UpdateFileEntry> snapshot = QueuedEntries(notify);
    const auto total = static_cast<int32_t>(snapshot.size());
    if (!RoomForDownloads(notify, snapshot, true))
        return 0;
    CDownloadRun run(notify, ProgressCallback(), settings, std::move(snapshot), true);
    const bool completed = run.Run();
    notify.Tally.DownloadedBytes = run.Downloaded.load();
    LogEvent("download ahead " + std::string(completed ? "finished" : "ended early") + ": " +
             std::to_string(run.Ready) + " of " + std::to_string(total) + " files wait in .tmp for the next start, " +
             std::to_string(run.Downloaded.load()) + " bytes received");
    return run.Ready;
}
