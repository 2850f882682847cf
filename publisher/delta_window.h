// Where a segment of the new file lies in an earlier file too large to be one window of the delta patch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Content-defined anchors: a gear hash over the last 64 bytes picks positions by content alone, so the same data
// has the same anchors wherever inserts and removals moved it. The earlier file's anchors are indexed once; each
// segment's anchors then vote with the earlier positions of the same content.
class CEarlierAnchors {
public:
    // Indexes the earlier file (a UTF-8 path) of the given length. False, with the reason in error, when it
    // cannot be read whole.
    bool Index(const std::string& path, uint64_t length, std::string* error);
    // The offset of the window of windowBytes (less than the earlier file) to rebuild the segment of the new
    // file that starts at segmentStart, whose whole length is newLength.
    uint64_t WindowOffset(const unsigned char* segment, size_t size, uint64_t segmentStart, uint64_t newLength,
                          uint64_t windowBytes) const;

private:
    // The earlier positions where the segment's anchors lie, ascending.
    std::vector<uint64_t> Votes(const unsigned char* segment, size_t size) const;

    // (anchor hash, earlier position) sorted by hash; hashes seen more than once are left out, as they place
    // nothing.
    std::vector<std::pair<uint64_t, uint64_t>> Anchors;
    uint64_t EarlierLength = 0;
};
