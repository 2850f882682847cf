// The expiry a signed list carries: how many days a publish gives it (its text is the updater's own, UtcText in
// check/list_expiry.h, as is the grace the updater gives clocks).
#pragma once

#include <cstdint>
#include <string>

// A signed list lives 30 days unless --expires says otherwise: a release a month with days to spare, so that a
// list frozen on a server (a server taken over, a mirror no longer fed) is refused within about a month.
const int DefaultExpiryDays = 30;
// Longer would let a frozen list live on for more than a year; --expires refuses it.
const int LongestExpiryDays = 365;

// The days of --expires: a whole number from 1 to LongestExpiryDays; false for anything else.
bool ReadExpiryDays(const std::string& text, int* days);

// When a list published at now (seconds since 1970) for days expires: 00:00 UTC of the day after the last of
// those days, so that it lives at least days whole days, and two publishes of one list on one day write the same
// bytes.
int64_t ExpiryAfter(int64_t now, int days);

// The system's clock, in seconds since 1970.
int64_t NowSeconds();
