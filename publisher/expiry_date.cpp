// UTC times as "YYYY-MM-DDTHH:MM:SSZ", by the proleptic Gregorian calendar's day arithmetic (no time zone, no
// library that knows one).
#include "publisher/expiry_date.h"

#include <chrono>
#include <cstdio>

namespace {

const int64_t SecondsPerDay = 24 * 3600;

// Days since 1970-01-01 of a date.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned shiftedMonth = month > 2 ? month - 3 : month + 9; // the year taken to begin in March
    const unsigned dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

// The date of a day since 1970-01-01.
void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    *month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    *year = static_cast<int64_t>(yearOfEra) + era * 400 + (*month <= 2);
}

int64_t FloorDiv(int64_t value, int64_t divisor)
{
    return value / divisor - (value % divisor < 0);
}

// The digits of text[at..at+count) as a number; false when any is not a digit.
bool Digits(const std::string& text, size_t at, size_t count, unsigned* number)
{
    *number = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        *number = *number * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

} // namespace

bool ReadExpiryDays(const std::string& text, int* days)
{
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *days = std::stoi(text);
    return *days >= 1 && *days <= LongestExpiryDays;
}

int64_t ExpiryAfter(int64_t now, int days)
{
    return (FloorDiv(now, SecondsPerDay) + days + 1) * SecondsPerDay;
}

std::string UtcTimeText(int64_t seconds)
{
    int64_t year = 0;
    unsigned month = 0, day = 0;
    const int64_t days = FloorDiv(seconds, SecondsPerDay), inDay = seconds - days * SecondsPerDay;
    CivilFromDays(days, &year, &month, &day);
    char text[40];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02uZ", static_cast<long long>(year), month, day,
                  static_cast<unsigned>(inDay / 3600), static_cast<unsigned>(inDay / 60 % 60),
                  static_cast<unsigned>(inDay % 60));
    return text;
}

bool ReadUtcTimeText(const std::string& text, int64_t* seconds)
{
    // YYYY-MM-DDTHH:MM:SSZ
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z' || !Digits(text, 0, 4, &year) || !Digits(text, 5, 2, &month) ||
        !Digits(text, 8, 2, &day) || !Digits(text, 11, 2, &hour) || !Digits(text, 14, 2, &minute) ||
        !Digits(text, 17, 2, &second))
        return false;
    const int64_t days = DaysFromCivil(year, month, day);
    *seconds = days * SecondsPerDay + hour * 3600 + minute * 60 + second;
    // An impossible date (February 30th, month 13) does not come back as itself.
    return month >= 1 && month <= 12 && day >= 1 && hour < 24 && minute < 60 && second < 60 &&
           UtcTimeText(*seconds) == text;
}

int64_t NowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
