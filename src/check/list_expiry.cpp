// ReadListExpiry: a SAX pass that keeps only the top-level "Expires" string, and the calendar arithmetic of UTC.
#include "check/list_expiry.h"


#include <rapidjson/reader.h>

namespace {

// Stops the pass once the member's value is seen.
struct CExpiryHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, CExpiryHandler> {
    static constexpr int MaxDepth = 512;
    int Depth = 0;
    bool AtExpires = false, Found = false;
    std::string Text;

    bool Default()
    {
        AtExpires = false;
        return true;
    }
    // As deep as the list's own reading goes; deeper is no list.
    bool StartObject() { return Default(), ++Depth <= MaxDepth; }
    bool EndObject(rapidjson::SizeType) { return --Depth, true; }
    bool StartArray() { return Default(), ++Depth <= MaxDepth; }
    bool EndArray(rapidjson::SizeType) { return --Depth, true; }
    bool Key(const char* name, rapidjson::SizeType length, bool)
    {
        AtExpires = Depth == 1 && std::string(name, length) == "Expires";
        return true;
    }
    bool String(const char* value, rapidjson::SizeType length, bool)
    {
        if (!AtExpires)
            return true;
        Text.assign(value, length);
        Found = true;
        return false;
    }
};

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

// The digits of text[from, from + count) as a number; false when any is not a digit.
bool Digits(const std::string& text, size_t from, size_t count, unsigned* value)
{
    *value = 0;
    for (size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        *value = *value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

} // namespace

bool ReadUtcText(const std::string& text, int64_t* seconds)
{
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z' || !Digits(text, 0, 4, &year) || !Digits(text, 5, 2, &month) ||
        !Digits(text, 8, 2, &day) || !Digits(text, 11, 2, &hour) || !Digits(text, 14, 2, &minute) ||
        !Digits(text, 17, 2, &second))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return false;
    *seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return UtcText(*seconds) == text; // 31 February and its kind are refused
}


bool ReadListExpiry(const std::string& fileList, int64_t* expires, std::string* text)
{
    CExpiryHandler handler;
    rapidjson::Reader reader;
    rapidjson::StringStream stream(fileList.c_str());
    reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler); // no recursion: any depth leaves the stack alone
    *text = handler.Text;
    return handler.Found && ReadUtcText(handler.Text, expires);
}

std::string UtcText(int64_t seconds)
{
    const int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    const int64_t inDay = seconds - days * 86400;
    // The civil date of a day count, the inverse of DaysFromCivil.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(z - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2);
    const auto padded = [](int64_t value, size_t width) {
        std::string digits = std::to_string(value);
        return std::string(digits.size() < width ? width - digits.size() : 0, '0') + digits;
    };
    return padded(year, 4) + "-" + padded(month, 2) + "-" + padded(day, 2) + "T" + padded(inDay / 3600, 2) + ":" +
           padded(inDay % 3600 / 60, 2) + ":" + padded(inDay % 60, 2) + "Z";
}
