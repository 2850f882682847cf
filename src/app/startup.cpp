// The start-up sequence: the command line (a download ahead runs on its own), the folder's claim, a pending
// hand-off to the client, the WebView2 runtime gate, then the update window.
#include "app/startup.h"

#include <algorithm>
#include <memory>

#include "app/download_ahead.h"
#include "app/pending_hand_off.h"
#include "app/startup_timeline.h"
#include "app/updater_options.h"
#include "platform/file_system.h"
#include "platform/module_path.h"
#include "platform/process.h"
#include "platform/process_hold.h"
#include "platform/single_instance.h"
#include "platform/startup_environment.h"
#include "platform/text_encoding.h"
#include "platform/webview_runtime.h"
#include "support/update_log.h"
#include "ui/win_update.h"

namespace {

void OfferRuntimeInstall()
{
    const bool install = AskOkCancel(L"您的计算机缺少微软 WebView2Runtime 运行时，是否现在安装？", L"缺少运行时");
    LogEvent(install ? "the user chose to install the runtime: its installer is opened"
                     : "the user declined to install the runtime");
    if (!install)
        return;
    const std::string separator(1, PathSeparator);
    OpenWithShell(ExeDirectory() + separator + "package" + separator + "MicrosoftEdgeWebview2Setup.exe");
}

// The client draws with the WebView2 runtime: without it, installing it comes before any update. Builds for a
// client that does not use it leave the question out.
bool RuntimeGatePassed()
{
    if (!UPDATER_RUNTIME_GATE) {
        LogEvent("no hand-off is waiting: the update window opens (this build does not ask for the WebView2 runtime)");
        return true;
    }
    if (!WebViewRuntimePresent()) {
        LogEvent("the WebView2 runtime is not installed");
        OfferRuntimeInstall();
        return false;
    }
    LogEvent("the WebView2 runtime is installed; no hand-off is waiting: the update window opens");
    return true;
}

const unsigned AheadStopWaitMs = 2000;
const unsigned ClaimPollMs = 50;

// The folder, claimed for an update. A download ahead holding it is asked to stop and given 2 s; one still
// there then is ended, as a kill at any moment leaves its downloads sound to go on from. Null when another
// update holds the folder (its window is brought forward) or the claim could not be taken.
std::unique_ptr<CSingleInstance> ClaimForUpdate()
{
    auto claim = std::make_unique<CSingleInstance>(ExeDirectory());
    if (claim->IsFirst())
        return claim;
    const uint32_t first = claim->FirstProcessId();
    // Held before the ask: once the process has ended, its id may go to another, which must never be ended.
    const CProcessHold ahead(first);
    if (!claim->AskAheadToStop()) {
        const bool shown = claim->BringFirstForward();
        LogEvent("another updater is running in this folder (process " + std::to_string(first) + "): " +
                 (shown ? "its window is brought forward" : "no window of it was found") + "; this start ends");
        return nullptr;
    }
    const uint32_t asked = TickCountMs();
    bool ended = false;
    while (!(claim = std::make_unique<CSingleInstance>(ExeDirectory()))->IsFirst()) {
        if (TickCountMs() - asked >= AheadStopWaitMs) {
            ended = ahead.End() && ahead.Ended(AheadStopWaitMs);
            LogEvent("the download ahead (process " + std::to_string(first) + ") did not stop within 2 s: " +
                     (ended ? "it was ended" : "it could not be ended"));
            claim = std::make_unique<CSingleInstance>(ExeDirectory());
            break;
        }
        PauseMilliseconds(ClaimPollMs);
    }
    if (!claim->IsFirst()) {
        LogEvent("the folder stays claimed by process " + std::to_string(claim->FirstProcessId()) + ": this start ends");
        return nullptr;
    }
    if (!ended)
        LogEvent("a download ahead (process " + std::to_string(first) + ") was running in this folder: it stopped after " +
                 std::to_string(TickCountMs() - asked) + " ms, its downloads kept");
    return claim;
}

// The options; a start whose options cannot be read updates as if it had none, but a download ahead with an
// option it cannot read does nothing rather than something not asked for.
bool ReadOptions(CUpdaterOptions* options)
{
    const std::vector<std::string> arguments = CommandLineArguments();
    std::string why;
    if (ReadUpdaterOptions(arguments, options, &why))
        return true;
    const bool ahead = std::find(arguments.begin(), arguments.end(), "--prefetch") != arguments.end();
    LogEvent("command line: " + why + (ahead ? ": the download ahead does not run" : ": ignored, the update runs"));
    *options = CUpdaterOptions();
    return !ahead;
}

void RunUpdateWindow(const CUpdaterOptions& options)
{
    XInitXCGUI(true);
    MarkStartupPhase("window library");
    CWinUpdate app(UPDATE_SERVER_BASE, UPDATE_PUBLIC_KEY);
    if (options.Repair)
        app.DigestTrust = EDigestTrust::HashEvery;
    // The lowest cap given holds: the client's setting, the build's, the command line's.
    const int64_t setting = app.DownloadSettings.MaxBytesPerSecond;
    if (options.MaxRate > 0)
        app.DownloadSettings.MaxBytesPerSecond = setting > 0 ? std::min(setting, options.MaxRate) : options.MaxRate;
    if (app.DownloadSettings.MaxBytesPerSecond > 0)
        LogEvent("downloads are capped at " + std::to_string(app.DownloadSettings.MaxBytesPerSecond) +
                 " bytes per second");
    if (!app.InitWindow()) {
        // Seen where the desktop came up late: the player still gets the client, and no loop waits on no window.
        LogEvent("the update window could not be made from its layout: no update this start");
        app.HandOverToClient();
    } else {
        MarkStartupPhase("window");
        LogStartupTimeline();
        XRunXCGUI();
        // A worker still running may use the object and the library at any moment: end here, as the process
        // would end on return, before either is destroyed under it.
        if (app.WorkersRunning()) {
            LogEvent("update.exe ended (a worker thread was still finishing)");
            EndProcessNow();
        }
    }
    XExitXCGUI();
}

} // namespace

int RunUpdater()
{
    MarkStartupPhase("loading");
    CUpdaterOptions options;
    if (!ReadOptions(&options))
        return 0;
    if (options.Ahead)
        return RunDownloadAhead(UPDATE_SERVER_BASE, UPDATE_PUBLIC_KEY, options);
    // One updater per folder: a second start (a double click too many) hands over to the first, touching no file;
    // a download ahead gives way.
    const std::unique_ptr<CSingleInstance> folderClaim = ClaimForUpdate();
    if (!folderClaim)
        return 0;
    LogEvent(std::string("update.exe ") + UPDATER_VERSION + " started; code page " +
             std::to_string(NarrowCodePage()) + "; command line " + LogQuote(CommandLineText(), 300));
    MarkStartupPhase("claim and log");
    if (HandOffPending() && ReadyHandOff()) {
        LogEvent("update.kq and update.exe.tmp are waiting: the client is started to finish the self-update");
        LogEvent(StartClient() ? "client started: kq.exe --handle-update-request" : "the client could not be started");
        return 0;
    }
    if (!RuntimeGatePassed())
        return 0;
    MarkStartupPhase("checks");
    RunUpdateWindow(options);
    LogEvent("update.exe ended");
    return 0;
}
