// CRunProgress: the figures under a mutex, sent with the mutex released (a send waits for the window).
#include "download/run_progress.h"

#include <utility>

#include "platform/process.h"

// A negative runTotal selects the per-file figures and starts Total at 0, for SetFileLength to
// fill. LastSendTick has a value from the start but counts only once SentOnce is set, so the first
// send does not wait out the interval.
CRunProgress::CRunProgress(int64_t runTotal, ProgressCallback send, unsigned intervalMs)
    : PerFile(runTotal < 0), SendFigures(std::move(send)), IntervalMs(intervalMs), Total(runTotal < 0 ? 0 : runTotal),
      StartTick(TickCountMs()), LastSendTick(StartTick)
{
}

void CRunProgress::BeginFile()
{
    if (!PerFile)
        return;
    std::lock_guard<std::mutex> guard(Lock);
    Total = Done = Received = 0;
    StartTick = TickCountMs();
}

void CRunProgress::SetFileLength(int64_t length)
{
    if (!PerFile)
        return;
    std::lock_guard<std::mutex> guard(Lock);
    Total = length > 0 ? length : 0;
}

void CRunProgress::AddKept(int64_t bytes)
{
    std::lock_guard<std::mutex> guard(Lock);
    Done += bytes;
}

void CRunProgress::AddReceived(int64_t bytes)
{
    {
        // The inner block releases the mutex before Send, which locks it again; std::mutex is not
        // recursive.
        std::lock_guard<std::mutex> guard(Lock);
        Done += bytes;
        Received += bytes;
    }
    Send(false);
}

void CRunProgress::AddToTotal(int64_t bytes)
{
    std::lock_guard<std::mutex> guard(Lock);
    if (!PerFile && bytes > 0)
        Total += bytes;
}

void CRunProgress::Forget(int64_t bytes)
{
    std::lock_guard<std::mutex> guard(Lock);
    // Received is left alone, since those bytes did come over the link; only the progress goes
    // back.
    Done -= bytes;
}

void CRunProgress::Flush()
{
    Send(true);
}

void CRunProgress::Send(bool always)
{
    if (!SendFigures)
        return;
    int64_t total = 0, done = 0, received = 0;
    int32_t elapsed = 0;
    {
        std::lock_guard<std::mutex> guard(Lock);
        const uint32_t now = TickCountMs();
        // A forced send is dropped only when Done has not changed since the last one. The unsigned
        // difference survives a wrap of the tick counter: from 4294967290 to 10 is 16 ms.
        if (always ? Done == LastSentDone : SentOnce && now - LastSendTick < IntervalMs)
            return;
        // Noted under the lock before the send itself, so that another thread arriving meanwhile
        // finds the interval already started.
        SentOnce = true;
        LastSendTick = now;
        LastSentDone = Done;
        // A body longer than its list's size (an error page) must not show more than the whole.
        total = Total, done = Total > 0 && Done > Total ? Total : Done, received = Received;
        elapsed = ReportedElapsed(StartTick, now);
    }
    SendFigures(total, done, elapsed, received);
}
