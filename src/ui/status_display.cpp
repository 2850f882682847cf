// OnWndOther: what the window shows for each status message the workers send.
// Built-in texts are wide literals, so that they read the same on every code page; numbers are converted.
#include <cstdint>

#include "check/manifest_evaluation.h"
#include "notify/status_codes.h"
#include "platform/text_encoding.h"
#include "support/number_text.h"
#include "support/wide_text_pool.h"
#include "ui/win_update.h"

namespace {

std::wstring Decimal(double value)
{
    return AnsiToWide(DoubleToText(value));
}

} // namespace

int CWinUpdate::OnWndOther(uintptr_t wParam, intptr_t lParam, bool*)
{
    switch (wParam) {
    case STATUS_TEXT:
        ShowStatus(reinterpret_cast<const wchar_t*>(lParam));
        break;
    case STATUS_CONNECT_FAILED:
        NoteRunEnd(RESULT_CONNECT_FAILED);
        ShowStatus(L"连接更新服务器失败!");
        break;
    case STATUS_DATA_INVALID:
        NoteRunEnd(RESULT_DATA_INVALID);
        ShowStatus(L"解析更新数据失败!");
        break;
    case STATUS_CHECK_RESULT:
        if (lParam == EVALUATION_PLACED) {
            NoteRunEnd(RESULT_UPDATED);
        } else if (lParam != EVALUATION_WORK) {
            NoteRunEnd(lParam == EVALUATION_CURRENT ? RESULT_CURRENT : RESULT_DATA_INVALID);
        }
        ShowCheckResult(lParam);
        break;
    case STATUS_UPDATE_FINISHED:
        NoteRunEnd(RESULT_UPDATED);
        ShowFinished();
        break;
    case STATUS_PROGRESS:
        ShowProgress(*reinterpret_cast<const DownloadProgress*>(lParam));
        break;
    case STATUS_CHECK_PROGRESS:
        ShowCheckProgress(*reinterpret_cast<const CheckProgress*>(lParam));
        break;
    default:
        break;
    }
    return 0;
}

void CWinUpdate::ShowStatus(const wchar_t* text)
{
    XShapeText_SetText(StatusText, text);
    XShape_Redraw(StatusText);
}

void CWinUpdate::ShowCheckResult(intptr_t result)
{
    CWideTextPool pool;
    XProgBar_SetPos(ProgressBar, 0); // a long check's figures are done with; the bar is the download's again
    const int32_t ready = Tally.ReadyFiles;
    if (result == EVALUATION_PLACED) {
        // Everything was downloaded ahead: the installs were the whole update.
        ShowStatus(pool.Keep(L"已安装预先下载的更新(" + IntToWide(ready) + L"\\" + IntToWide(ready) + L")"));
        XWnd_CloseWindow(WindowHandle);
        return;
    }
    if (result == EVALUATION_CURRENT) {
        XWnd_CloseWindow(WindowHandle);
        return;
    }
    if (result == EVALUATION_WORK) {
        const auto queued = static_cast<int32_t>(DownloadList.size() + DeferredFilePaths.size());
        const std::wstring found = L"检测到客户端有文件需要更新(0\\" + IntToWide(queued) + L")";
        XShapeText_SetText(StatusText, pool.Keep(ready == 0 ? found
                                                            : L"已安装预先下载的文件" + IntToWide(ready) + L"个，" + found));
        XWidget_Show(StartButton, true);
    }
    if (WindowHandle) {
        XWnd_AdjustLayout(WindowHandle);
        XWnd_Redraw(WindowHandle, false);
    }
}

void CWinUpdate::ShowFinished()
{
    CWideTextPool pool;
    XShapeText_SetText(StatusText, pool.Keep(L"文件更新完毕(" + IntToWide(UpdatedFileCount) + L"\\" +
                                             IntToWide(static_cast<int32_t>(DownloadList.size())) + L")"));
    XShapeText_SetText(SpeedText, L"");
    XShapeText_SetText(TimeText, L"");
    XShapeText_SetText(SizeText, L"");
    XShapeText_SetText(DoneText, pool.Keep(L"总耗时:" + TotalTimeText));
    XWnd_Redraw(WindowHandle, false);
    XWnd_CloseWindow(WindowHandle);
}

// A transfer whose length is unknown (total 0 or less) shows no size figure and keeps the bar, the
// percentage and the remaining time at 0.
void CWinUpdate::ShowProgress(const DownloadProgress& progress)
{
    const int64_t total = progress.totalBytes, received = progress.receivedBytes;
    const bool known = total > 0;
    const double seconds = progress.elapsedMs / 1000.0;
    const double speed = seconds > 0 ? RoundToDigits(1, static_cast<double>(progress.speedBytes) / 1024.0 / seconds) : 0.0;
    const double left = static_cast<double>(total - received); // below 0 for a body longer than announced
    const auto remaining = known && speed > 0 ? static_cast<int64_t>(RoundToDigits(0, left / 1024.0 / speed)) : 0;
    const int position = known ? static_cast<int>(received * 100 / total) : 0;
    const int percent = known ? static_cast<int>(static_cast<double>(received) / static_cast<double>(total) * 100) : 0;

    if (!XC_IsHWINDOW(WindowHandle))
        return;
    CWideTextPool pool;
    XProgBar_SetPos(ProgressBar, position);
    XShapeText_SetText(SizeText, pool.Keep(known ? L"文件大小: " + Decimal(static_cast<double>(total) / 1024.0 / 1024.0) + L" MB"
                                                 : std::wstring(L"文件大小: ")));
    XShapeText_SetText(SpeedText, pool.Keep(L"下载速度: " + Decimal(speed) + L" KB/秒"));
    XShapeText_SetText(TimeText, pool.Keep(L"剩余时间: " + Int64ToWide(remaining) + L" 秒"));
    XShapeText_SetText(DoneText, pool.Keep(L"已完成: " + IntToWide(percent) + L" %"));
    XWnd_Redraw(WindowHandle, false);
}

// A long check: the records decided and their bytes, of the list's, in the download's words and figures. The
// bar follows the bytes, as the time to hash them does, or the records when the list gives no sizes.
void CWinUpdate::ShowCheckProgress(const CheckProgress& progress)
{
    const bool sized = progress.totalBytes > 0;
    std::wstring text = L"正在检查本地文件 (" + Int64ToWide(progress.checkedFiles) + L"\\" +
                        Int64ToWide(progress.totalFiles) + L")";
    if (sized)
        text += L" " + Decimal(static_cast<double>(progress.checkedBytes) / 1024.0 / 1024.0) + L"/" +
                Decimal(static_cast<double>(progress.totalBytes) / 1024.0 / 1024.0) + L" MB";
    const int64_t done = sized ? progress.checkedBytes : progress.checkedFiles;
    const int64_t whole = sized ? progress.totalBytes : progress.totalFiles;
    XProgBar_SetPos(ProgressBar, whole > 0 ? static_cast<int>(done * 100 / whole) : 0);
    ShowStatus(text.c_str());
    XWnd_Redraw(WindowHandle, false);
}
