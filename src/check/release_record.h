// The newest release a keyed updater has accepted on its release line, kept beside the program ("update.release"
// for the default line, "update.release.<channel>" for another), so that an older signed file list replayed later
// is refused, and so that an install that took a release in a staged rollout stays on it.
#pragma once

#include <cstdint>
#include <string>

// A release number written as decimal digits only, 0 to MaxRelease (nine digits); false for anything else.
bool ReleaseFromText(const std::string& text, int32_t* release);

// The record's file name for a release line ("" is the default line).
std::string ReleaseRecordName(const std::string& channel);

// The recorded release; 0 when the record is missing or unreadable. Losing the record only lets a signed list
// older than the newest seen be accepted once more (every list still needs the publisher's signature); it
// never blocks updates, and the next accepted list writes the record afresh.
int32_t AcceptedRelease(const std::string& channel = std::string());

// Records the release as the newest accepted, whole or not at all; false when it could not be written.
bool RecordAcceptedRelease(int32_t release, const std::string& channel = std::string());
