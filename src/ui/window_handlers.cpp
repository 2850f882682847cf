// The progress bar's painting, the start button and the hand-off to the client when the window closes.
#include "check/field_report.h"
#include "platform/process.h"
#include "support/update_log.h"
#include "ui/win_update.h"
#include "ui/worker_threads.h"

namespace {

const uint32_t TrackColor = 0xFFC8DCDC;
const uint32_t FilledColor = 0xFF1FC38F;

} // namespace

int CWinUpdate::OnDraw(HELE element, HDRAW draw, bool* handled)
{
    XRect rect;
    XEle_GetRect(element, &rect);
    XDraw_FillRectColor(draw, &rect, TrackColor);
    const int position = XProgBar_GetPos(ProgressBar);
    rect.right = static_cast<int32_t>(rect.right * (position / 100.0));
    XDraw_FillRectColor(draw, &rect, FilledColor);
    *handled = true;
    return 0;
}

int CWinUpdate::OnBtnClick(HELE element, bool*)
{
    if (element != StartButton)
        return 0;
    XWidget_Show(StartButton, false);
    XWnd_Redraw(WindowHandle, false);
    // The lists are final: the button is shown only by the check thread's last message.
    if (!DownloadList.empty() || !DeferredFilePaths.empty()) {
        if (!StartWorker(PatchDownloadThread))
            ShowStatus(L"更新文件失败！");
    }
    return 0;
}

int CWinUpdate::OnWndDestroy(bool*)
{
    LogEvent("the window closed");
    Notify.MarkClosing(); // a check still running stops before the client starts
    SendReport();
    HandOverToClient();
    return 0;
}

void CWinUpdate::HandOverToClient()
{
    const bool started = StartClient();
    LogEvent(started ? "client started: kq.exe --handle-update-request" : "the client could not be started");
    if (started)
        PauseMilliseconds(ClientStartPauseMs);
}

void CWinUpdate::NoteRunEnd(int32_t result)
{
    Report.Result = result;
    // The files the check moved into place count with the run's.
    Report.Files = result == RESULT_UPDATED ? UpdatedFileCount + Tally.ReadyFiles : 0;
}

// Sent before the client starts, so that a self-update's hand-off never waits on it; the time limit bounds what
// the client's start may wait.
void CWinUpdate::SendReport()
{
    if (!UPDATER_FIELD_REPORT || ReportSent)
        return;
    ReportSent = true;
    if (Report.Result == RESULT_CLOSED && Tally.DownloadFailed)
        Report.Result = RESULT_INCOMPLETE;
    Report.Release = Tally.Release;
    Report.Bucket = Tally.RolloutNumber;
    Report.Bytes = Tally.DownloadedBytes;
    Report.Patches = Tally.PatchedFiles;
    Report.Seconds = static_cast<int32_t>(MillisecondsSinceProcessStart() / 1000);
    SendFieldReport(RunReportUrl(ServerBase, Report));
}
