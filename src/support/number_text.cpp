// Number texts through classic-locale string streams, so that the user's locale never changes a figure.
#include "support/number_text.h"

#include <iomanip>
#include <locale>
#include <sstream>

#include "platform/text_encoding.h"

namespace {

// Both rounding functions print through here, so they round alike; for example, 2 digits turn
// 3.14159 into "3.14".
std::string FixedText(int digits, double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(digits) << value;
    return out.str();
}

} // namespace

std::string IntToString(int32_t value)
{
    return std::to_string(value);
}

std::wstring IntToWide(int32_t value)
{
    return AnsiToWide(IntToString(value));
}

std::wstring Int64ToWide(int64_t value)
{
    return AnsiToWide(std::to_string(value));
}

double RoundToDigits(int digits, double value)
{
    std::istringstream in(FixedText(digits, value));
    // The reading side needs the classic locale too: under a global locale with a decimal comma,
    // "2.5" would be read as 2.
    in.imbue(std::locale::classic());
    double rounded = 0;
    in >> rounded;
    return rounded;
}

std::string DoubleToText(double value)
{
    std::string text = FixedText(2, value);
    // The search for the point ends the loop once the point is gone: "100.00" stops at "100"
    // instead of losing its own zeros.
    while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.'))
        text.pop_back();
    return text;
}
