// The download run.
#include "download/patch_download.h"

#include "ui/win_update.h"

void PatchDownloadThread(CWinUpdate*) {}

void CWinUpdate::OnDownloadProgress(int32_t totalBytes, int32_t receivedBytes, int32_t elapsedMs, int32_t speedBytes)
{
    DownloadProgress progress = {totalBytes, receivedBytes, elapsedMs, speedBytes};
    SendStatus(STATUS_PROGRESS, reinterpret_cast<intptr_t>(&progress));
}
