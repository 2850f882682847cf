// The figures a download run shows: bytes done of the whole run, summed over the files under way, sent to the
// window at most at the display's pace.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/http_download.h"

class CRunProgress {
public:
    // runTotal: the bytes of every file of the run; below 0 when not all are known, and the figures then
    // describe the file under way (one at a time), starting again with each.
    CRunProgress(int64_t runTotal, ProgressCallback send, unsigned intervalMs);

    // A file starts: in per-file figures, everything starts again from here.
    void BeginFile();
    // In per-file figures, the whole file's length once the server has said it (below 0: unknown).
    void SetFileLength(int64_t length);
    // Bytes already on disk that a resumed download will not fetch again.
    void AddKept(int64_t bytes);
    // Bytes received and written.
    void AddReceived(int64_t bytes);
    // Bytes the run downloads beyond those it began with (a whole file fetched after its patch failed); nothing
    // in per-file figures.
    void AddToTotal(int64_t bytes);
    // Bytes counted for a file whose download starts again from its first byte.
    void Forget(int64_t bytes);
    // Sends the figures now unless they are the ones last sent, whatever the pace: the window ends with the
    // last ones.
    void Flush();

private:
    void Send(bool always);

    const bool PerFile;
    const ProgressCallback SendFigures;
    const unsigned IntervalMs;
    std::mutex Lock; // guards the figures and the send's tick; a send itself happens outside it
    int64_t Total, Done = 0, Received = 0, LastSentDone = 0;
    uint32_t StartTick, LastSendTick;
    bool SentOnce = false;
};
