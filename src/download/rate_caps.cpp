// The caps from update.maxrate and the build.
#include "download/rate_caps.h"

#include <algorithm>
#include <string>

#include "support/program_path.h"
#include "support/update_log.h"
#include "support/file_digest.h"

#ifndef UPDATER_MAX_RATE
#define UPDATER_MAX_RATE 0
#endif

int64_t ForegroundRateCap()
{
    std::string text = ReadFileText(ProgramFilePath("update.maxrate"));
    // A file of line ends alone becomes empty here, and the build's cap then holds without a log
    // line.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty())
        return UPDATER_MAX_RATE;
    // Eighteen digits stay below 2^63, so std::stoll cannot throw; a sign or an inner space is
    // refused too.
    if (text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
        LogEvent("update.maxrate holds " + LogQuote(text, 40) + ", which is no number of bytes per second: the "
                 "build's cap holds");
        return UPDATER_MAX_RATE;
    }
    return std::stoll(text);
}

int64_t AheadRateCap(int64_t asked)
{
    const int64_t cap = asked > 0 ? asked : DefaultAheadRate;
    const int64_t foreground = ForegroundRateCap();
    // A foreground cap of 0 means none and must stay out of the minimum. With nothing asked and a
    // foreground cap of 100000, the result is 100000, not 262144.
    return foreground > 0 ? std::min(cap, foreground) : cap;
}
