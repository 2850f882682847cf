// FetchFile: tries that go on from the bytes on disk under the server's validator; a 200 starts the file again.
#include "download/file_fetch.h"

#include "download/resume_record.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "support/update_log.h"

namespace {

// Failures worth another try: the network's and the server's. The local file's are not.
bool Retryable(int32_t result)
{
    return result == DOWNLOAD_URL_FAILED || result == DOWNLOAD_READ_FAILED;
}

// A pause that ends early when the run does.
bool PauseUnlessStopped(unsigned milliseconds, const ContinueTest& goOn)
{
    const unsigned step = 50;
    for (unsigned waited = 0; waited < milliseconds; waited += step) {
        if (!goOn())
            return false;
        PauseMilliseconds(step);
    }
    return goOn();
}

// One try, with the file's figures kept right when it starts again from its first byte.
struct CTry {
    const CFetchTools& Tools;
    const UpdateFileEntry& Entry;
    int64_t OnDisk = 0;   // the file's bytes counted in the progress
    int64_t Received = 0; // bytes received over every try
    CDownloadResponse Response;

    int32_t Run(const CDownloadRequest& request)
    {
        CDownloadEvents events;
        events.Started = [&](const CDownloadResponse& response) {
            if (!response.Appended) {
                Tools.Progress.Forget(OnDisk);
                OnDisk = 0;
            }
            Tools.Progress.SetFileLength(response.Length);
            Remember(request.FilePath, response);
        };
        events.Received = [&](int64_t bytes) {
            OnDisk += bytes;
            Received += bytes;
            Tools.Progress.AddReceived(bytes);
            return Tools.Limiter.Take(bytes, Tools.GoOn) && Tools.GoOn();
        };
        return Tools.Session.Download(request, events, &Response);
    }

    // Written before the body lands, so that a start after a hard kill finds it beside the bytes.
    void Remember(const std::string& tempPath, const CDownloadResponse& response)
    {
        const int64_t whole = Entry.Size >= 0 ? Entry.Size : response.Length;
        if (response.Validator.empty() || !WriteResumeRecord(tempPath, {Entry.Url, Entry.MD5, response.Validator, whole}))
            RemoveResumeRecord(tempPath);
    }
};

} // namespace

int32_t FetchFile(const CFetchTools& tools, const UpdateFileEntry& entry, const std::string& tempPath,
                  int64_t* received)
{
    const CDownloadSettings& settings = tools.Settings;
    CDownloadRequest request;
    request.Url = entry.Url;
    request.FilePath = tempPath;
    request.ResumeFrom = ResumableBytes(tempPath, entry, &request.Validator);
    CTry attempt{tools, entry, request.ResumeFrom, 0, CDownloadResponse()};
    tools.Progress.AddKept(request.ResumeFrom);
    if (request.ResumeFrom > 0)
        LogEvent("download " + LogQuote(entry.Url.substr(0, entry.Url.find('?'))) + ": goes on from byte " +
                 std::to_string(request.ResumeFrom) + " of the earlier start");
    int32_t result = DOWNLOAD_OK;
    unsigned pause = settings.FirstPauseMs;
    for (int tries = 1;; ++tries) {
        result = attempt.Run(request);
        // A body cut short that the client took for whole (WinINet ends an encoded or chunked one at the
        // connection's end without an error) is a failed read, tried again from where it stopped.
        const bool whole = attempt.Response.Status == 200 || attempt.Response.Status == 206;
        if (result == DOWNLOAD_OK && whole && entry.Size >= 0 && FileLength(tempPath) < entry.Size)
            result = DOWNLOAD_READ_FAILED;
        if (result == DOWNLOAD_OK || !Retryable(result) || attempt.Response.Refused || tries >= settings.Attempts)
            break;
        // The address without its query, which may hold a server's access token.
        LogEvent("download " + LogQuote(entry.Url.substr(0, entry.Url.find('?'))) + ": try " + std::to_string(tries) +
                 " failed with " + std::to_string(result) + " (HTTP " + std::to_string(attempt.Response.Status) +
                 ") after " + std::to_string(attempt.OnDisk) + " bytes on disk: again in " +
                 std::to_string(pause) + " ms");
        if (!PauseUnlessStopped(pause, tools.GoOn)) {
            result = DOWNLOAD_STOPPED;
            break;
        }
        pause *= 2;
        // A refused range starts from the first byte; otherwise the next try goes on from what is on disk.
        const bool rangeRefused = result == DOWNLOAD_URL_FAILED &&
                                  (attempt.Response.Status == 416 || attempt.Response.Status == 206);
        request.ResumeFrom = rangeRefused ? 0 : ResumableBytes(tempPath, entry, &request.Validator);
    }
    if (result == DOWNLOAD_OK)
        RemoveResumeRecord(tempPath);
    *received = attempt.Received;
    return result;
}
