// Sums of byte counts from outside (a list's sizes), which must not wrap into negatives however large.
#pragma once

#include <cstdint>
#include <limits>

// a + b for counts of 0 or more, held at the largest count instead of overflowing.
inline int64_t SaturatingSum(int64_t a, int64_t b)
{
    const int64_t most = std::numeric_limits<int64_t>::max();
    return a > most - b ? most : a + b;
}
