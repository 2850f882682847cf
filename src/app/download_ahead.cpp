// The download ahead: the folder claimed as one that gives way, background priority, a watch that raises the
// stop flag, then the check and the download run of a start, told to leave every verified file in its .tmp.
#include "app/download_ahead.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "check/install_line.h"
#include "check/kept_answer_fetch.h"
#include "check/manifest_evaluation.h"
#include "check/release_choice.h"
#include "check/update_check.h"
#include "download/patch_download.h"
#include "download/rate_caps.h"
#include "notify/windowless_lists.h"
#include "platform/file_system.h"
#include "platform/module_path.h"
#include "platform/process.h"
#include "platform/process_hold.h"
#include "platform/single_instance.h"
#include "support/program_path.h"
#include "support/update_log.h"

namespace {

// Two connections at most: a game's own traffic keeps its share of the link and the player's router its
// table space.
const int AheadConnections = 2;
const unsigned WatchStepMs = 100;

// Raises the stop flag when the client ends or a later start asks, until the work is done.
class CStopWatch {
public:
    CStopWatch(const CSingleInstance& claim, const CProcessHold& client, bool watchClient)
        : Claim(claim), Client(client), WatchClient(watchClient)
    {
        try {
            Watcher = std::thread([this] { Watch(); });
        } catch (const std::system_error&) {
            LogEvent("download ahead: no thread could watch the client: it runs without the watch");
        }
    }
    ~CStopWatch()
    {
        Done = true;
        if (Watcher.joinable())
            Watcher.join();
    }
    CStopWatch(const CStopWatch&) = delete;
    CStopWatch& operator=(const CStopWatch&) = delete;

    const std::atomic<bool>& StopFlag() const { return Stop; }

private:
    void Watch()
    {
        while (!Done) {
            if (Claim.StopAsked()) {
                LogEvent("download ahead: a start of the updater asks it to stop");
                break;
            }
            if (ClientEndedWithinAStep()) {
                LogEvent("download ahead: the client has ended: it stops");
                break;
            }
        }
        Stop = true;
    }

    // The wait for the client is the step's pause.
    bool ClientEndedWithinAStep() const
    {
        if (WatchClient)
            return Client.Ended(WatchStepMs);
        PauseMilliseconds(WatchStepMs);
        return false;
    }

    const CSingleInstance& Claim;
    const CProcessHold& Client;
    const bool WatchClient;
    std::atomic<bool> Stop{false}, Done{false};
    std::thread Watcher;
};

// The check of a start, with the list evaluated for a download ahead; false when there is nothing to fetch.
bool CheckAhead(CWindowlessLists& lists, const std::string& serverBase, const std::string& publicKey)
{
    const std::string channel = InstallChannel();
    const CInstallLine line{serverBase + CheckPathFor(channel), publicKey, channel, InstallRolloutNumber()};
    // Through the kept answer, and keeping a new one: the next start then asks only whether it changed.
    CKeptAnswerFetch fetch(line.CheckUrl, KeptAnswerName(EKeptList::Answer, channel));
    std::string response;
    const bool fetched = fetch.Fetch(&response);
    CCheckedList list;
    uintptr_t verdict = ReadCheckAnswer(fetched, std::move(response), publicKey, &list);
    if (verdict == STATUS_CHECK_RESULT)
        verdict = ChooseRelease(line, &list);
    if (verdict != STATUS_CHECK_RESULT) {
        LogEvent(std::string("download ahead: ") +
                 (verdict == STATUS_CONNECT_FAILED ? "the update server could not be reached" : "the answer was refused") +
                 ": nothing is downloaded");
        return false;
    }
    fetch.Keep();
    lists.Tally.Release = list.Release;
    const int result = EvaluateFileList(lists.Notify, std::move(list.FileList), !publicKey.empty(), EEvaluation::Ahead);
    if (result != EVALUATION_WORK) {
        LogEvent(result < 0 ? "download ahead: the file list was refused: nothing is downloaded"
                            : "download ahead: release " + std::to_string(list.Release) +
                                  " needs nothing more: every file is current or waits in its .tmp");
        return false;
    }
    LogEvent("download ahead: release " + std::to_string(list.Release) + ", " +
             std::to_string(lists.DownloadList.size()) + " files to download");
    return true;
}

} // namespace

int RunDownloadAhead(const std::string& serverBase, const std::string& publicKey, const CUpdaterOptions& options)
{
    // Held to the very end: a start that finds the claim gone may begin at once.
    const CSingleInstance claim(ExeDirectory(), CSingleInstance::EKind::Ahead);
    if (!claim.IsFirst()) {
        LogEvent("download ahead: another updater runs in this folder (process " +
                 std::to_string(claim.FirstProcessId()) + "): it ends");
        return 0;
    }
    // The record names the waiting copy: a newer copy fetched meanwhile would fail the client's check of it.
    if (PathExists(ProgramFilePath("update.kq"))) {
        LogEvent("download ahead: a self-update waits for the client (update.kq): it ends");
        return 0;
    }
    const int64_t rate = AheadRateCap(options.MaxRate);
    LogEvent(std::string("update.exe ") + UPDATER_VERSION + " started to download ahead: at most " +
             std::to_string(rate) + " bytes per second over " + std::to_string(AheadConnections) + " connections" +
             (options.ClientProcessId ? ", ending with the client (process " + std::to_string(options.ClientProcessId) + ")"
                                      : std::string()));
    const CProcessHold client(options.ClientProcessId);
    if (options.ClientProcessId != 0 && !client.Held()) {
        LogEvent("download ahead: the client (process " + std::to_string(options.ClientProcessId) +
                 ") is not running: it ends");
        return 0;
    }
    if (!EnterBackgroundMode())
        LogEvent("download ahead: the system refused background priority: it runs at normal priority");
    CWindowlessLists lists;
    const CStopWatch watch(claim, client, options.ClientProcessId != 0);
    lists.Notify.WorkWithoutWindow(&watch.StopFlag());
    if (CheckAhead(lists, serverBase, publicKey) && lists.Notify.GoesOn()) {
        CDownloadSettings settings;
        settings.ParallelFiles = AheadConnections;
        settings.MaxBytesPerSecond = rate;
        RunPatchDownloadAhead(lists.Notify, settings);
    }
    LogEvent("update.exe ended (download ahead)");
    return 0;
}
