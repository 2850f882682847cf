// A content-addressed site's history: which objects each publish's answer named, so that a new publish keeps the
// earlier objects (clients holding an older answer still fetch them) and --keep can let the oldest go.
//
// <output>/releases/<sequence>.objects holds one object per line, as its path below the site's top.
#pragma once

#include <cstddef>
#include <set>
#include <string>

// Puts every object the output's history names into the staging folder at the same path (a hard link, or a
// copy where a link fails) and copies the history beside them. Nothing when the output has no history. False
// with the reason.
bool KeepEarlierObjects(const std::string& outputFolder, const std::string& stagingFolder, std::string* error);

// Adds this publish to the staged history, under the next sequence number. False with the reason.
bool RecordObjects(const std::string& stagingFolder, const std::set<std::string>& objects, std::string* error);

// Removes, from a published site, the objects that none of the last keep publishes named, and the history of
// the older ones; keep 0 removes nothing. The count removed; what could not be removed is named in note.
size_t PruneObjects(const std::string& outputFolder, size_t keep, std::string* note);
