// Rebuilding a file from its earlier version and a delta patch, within the fixed memory budget.
#pragma once

#include <functional>
#include <string>

// Writes the new file into outPath (created or emptied) from the earlier file and the patch, all named in the
// system's narrow encoding. One segment at a time: a window of the earlier file mapped, never read into the heap,
// and the decoder's history bounded by the segment. False, with the reason in why and outPath removed, when the
// patch is not one (or not whole), rebuilds another length than newLength (unless that is -1, unknown), asks
// for more memory than the budget, does not fit the earlier file, fails to decode or its output cannot be
// written; also when goOn answers false between blocks.
bool ApplyDelta(const std::string& earlierPath, const std::string& deltaPath, const std::string& outPath,
                int64_t newLength, const std::function<bool()>& goOn, std::string* why);
