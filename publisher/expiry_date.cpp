// The expiry a publish gives a signed list, by whole UTC days.
#include "publisher/expiry_date.h"

#include <chrono>

namespace {

// Checks a day count given as text and computes expiries that fall on UTC midnight.
const int64_t SecondsPerDay = 24 * 3600;

int64_t FloorDiv(int64_t value, int64_t divisor)
{
    // Division truncates toward zero, so a negative remainder takes one off: -1 by 86400 gives -1,
    // not 0.
    return value / divisor - (value % divisor < 0);
}

} // namespace

bool ReadExpiryDays(const std::string& text, int* days)
{
    // Three digits at most keep stoi from overflowing.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *days = std::stoi(text);
    return *days >= 1 && *days <= LongestExpiryDays;
}

int64_t ExpiryAfter(int64_t now, int days)
{
    // With now 90000 and days 1: (1 + 1 + 1) * 86400 = 259200.
    return (FloorDiv(now, SecondsPerDay) + days + 1) * SecondsPerDay;
}

int64_t NowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
