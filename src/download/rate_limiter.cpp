// CRateLimiter: each block received pushes the time it is paid for further out; a taker ahead of that time waits.
#include "download/rate_limiter.h"

#include <algorithm>

#include "platform/process.h"

namespace {

// How far ahead of the cap's pace the run may run: one block arrives before the wait for it starts, and a
// wait this short is not worth a pause.
const std::chrono::milliseconds Slack(20);
// Waits are made in steps no longer than this, so that a run told to stop ends promptly.
const unsigned StepMs = 50;

} // namespace

CRateLimiter::CRateLimiter(int64_t bytesPerSecond)
    : Rate(bytesPerSecond <= 0 ? 0 : std::max(bytesPerSecond, MinimumRate)), PaidUntil(CClock::now())
{
}

bool CRateLimiter::Take(int64_t bytes, const std::function<bool()>& goOn)
{
    if (Rate == 0 || bytes <= 0)
        return true;
    CClock::time_point due;
    {
        std::lock_guard<std::mutex> guard(Lock);
        const auto cost = std::chrono::duration_cast<CClock::duration>(
            std::chrono::duration<double>(static_cast<double>(bytes) / static_cast<double>(Rate)));
        PaidUntil = std::max(PaidUntil, CClock::now()) + cost;
        due = PaidUntil - Slack;
    }
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - CClock::now()).count();
        if (left <= 0)
            return true;
        if (!goOn())
            return false;
        PauseMilliseconds(static_cast<unsigned>(std::min<long long>(left, StepMs)));
    }
}
