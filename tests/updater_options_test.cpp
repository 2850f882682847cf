// The command line a client gives the updater.
#include <gtest/gtest.h>

#include "app/updater_options.h"

namespace {

TEST(UpdaterOptions, WhatIsReadAndWhatIsRefused)
{
    // Numbers must be whole and in range: 4294967295 is the largest process id, one more is
    // refused, and so is 0. A repeated option is accepted and its last value counts, so the rate
    // becomes 9.
    const struct {
        std::vector<std::string> Arguments;
        bool Read;
        // Checked for refused lines too: a --prefetch read before the bad word stays set.
        bool Ahead;
        uint32_t Client;
        int64_t Rate;
        bool Repair = false;
    } cases[] = {
        {{}, true, false, 0, 0},
        {{"--repair"}, true, false, 0, 0, true},
        {{"--repair", "--repair"}, true, false, 0, 0, true},
        {{"--repair", "now"}, false, false, 0, 0, true},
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
        // Names the row's arguments in a failure message, since all rows share the same checks.
        SCOPED_TRACE(joined);
        CUpdaterOptions options;
        std::string why;
        EXPECT_EQ(c.Read, ReadUpdaterOptions(c.Arguments, &options, &why)) << why;
        // A reason is given exactly when the line is refused.
        EXPECT_EQ(c.Read, why.empty());
        EXPECT_EQ(c.Ahead, options.Ahead);
        // After a refusal these values are not checked, so those rows just hold fillers.
        if (c.Read) {
            EXPECT_EQ(c.Client, options.ClientProcessId);
            EXPECT_EQ(c.Rate, options.MaxRate);
            EXPECT_EQ(c.Repair, options.Repair);
        }
    }
}

} // namespace
