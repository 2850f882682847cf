// The download run: downloads, verifies and installs the queued files, on the download thread.
#pragma once

#include "download/download_settings.h"
#include "notify/update_notify.h"
#include "platform/http_download.h"

// Works through a copy of the DownloadList taken at the start, a few files at once; reports the run's progress
// through progress and stops when a download fails for good or the window has gone. At the end the run's results
// are written and STATUS_UPDATE_FINISHED sent. Nothing is downloaded when the disk lacks room for the run.
void RunPatchDownload(CUpdateNotify& notify, const ProgressCallback& progress,
                      const CDownloadSettings& settings = CDownloadSettings());

// The run of a download ahead, with no window: the same fetches and checks, but each verified file waits in its
// .tmp for the next start; no target is touched, nothing removed and no record written. Runs until every file
// is there, a download fails for good, or the notify's stop flag is raised. Returns the files that wait.
int32_t RunPatchDownloadAhead(CUpdateNotify& notify, const CDownloadSettings& settings);
