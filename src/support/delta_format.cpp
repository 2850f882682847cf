// Reading and writing the delta patch header.
#include "support/delta_format.h"

#include <cstring>

namespace {

// Writes the low byte first whatever the machine's own byte order: 0x0102 in 4 bytes becomes 02 01
// 00 00. Higher bytes that do not fit are dropped.
void PutNumber(std::string* out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

uint64_t GetNumber(const unsigned char* in, int bytes)
{
    uint64_t value = 0;
    // Starting at the last byte undoes PutNumber's order; unsigned input keeps bytes of 0x80 and
    // above from sign-extending.
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

// The most segments a header may have: a new file of 4 TiB in the smallest segments is far past anything real.
constexpr uint64_t MaxDeltaSegments = 1u << 17;

} // namespace

std::string EncodeDeltaHeader(const CDeltaHeader& header)
{
    std::string out(DeltaMagic, sizeof DeltaMagic);
    PutNumber(&out, header.EarlierLength, 8);
    PutNumber(&out, header.NewLength, 8);
    PutNumber(&out, header.Segments.size(), 4);
    PutNumber(&out, 0, 4);
    for (const CDeltaSegment& segment : header.Segments) {
        PutNumber(&out, segment.EarlierOffset, 8);
        PutNumber(&out, segment.EarlierLength, 4);
        PutNumber(&out, segment.NewLength, 4);
        PutNumber(&out, segment.FrameLength, 4);
        // The zero fills the record to DeltaSegmentBytes: 8 + 4 + 4 + 4 + 4 = 24.
        PutNumber(&out, 0, 4);
    }
    return out;
}

// Takes no length, so the caller must hold at least DeltaHeaderBytes. The cap also bounds the
// records to 131072 × 24 bytes, 3 MiB, which a 32-bit size_t holds.
int64_t DeltaSegmentCount(const unsigned char* fixed)
{
    if (std::memcmp(fixed, DeltaMagic, sizeof DeltaMagic) != 0)
        return -1;
    const uint64_t count = GetNumber(fixed + 24, 4);
    return count > MaxDeltaSegments ? -1 : static_cast<int64_t>(count);
}

bool ParseDeltaHeader(const std::string& bytes, CDeltaHeader* header, std::string* why)
{
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const int64_t count = bytes.size() >= DeltaHeaderBytes ? DeltaSegmentCount(in) : -1;
    // The size must match exactly: two segments need 32 + 2 × 24 = 80 bytes. Checking it before
    // the resize keeps a false count from causing a large allocation or reads past the text.
    if (count < 0 || bytes.size() != DeltaHeaderBytes + static_cast<size_t>(count) * DeltaSegmentBytes) {
        *why = "not a delta patch";
        return false;
    }
    header->EarlierLength = GetNumber(in + 8, 8);
    header->NewLength = GetNumber(in + 16, 8);
    header->Segments.resize(static_cast<size_t>(count));
    uint64_t rebuilt = 0;
    for (size_t i = 0; i < header->Segments.size(); ++i) {
        const unsigned char* at = in + DeltaHeaderBytes + i * DeltaSegmentBytes;
        CDeltaSegment& segment = header->Segments[i];
        segment.EarlierOffset = GetNumber(at, 8);
        segment.EarlierLength = static_cast<uint32_t>(GetNumber(at + 8, 4));
        segment.NewLength = static_cast<uint32_t>(GetNumber(at + 12, 4));
        segment.FrameLength = static_cast<uint32_t>(GetNumber(at + 16, 4));
        if (segment.EarlierLength > MaxDeltaWindowBytes || segment.NewLength > MaxDeltaSegmentBytes) {
            *why = "segment " + std::to_string(i) + " needs more memory than the budget";
            return false;
        }
        // Compared by subtraction because offset plus length could wrap in 64 bits; the first test
        // keeps the difference from going below zero. With an earlier length of 100 and offset 90,
        // a length of 20 exceeds the remaining 10 and is refused.
        if (segment.EarlierOffset > header->EarlierLength ||
            segment.EarlierLength > header->EarlierLength - segment.EarlierOffset) {
            *why = "segment " + std::to_string(i) + " reads past the earlier file";
            return false;
        }
        // Cannot overflow: at most 2^17 segments of 2^25 bytes make 2^42.
        rebuilt += segment.NewLength;
    }
    if (rebuilt != header->NewLength) {
        *why = "the segments do not add up to the new file";
        return false;
    }
    return true;
}
