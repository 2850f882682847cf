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

// The cap paces blocks at its rate from the first; time spent idle is not saved up for a burst; no cap never
// waits; a run that stops ends the wait.
TEST(RateLimiter, PacesBlocksAndSavesNothingUp)
{
    CRateLimiter none(0);
    EXPECT_LT(SecondsTaking(none, 1000, 1 << 20), 0.5);

    CRateLimiter capped(1000000);
    EXPECT_GE(SecondsTaking(capped, 10, 50000), 0.45) << "500 KB at 1 MB/s";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_GE(SecondsTaking(capped, 10, 50000), 0.45) << "the idle half second bought nothing";

    CRateLimiter slow(1000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(slow.Take(1000000, [] { return false; }));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.5);
}

} // namespace
