// A cap on the bytes per second of a whole download run, shared by its threads, so that a run can stay out of
// the way of a game using the same link.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

class CRateLimiter {
public:
    // bytesPerSecond 0 or below: no cap, and Take never waits. A cap below MinimumRate is taken as MinimumRate.
    explicit CRateLimiter(int64_t bytesPerSecond);

    // A lower cap would wait longer on one block than servers wait for a reader (nginx's send_timeout, 60 s),
    // and the run would only fail and try again.
    static constexpr int64_t MinimumRate = 16 * 1024;
    CRateLimiter(const CRateLimiter&) = delete;
    CRateLimiter& operator=(const CRateLimiter&) = delete;

    // Accounts for bytes just received and waits until the run is back under the cap. The wait is made in short
    // steps and ends early, false, once goOn says the run stops.
    bool Take(int64_t bytes, const std::function<bool()>& goOn);

    int64_t BytesPerSecond() const { return Rate; }

private:
    using CClock = std::chrono::steady_clock;

    const int64_t Rate;
    std::mutex Lock;
    // When every byte taken so far is paid for at the cap's pace; time the run spends idle is never saved up
    // for a burst later.
    CClock::time_point PaidUntil;
};
