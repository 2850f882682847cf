// One whole start of the updater with nobody at the window, for the crash lab: the start-up's hand-off branch,
// then the window's own check, its start button pressed as soon as it shows, the download run, and the window
// closed when the run has ended, which starts the client. It lies in the program folder it updates.
// Usage: crash_updater <server base> <public key in hexadecimal>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/pending_hand_off.h"
#include "platform/module_path.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "platform/ui_library.h"
#include "ui/win_update.h"

namespace {

// Handles the window's messages until no worker runs and none is left.
void SettleWindow(CWinUpdate& app)
{
    do {
        XC_ProcessPendingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (app.WorkersRunning());
    XC_ProcessPendingMessages();
}

int RunWindow(const char* serverBase, const char* publicKey)
{
    XInitXCGUI(true);
    {
        CWinUpdate app(serverBase, publicKey);
        app.DownloadSettings.FirstPauseMs = 10;
        app.ClientStartPauseMs = 0;
        if (!app.InitWindow())
            return 5;
        SettleWindow(app);
        // The check's last message shows the button when there is work; a current client closed the window.
        if (XC_IsHWINDOW(app.WindowHandle) && XWidget_IsShow(app.StartButton)) {
            app.OnBtnClick(app.StartButton, nullptr);
            SettleWindow(app);
        }
        if (XC_IsHWINDOW(app.WindowHandle))
            XWnd_CloseWindow(app.WindowHandle);
    }
    XExitXCGUI();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: crash_updater <server base> <public key>\n");
        return 2;
    }
    const CSingleInstance folderClaim(ExeDirectory());
    if (!folderClaim.IsFirst())
        return 3;
    if (HandOffPending() && ReadyHandOff())
        return StartClient() ? 0 : 4;
    return RunWindow(argv[1], argv[2]);
}
