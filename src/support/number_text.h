// Decimal texts of integers and short decimal texts for the status display.
#pragma once

#include <cstdint>
#include <string>

// Decimal digits with a leading "-" for negative values.
std::string IntToString(int32_t value);

// IntToString as a wide text, for composing with the window's built-in texts.
std::wstring IntToWide(int32_t value);

// The same for the figures of files beyond 2 GiB.
std::wstring Int64ToWide(int64_t value);

// The value rounded to the given number of decimals, as fixed-point printing rounds it.
double RoundToDigits(int digits, double value);

// Fixed notation with two decimals, then trailing zeros and a trailing point dropped: 1.50 gives 1.5.
std::string DoubleToText(double value);
