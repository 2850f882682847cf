// The command line a client gives the updater, and the cap a run keeps to.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/updater_options.h"
#include "download/rate_limiter.h"

namespace {

TEST(UpdaterOptions, WhatIsReadAndWhatIsRefused)
{
    const struct {
        std::vector<std::string> Arguments;
        bool Read;
        bool Ahead;
        uint32_t Client;
        int64_t Rate;
    } cases[] = {
        {{}, true, false, 0, 0},
        {{"--prefetch"}, true, true, 0, 0},
        {{"--prefetch", "--client-pid", "4242", "--max-rate", "2000000"}, true, true, 4242, 2000000},
        {{"--max-rate", "1", "--prefetch", "--max-rate", "9"}, true, true, 0, 9},
        {{"--client-pid", "4294967295"}, true, false, 4294967295u, 0},
        {{"--prefetch", "--client-pid"}, false, true, 0, 0},
        {{"--prefetch", "--client-pid", "4294967296"}, false, true, 0, 0},
        {{"--prefetch", "--client-pid", "0"}, false, true, 0, 0},
        {{"--prefetch", "--max-rate", "-5"}, false, true, 0, 0},
        {{"--prefetch", "--max-rate", "2M"}, false, true, 0, 0},
        {{"--prefetch", "--max-rate", "99999999999999999999"}, false, true, 0, 0},
        {{"--prefetch", "--verbose"}, false, true, 0, 0},
        {{"/prefetch"}, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const std::string& word : c.Arguments)
            joined += word + " ";
        SCOPED_TRACE(joined);
        CUpdaterOptions options;
        std::string why;
        EXPECT_EQ(c.Read, ReadUpdaterOptions(c.Arguments, &options, &why)) << why;
        EXPECT_EQ(c.Read, why.empty());
        EXPECT_EQ(c.Ahead, options.Ahead);
        if (c.Read) {
            EXPECT_EQ(c.Client, options.ClientProcessId);
            EXPECT_EQ(c.Rate, options.MaxRate);
        }
    }
}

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
