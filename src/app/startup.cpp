// The start-up sequence: a pending hand-off to the client, the WebView2 runtime gate, then the update window.
#include "app/startup.h"

#include "app/pending_hand_off.h"
#include "app/startup_timeline.h"
#include "platform/file_system.h"
#include "platform/module_path.h"
#include "platform/process.h"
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

void RunUpdateWindow()
{
    XInitXCGUI(true);
    MarkStartupPhase("window library");
    CWinUpdate app(UPDATE_SERVER_BASE, UPDATE_PUBLIC_KEY);
    if (app.InitWindow()) {
        MarkStartupPhase("window");
        LogStartupTimeline();
    } else {
        LogEvent("the update window could not be made from its layout");
    }
    XRunXCGUI();
    // A worker still running may use the object and the library at any moment: end here, as the process
    // would end on return, before either is destroyed under it.
    if (app.WorkersRunning()) {
        LogEvent("update.exe ended (a worker thread was still finishing)");
        EndProcessNow();
    }
    XExitXCGUI();
}

} // namespace

int RunUpdater()
{
    MarkStartupPhase("loading");
    // One updater per folder: a second start (a double click too many) hands over to the first, touching no file.
    const CSingleInstance folderClaim(ExeDirectory());
    if (!folderClaim.IsFirst()) {
        const bool shown = folderClaim.BringFirstForward();
        LogEvent("another updater is running in this folder (process " +
                 std::to_string(folderClaim.FirstProcessId()) + "): " +
                 (shown ? "its window is brought forward" : "no window of it was found") + "; this start ends");
        return 0;
    }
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
    RunUpdateWindow();
    LogEvent("update.exe ended");
    return 0;
}
