// The delta patch file: how one version of a file is rebuilt from an earlier one. The new file is cut into
// segments; each is one zstd frame whose dictionary (its "prefix") is a window of the earlier file, so that
// applying needs one window mapped and one segment's worth of decoder memory, whatever the file's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Layout, all numbers little-endian:
//   8 bytes  "KQDELTA1"
//   u64      length of the earlier file
//   u64      length of the new file
//   u32      segment count
//   u32      0
//   segment count × { u64 earlier offset, u32 earlier length, u32 new length, u32 frame length, u32 0 }
//   the frames, in segment order; segment k rebuilds the new bytes that follow segment k-1's.
constexpr char DeltaMagic[8] = {'K', 'Q', 'D', 'E', 'L', 'T', 'A', '1'};
constexpr size_t DeltaHeaderBytes = 32;
constexpr size_t DeltaSegmentBytes = 24;

// The memory an apply may use, fixed so that it fits a 32-bit process beside everything else: one window of the
// earlier file mapped (address space, backed by the file) and one segment's output held by the decoder (heap).
constexpr uint32_t MaxDeltaWindowBytes = 96u << 20;
constexpr uint32_t MaxDeltaSegmentBytes = 32u << 20;
// The decoder refuses frames that ask for more history than window and segment together.
constexpr int DeltaWindowLog = 27;

struct CDeltaSegment {
    uint64_t EarlierOffset = 0;
    uint32_t EarlierLength = 0;
    uint32_t NewLength = 0;
    uint32_t FrameLength = 0;
};

struct CDeltaHeader {
    uint64_t EarlierLength = 0;
    uint64_t NewLength = 0;
    std::vector<CDeltaSegment> Segments;
};

// The header's bytes, segments included.
std::string EncodeDeltaHeader(const CDeltaHeader& header);

// The fixed part's segment count, or -1 when the first DeltaHeaderBytes are not a delta header.
int64_t DeltaSegmentCount(const unsigned char* fixed);

// Reads a whole header (DeltaHeaderBytes + count × DeltaSegmentBytes). False, with the reason in why, when it is
// not one this updater can apply within its budget: a window or a segment over the limits, a window outside the
// earlier file, or segments that do not add up to the new length.
bool ParseDeltaHeader(const std::string& bytes, CDeltaHeader* header, std::string* why);
