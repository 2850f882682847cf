// The expiry a signed list carries: how many days a publish gives it, and its UTC time as the list writes it.
#pragma once

#include <cstdint>
#include <string>

// A signed list lives 30 days unless --expires says otherwise: a release a month with days to spare, so that a
// list frozen on a server (a server taken over, a mirror no longer fed) is refused within about a month.
const int DefaultExpiryDays = 30;
// Longer would let a frozen list live on for more than a year; --expires refuses it.
const int LongestExpiryDays = 365;

// Keyed updaters refuse a list only once it expired longer ago than this: a clock set by hand in the wrong time
// zone runs up to 14 hours off.
const int64_t UpdaterExpiryGraceSeconds = 24 * 3600;

// The days of --expires: a whole number from 1 to LongestExpiryDays; false for anything else.
bool ReadExpiryDays(const std::string& text, int* days);

// When a list published at now (seconds since 1970) for days expires: 00:00 UTC of the day after the last of
// those days, so that it lives at least days whole days, and two publishes of one list on one day write the same
// bytes.
int64_t ExpiryAfter(int64_t now, int days);

// Seconds since 1970 as the list writes them: "YYYY-MM-DDTHH:MM:SSZ".
std::string UtcTimeText(int64_t seconds);

// Reads exactly that form back; false for anything else (another zone, fractions, an impossible date).
bool ReadUtcTimeText(const std::string& text, int64_t* seconds);

// The system's clock, in seconds since 1970.
int64_t NowSeconds();
