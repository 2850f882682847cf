// The cap a download run keeps to over all its files at once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "download/rate_limiter.h"

namespace {

double SecondsTaking(CRateLimiter& limiter, int blocks, int64_t size)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < blocks; ++i)
        limiter.Take(size, [] { return true; });
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The cap paces blocks at its rate from the first, and time spent idle is not saved up for a burst; no cap
// never waits; a run that stops ends the wait at once; a cap too low to keep a server waiting is raised.
TEST(RateLimiter, PacesBlocksAndSavesNothingUp)
{
    int asked = 0;
    const auto goOn = [&asked] { return ++asked > 0; };
    CRateLimiter none(0);
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE(none.Take(1 << 20, goOn));
    EXPECT_EQ(0, asked) << "no cap: no wait, nothing asked";

    CRateLimiter capped(1000000);
    EXPECT_GE(SecondsTaking(capped, 10, 50000), 0.45) << "500 KB at 1 MB/s";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_GE(SecondsTaking(capped, 10, 50000), 0.45) << "the idle half second bought nothing";

    CRateLimiter stopped(1000000);
    asked = 0;
    EXPECT_FALSE(stopped.Take(10000000, [&asked] { return ++asked < 0; }));
    EXPECT_EQ(1, asked) << "a stopped run's wait ends at the first look";

    EXPECT_EQ(CRateLimiter::MinimumRate, CRateLimiter(1).BytesPerSecond());
    EXPECT_EQ(0, CRateLimiter(-5).BytesPerSecond());
}

} // namespace
