// Placing a segment's window in the earlier file by content-defined anchors and their votes.
#include "publisher/delta_window.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

namespace {

// One anchor in 4 KiB on average: a few hundred per segment of 1 MiB, and an index of 16 bytes per anchor (64 MiB
// for an earlier file of 16 GiB). Finer anchors place no better: the window has megabytes to spare either side.
constexpr int AnchorBits = 12;
constexpr size_t ReadBlockBytes = size_t{4} << 20;

// The gear hash's byte values: fixed, so that the same content gets the same anchors in every run.
const std::array<uint64_t, 256>& GearTable()
{
    static const std::array<uint64_t, 256> table = [] {
        std::array<uint64_t, 256> values{};
        uint64_t state = 0x6b51'7a3c'0d29'e847;
        for (uint64_t& value : values) {
            state += 0x9e37'79b9'7f4a'7c15; // splitmix64
            uint64_t mixed = state;
            mixed = (mixed ^ (mixed >> 30)) * 0xbf58'476d'1ce4'e5b9;
            mixed = (mixed ^ (mixed >> 27)) * 0x94d0'49bb'1331'11eb;
            value = mixed ^ (mixed >> 31);
        }
        return values;
    }();
    return table;
}

// Runs over bytes, carrying the hash from one call to the next, and calls found(position after the anchor, hash)
// where the hash's top bits are all zero. The hash is shifted left once per byte, so it depends on the last 64
// bytes only, and its top bits on the most of them.
class CGearScan {
public:
    template <typename Found>
    void Feed(const unsigned char* data, size_t size, uint64_t base, Found found)
    {
        const std::array<uint64_t, 256>& gear = GearTable();
        uint64_t hash = Hash;
        for (size_t i = 0; i < size; ++i) {
            hash = (hash << 1) + gear[data[i]];
            if ((hash >> (64 - AnchorBits)) == 0)
                found(base + i + 1, hash);
        }
        Hash = hash;
    }

private:
    uint64_t Hash = 0;
};

// Sorts by hash and drops every hash seen more than once (runs of one byte, repeated blocks).
void KeepUnique(std::vector<std::pair<uint64_t, uint64_t>>* anchors)
{
    std::sort(anchors->begin(), anchors->end());
    size_t kept = 0;
    for (size_t i = 0; i < anchors->size();) {
        size_t next = i + 1;
        while (next < anchors->size() && (*anchors)[next].first == (*anchors)[i].first)
            ++next;
        if (next == i + 1)
            (*anchors)[kept++] = (*anchors)[i];
        i = next;
    }
    anchors->resize(kept);
    anchors->shrink_to_fit();
}

} // namespace

bool CEarlierAnchors::Index(const std::string& path, uint64_t length, std::string* error)
{
    Anchors.clear();
    EarlierLength = length;
    std::ifstream file(std::filesystem::u8path(path), std::ios::in | std::ios::binary);
    std::vector<unsigned char> block(ReadBlockBytes);
    CGearScan scan;
    for (uint64_t done = 0; done < length;) {
        const size_t part = static_cast<size_t>(std::min<uint64_t>(block.size(), length - done));
        if (!file.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(part))) {
            *error = "cannot read " + path;
            return false;
        }
        scan.Feed(block.data(), part, done, [this](uint64_t at, uint64_t hash) { Anchors.emplace_back(hash, at); });
        done += part;
    }
    KeepUnique(&Anchors);
    return true;
}

std::vector<uint64_t> CEarlierAnchors::Votes(const unsigned char* segment, size_t size) const
{
    std::vector<uint64_t> votes;
    CGearScan scan;
    scan.Feed(segment, size, 0, [this, &votes](uint64_t, uint64_t hash) {
        const auto found = std::lower_bound(Anchors.begin(), Anchors.end(), std::make_pair(hash, uint64_t{0}));
        if (found != Anchors.end() && found->first == hash)
            votes.push_back(found->second);
    });
    std::sort(votes.begin(), votes.end());
    return votes;
}

// The segment's content came from one or a few stretches of the earlier file, each shifted by the inserts and
// removals before it. The window is centred on the densest run of votes that fits in it: most of the segment's
// matches, and the window's slack (window minus segment) on either side for content that moved a little more.
// A segment that votes for nothing (new content) gets the window where its position in the file maps to.
uint64_t CEarlierAnchors::WindowOffset(const unsigned char* segment, size_t size, uint64_t segmentStart,
                                       uint64_t newLength, uint64_t windowBytes) const
{
    const uint64_t last = EarlierLength - windowBytes;
    const std::vector<uint64_t> votes = Votes(segment, size);
    uint64_t centre = 0;
    if (votes.empty()) {
        const double at = newLength == 0 ? 0.0 : static_cast<double>(segmentStart + size / 2) / newLength;
        centre = static_cast<uint64_t>(at * static_cast<double>(EarlierLength));
    } else {
        size_t bestFirst = 0, bestLast = 0;
        for (size_t first = 0, end = 0; first < votes.size(); ++first) {
            while (end < votes.size() && votes[end] - votes[first] < windowBytes)
                ++end;
            if (end - first > bestLast - bestFirst + 1) {
                bestFirst = first;
                bestLast = end - 1;
            }
        }
        centre = votes[bestFirst] + (votes[bestLast] - votes[bestFirst]) / 2;
    }
    return std::min(last, centre < windowBytes / 2 ? 0 : centre - windowBytes / 2);
}
