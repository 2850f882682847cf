// The expiry a signed file list states, so that a list frozen on a server is not taken for ever.
#pragma once

#include <cstdint>
#include <string>

// Players' clocks run ahead too: a clock set by hand in the wrong time zone is off by up to 14 hours. A list is
// refused only once it expired longer ago than this.
constexpr int64_t ExpiryGraceSeconds = 24 * 3600;

// The list's top-level "Expires" member ("YYYY-MM-DDTHH:MM:SSZ", UTC) as seconds since 1970, read without
// building the list's document; false when the list states none or in another form. text gets the member as
// written, for the log.
bool ReadListExpiry(const std::string& fileList, int64_t* expires, std::string* text);

// Seconds since 1970 as "YYYY-MM-DDTHH:MM:SSZ".
std::string UtcText(int64_t seconds);

// Reads exactly that form back; false for anything else (another zone, fractions, an impossible date).
bool ReadUtcText(const std::string& text, int64_t* seconds);
