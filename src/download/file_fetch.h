// One file of the download run fetched into its ".tmp": resumed where an earlier try or start left it, retried
// with growing pauses when the network fails it.
#pragma once

#include <functional>
#include <string>

#include "download/download_settings.h"
#include "download/rate_limiter.h"
#include "download/run_progress.h"
#include "notify/update_file_entry.h"
#include "platform/http_download.h"

// Whether the run goes on; asked between blocks and during pauses.
using ContinueTest = std::function<bool()>;

// What every fetch of a run shares: the session, the settings, the run's figures, its rate cap and its stop.
struct CFetchTools {
    CHttpSession& Session;
    const CDownloadSettings& Settings;
    CRunProgress& Progress;
    CRateLimiter& Limiter;
    ContinueTest GoOn;
};

// Fetches the entry into tempPath. A download cut short leaves its bytes and a resume record beside them for the
// next try or start; a complete one removes the record. DOWNLOAD_OK when the body arrived whole (its digest is the
// caller's to check); otherwise the last try's code, DOWNLOAD_STOPPED when the run ended meanwhile. received gets
// the bytes this call received.
int32_t FetchFile(const CFetchTools& tools, const UpdateFileEntry& entry, const std::string& tempPath,
                  int64_t* received);
