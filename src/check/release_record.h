// The newest release a keyed updater has accepted, kept beside the program in "update.release", so that an
// older signed file list replayed later is refused.
#pragma once

#include <cstdint>
#include <string>

// A release number written as decimal digits only, 0 to MaxRelease (nine digits); false for anything else.
bool ReleaseFromText(const std::string& text, int32_t* release);

// The recorded release; 0 when the record is missing or unreadable. Losing the record only lets a signed list
// older than the newest seen be accepted once more (every list still needs the publisher's signature); it
// never blocks updates, and the next accepted list writes the record afresh.
int32_t AcceptedRelease();

// Records the release as the newest accepted, whole or not at all; false when it could not be written.
bool RecordAcceptedRelease(int32_t release);
