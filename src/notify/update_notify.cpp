// CUpdateNotify: the status send goes to the window's native handle, which is null once the window is gone.
#include "notify/update_notify.h"

#include "platform/ui_library.h"

// Gives the workers their sends and their test for going on, over state that the window's object
// owns. Window refers to the owner's pointer, not to a copy of it, so a handle the owner sets or
// clears later is seen here.
CUpdateNotify::CUpdateNotify(CUiWindow* const& window, std::vector<UpdateFileEntry>& downloadList,
                             std::mutex& listMutex, std::wstring& totalTimeText, int32_t& updatedFileCount,
                             std::vector<std::string>& deferredFilePaths,
                             std::vector<RemovedFileEntry>& removedFiles, CRunTally& tally)
    : DownloadList(downloadList), ListMutex(listMutex), TotalTimeText(totalTimeText),
      UpdatedFileCount(updatedFileCount), DeferredFilePaths(deferredFilePaths), RemovedFiles(removedFiles),
      Tally(tally), Window(window)
{
}

void CUpdateNotify::SendStatus(uintptr_t code, intptr_t lParam) const
{
    if (!Window || Closing)
        return;
    XC_SendMessage(XWnd_GetHWND(Window), WM_UPDATE_STATUS, code, lParam);
}

void CUpdateNotify::SendText(const wchar_t* text) const
{
    SendStatus(STATUS_TEXT, reinterpret_cast<intptr_t>(text));
}

bool CUpdateNotify::WindowOpen() const
{
    return !Closing && XC_IsHWINDOW(Window);
}

bool CUpdateNotify::GoesOn() const
{
    // Once a stop flag is set it alone decides: neither the window nor Closing is asked, so
    // MarkClosing does not end such work.
    return Stop ? !Stop->load() : WindowOpen();
}
