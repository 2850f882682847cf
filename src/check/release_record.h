// The newest release a keyed updater has accepted, kept beside the program in "update.release", so that an
// older signed file list replayed later is refused.
#pragma once

#include <cstdint>

// The recorded release; 0 when the record is missing or unreadable. Losing the record only lets a signed list
// older than the newest seen be accepted once more (every list still needs the publisher's signature); it
// never blocks updates, and the next accepted list writes the record afresh.
int32_t AcceptedRelease();

// Records the release as the newest accepted, whole or not at all.
void RecordAcceptedRelease(int32_t release);
