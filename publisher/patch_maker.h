// The delta patches a release's files are listed with: made from each earlier version of a path, or copied along
// from the site a publish replaces.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "publisher/delta_maker.h"
#include "publisher/earlier_releases.h"
#include "publisher/release.h"
#include "publisher/site_layout.h"

// MakeDelta's form; tests put a maker of their own in its place.
using FDeltaMaker = std::function<bool(const std::string& earlierPath, const std::string& newPath,
                                       const std::string& deltaPath, const DeltaProgress& progress,
                                       std::string* error)>;

struct CPatchCounts {
    size_t Made = 0;    // patches the maker wrote
    size_t Kept = 0;    // of those, the ones listed: at most half their file's size
    size_t Carried = 0; // copied along from the site replaced, not made again
};

// Gives each staged file (its digest known and, for a content site, placed) its patches, one per earlier version
// of its path with another digest, in the order of the earlier versions (the site replaced's first). A file the
// site replaced listed with the same digest keeps the patches listed for it there, copied along. The rest are
// made one at a time into the layout's work folder and listed only when at most half the file's size. Each pair
// left without a patch is named in warnings. Progress, if given, is one line rewritten in place. False with the
// reason when the site being built cannot be written.
bool AddPatches(std::vector<CReleaseFile>* files, const CEarlierReleases& earlier, CSiteLayout* layout,
                const FDeltaMaker& makeDelta, std::ostream* progress, std::vector<std::string>* warnings,
                CPatchCounts* counts, std::string* error);
