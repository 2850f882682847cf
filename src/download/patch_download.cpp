// The download run: each queued file is downloaded beside its target, verified and installed; the updater's
// own new copy is left for the client with a hand-off record.
#include "download/patch_download.h"

#include "download/directory_tree.h"
#include "download/pending_update_record.h"
#include "platform/file_system.h"
#include "platform/http_download.h"
#include "platform/module_path.h"
#include "platform/process.h"
#include "platform/text_encoding.h"
#include "support/file_digest.h"
#include "support/number_text.h"
#include "support/program_path.h"
#include "support/update_log.h"
#include "support/wide_text_pool.h"

namespace {

// M分S秒, with no hours and no leading zeros.
std::wstring ElapsedText(uint32_t startTick)
{
    const uint32_t seconds = (TickCountMs() - startTick) / 1000;
    return IntToWide(static_cast<int32_t>(seconds / 60)) + L"分" + IntToWide(static_cast<int32_t>(seconds % 60)) + L"秒";
}

enum class Outcome { Installed, Kept, Failed };

// Downloads, verifies and installs one entry; Failed ends the run.
Outcome InstallEntry(CUpdateNotify& notify, const ProgressCallback& progress, const UpdateFileEntry& entry)
{
    const std::string target = ProgramFilePath(entry.Path);
    const std::string directory = ParentDirectory(target);
    const std::string temp = target + ".tmp";
    if (!PathExists(directory))
        CreateDirectoryTree(directory);

    int64_t received = 0;
    const int32_t result = DownloadToFile(entry.Url, temp, [&](int64_t total, int64_t got, int32_t ms, int64_t speed) {
        received = got;
        if (progress)
            progress(total, got, ms, speed);
    }, 0);
    // The address without its query, which may hold a server's access token.
    const std::string download = "download " + LogQuote(entry.Url.substr(0, entry.Url.find('?'))) + ": result " + std::to_string(result) + ", " +
                                 std::to_string(received) + " bytes";
    if (result != DOWNLOAD_OK) {
        LogEvent(download + ": the run ends here");
        if (notify.WindowOpen())
            notify.SendText((L"更新文件失败！" + IntToWide(result)).c_str());
        return Outcome::Failed;
    }
    // A wrong file (an error page, a cut download) stays in its .tmp; the next check removes it.
    if (!SameDigest(FileMd5Hex(temp), entry.MD5)) {
        LogEvent(download + ", digest differs from the list's: kept in .tmp, not installed");
        return Outcome::Kept;
    }
    if (entry.Name == ExeFileName()) {
        const bool recorded = WritePendingUpdateRecord(directory, temp, target, entry.MD5);
        LogEvent(download + ", digest matches: the updater's own new copy waits in .tmp; hand-off record update.kq " +
                 (recorded ? "written" : "could not be written"));
        return Outcome::Kept;
    }
    if (entry.Update == 1) {
        LogEvent(download + ", digest matches: deferred, the new version waits in .tmp for the client");
        std::lock_guard<std::mutex> guard(notify.ListMutex);
        notify.DeferredFilePaths.push_back(target);
        return Outcome::Kept;
    }
    const bool installed = MoveReplacing(temp, target);
    LogEvent(download + ", digest matches: " + (installed ? "installed" : "could not be moved into place, kept in .tmp"));
    return installed ? Outcome::Installed : Outcome::Kept;
}

} // namespace

void RunPatchDownload(CUpdateNotify& notify, const ProgressCallback& progress)
{
    std::vector<UpdateFileEntry> snapshot;
    {
        std::lock_guard<std::mutex> guard(notify.ListMutex);
        snapshot = notify.DownloadList;
    }
    CWideTextPool pool;
    const uint32_t startTick = TickCountMs();
    const auto total = static_cast<int32_t>(snapshot.size());
    int32_t installed = 0;
    for (const UpdateFileEntry& entry : snapshot) {
        if (!notify.WindowOpen()) {
            LogEvent("the window has gone: the download run stops");
            return;
        }
        if (!IsContainedPath(entry.Path))
            continue;
        const wchar_t* status = pool.Keep(L"正在下载补丁 (" + IntToWide(installed + 1) + L"\\" + IntToWide(total) + L") " +
                                          AnsiToWide(entry.Name));
        notify.SendText(status);
        const Outcome outcome = InstallEntry(notify, progress, entry);
        if (outcome == Outcome::Failed)
            return;
        if (outcome == Outcome::Installed)
            ++installed;
    }
    const std::wstring elapsed = ElapsedText(startTick);
    {
        std::lock_guard<std::mutex> guard(notify.ListMutex);
        notify.TotalTimeText = elapsed;
        notify.UpdatedFileCount = installed;
    }
    LogEvent("download run finished: " + std::to_string(installed) + " of " + std::to_string(total) + " installed");
    if (notify.WindowOpen())
        notify.SendStatus(STATUS_UPDATE_FINISHED, 0);
}
