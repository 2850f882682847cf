// The download run: downloads, verifies and installs the queued files, on the download thread.
#pragma once

#include "notify/update_notify.h"
#include "platform/http_download.h"

// Works through a copy of the DownloadList taken at the start; reports each file's progress through progress
// and stops when a download fails or the window has gone. At the end the run's results are written and
// STATUS_UPDATE_FINISHED sent.
void RunPatchDownload(CUpdateNotify& notify, const ProgressCallback& progress);
