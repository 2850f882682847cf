// Delta patches made by the publisher and applied as the updater applies them: round trips over edited files, and
// damaged or over-budget patches refused.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include <zstd.h>

#include "download/delta_apply.h"
#include "publisher/delta_maker.h"
#include "support/delta_format.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t KiB = 1024;

std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    std::string bytes(file ? static_cast<size_t>(file.tellg()) : 0, '\0');
    file.seekg(0);
    file.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Segments and windows in the format's proportions (32 MiB : 96 MiB) at a size where a few hundred KiB span several
// segments and an earlier file larger than a window, whose windows must be placed.
CDeltaSettings SmallLimits()
{
    CDeltaSettings settings;
    settings.SegmentBytes = 64 * KiB;
    settings.WindowBytes = 192 * KiB;
    return settings;
}

// The same encoded two segments at once: frames finished out of order must still be written in order.
CDeltaSettings SmallLimitsTwoAtOnce()
{
    CDeltaSettings settings = SmallLimits();
    settings.Workers = 2;
    return settings;
}

// An earlier file of 1 MiB (over five windows) and its next version: a block replaced, bytes inserted and removed
// at several places, so that everything after the first edit lies elsewhere than before.
std::string ShiftedEarlier()
{
    return Noise(1024 * KiB, 1);
}

std::string ShiftedNew()
{
    std::string data = ShiftedEarlier();
    data.replace(100 * KiB, 20 * KiB, Noise(20 * KiB, 2));
    data.insert(230 * KiB, Noise(37 * KiB, 3));
    data.erase(400 * KiB, 51 * KiB);
    data.insert(700 * KiB, Noise(5 * KiB, 4));
    data.erase(800 * KiB, 3 * KiB);
    return data;
}

// Its first quarter moved to the end: the first new segments' content lies past every window near their position.
std::string Rotated()
{
    const std::string data = ShiftedEarlier();
    return data.substr(256 * KiB) + data.substr(0, 256 * KiB);
}

std::string OneChange()
{
    std::string data = Noise(300 * KiB, 5);
    data.replace(150 * KiB, 16, "a changed record");
    return data;
}

struct CRoundTrip {
    const char* Name;
    std::function<std::string()> Earlier;
    std::function<std::string()> New;
    CDeltaSettings Settings;
    // The largest patch, as a share of the new file; 0 for no bound (new data, empty files).
    double MaxShare;
};

class DeltaTest : public testing::Test {
protected:
    // Makes the patch and applies it; the rebuilt file must be the new one.
    void RoundTrip(const CRoundTrip& trip)
    {
        SCOPED_TRACE(trip.Name);
        const std::string earlier = trip.Earlier(), wanted = trip.New();
        WriteFile(Earlier, earlier);
        WriteFile(New, wanted);
        std::string error;
        std::vector<uint64_t> progress;
        ASSERT_TRUE(MakeDeltaWith(Earlier, New, Patch, [&](uint64_t done, uint64_t total) {
            EXPECT_EQ(wanted.size(), total);
            progress.push_back(done);
        }, &error, trip.Settings)) << error;
        // Once per segment, rising to the whole file.
        EXPECT_EQ((wanted.size() + trip.Settings.SegmentBytes - 1) / trip.Settings.SegmentBytes, progress.size());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        if (!progress.empty()) {
            EXPECT_EQ(wanted.size(), progress.back());
        }
        const uint64_t patchBytes = fs::file_size(Patch);
        if (trip.MaxShare > 0) {
            EXPECT_LE(static_cast<double>(patchBytes), trip.MaxShare * static_cast<double>(wanted.size()))
                << patchBytes << " bytes of patch for " << wanted.size();
        }
        std::string why;
        ASSERT_TRUE(ApplyDelta(Earlier, Patch, Rebuilt, -1, [] { return true; }, &why)) << why;
        const std::string rebuilt = ReadAll(Rebuilt);
        EXPECT_EQ(wanted.size(), rebuilt.size());
        EXPECT_TRUE(rebuilt == wanted) << "the rebuilt file differs from the new one";
        EXPECT_EQ(4, std::distance(fs::directory_iterator(Dir.Path()), fs::directory_iterator()))
            << "the maker leaves the patch and nothing else";
    }

    CTempDir Dir;
    const std::string Earlier = Dir.File("earlier.pak"), New = Dir.File("new.pak"), Patch = Dir.File("new.delta"),
                      Rebuilt = Dir.File("rebuilt.pak");
};

TEST_F(DeltaTest, RebuildsTheNewFileFromTheEarlierOne)
{
    const CDeltaSettings publishing;
    const CRoundTrip trips[] = {
        {"one change in a small file", [] { return Noise(300 * KiB, 5); }, OneChange, publishing, 0.02},
        {"identical files", [] { return Noise(300 * KiB, 6); }, [] { return Noise(300 * KiB, 6); }, publishing, 0.01},
        {"an empty earlier file", [] { return std::string(); }, [] { return Noise(100 * KiB, 7); }, publishing, 0},
        {"an empty new file", [] { return Noise(100 * KiB, 8); }, [] { return std::string(); }, publishing, 0},
        {"both empty", [] { return std::string(); }, [] { return std::string(); }, publishing, 0},
        {"several segments, the earlier file one window", [] { return ShiftedEarlier().substr(0, 180 * KiB); },
         [] { return ShiftedNew().substr(0, 180 * KiB); }, SmallLimits(), 0.15},
        {"several segments, data shifted in a file of several windows", ShiftedEarlier, ShiftedNew, SmallLimits(),
         0.10},
        {"several segments two at once", ShiftedEarlier, ShiftedNew, SmallLimitsTwoAtOnce(), 0.10},
        {"several segments, a block moved far", ShiftedEarlier, Rotated, SmallLimits(), 0.05},
        {"several segments of new data", ShiftedEarlier, [] { return Noise(300 * KiB, 9); }, SmallLimits(), 0},
        {"a last segment of one byte", ShiftedEarlier, [] { return ShiftedEarlier().substr(0, 128 * KiB + 1); },
         SmallLimits(), 0.05},
    };
    for (const CRoundTrip& trip : trips)
        RoundTrip(trip);
}

TEST_F(DeltaTest, FailsWithNothingLeftWhenAFileCannotBeRead)
{
    WriteFile(New, "new");
    WriteFile(Earlier, "earlier");
    const struct {
        const char* Name;
        std::string EarlierPath, NewPath, Named;
    } cases[] = {
        {"no earlier file", Dir.File("missing.pak"), New, Dir.File("missing.pak")},
        {"no new file", Earlier, Dir.File("missing.pak"), Dir.File("missing.pak")},
        {"a folder for the earlier file", Dir.Path(), New, Dir.Path()},
    };
    for (const auto& failure : cases) {
        SCOPED_TRACE(failure.Name);
        std::string error;
        EXPECT_FALSE(MakeDelta(failure.EarlierPath, failure.NewPath, Patch, nullptr, &error));
        EXPECT_NE(std::string::npos, error.find(failure.Named)) << error;
        EXPECT_EQ(2, std::distance(fs::directory_iterator(Dir.Path()), fs::directory_iterator()))
            << "nothing but the two inputs";
    }
}

TEST_F(DeltaTest, ReplacesAnEarlierPatchWhole)
{
    WriteFile(Earlier, Noise(50 * KiB, 10));
    WriteFile(New, Noise(60 * KiB, 11));
    WriteFile(Patch, std::string(200 * KiB, 'x'));
    std::string error, why;
    ASSERT_TRUE(MakeDelta(Earlier, New, Patch, nullptr, &error)) << error;
    ASSERT_TRUE(ApplyDelta(Earlier, Patch, Rebuilt, -1, [] { return true; }, &why)) << why;
    EXPECT_TRUE(ReadAll(Rebuilt) == ReadAll(New));
}

// A frame of content (64 KiB to 4 GiB) whose header names a window of 2^log bytes. zstd writes a frame's window
// as its content size when that is smaller (a single segment), so the header is rewritten: the single-segment flag
// cleared and a window descriptor put after it (exponent log - 10, no mantissa); the blocks stay valid.
std::string FrameWithWindowLog(const std::string& content, int log)
{
    std::string frame(ZSTD_compressBound(content.size()), '\0');
    const size_t written = ZSTD_compress(&frame[0], frame.size(), content.data(), content.size(), 3);
    if (ZSTD_isError(written))
        return std::string();
    frame.resize(written);
    const unsigned char descriptor = frame[4];
    if ((descriptor & 0x20) == 0 || (descriptor & 0x03) != 0 || (descriptor >> 6) != 2)
        return std::string(); // not single-segment with a 4-byte content size and no dictionary id
    frame[4] = static_cast<char>(descriptor & ~0x20);
    frame.insert(5, 1, static_cast<char>((log - 10) << 3));
    return frame;
}

// A good patch of several segments over placed windows, then each damage applied to a copy of it.
class DamagedDeltaTest : public DeltaTest {
protected:
    void SetUp() override
    {
        WriteFile(Earlier, ShiftedEarlier());
        WriteFile(New, ShiftedNew());
        std::string error;
        ASSERT_TRUE(MakeDeltaWith(Earlier, New, Patch, nullptr, &error, SmallLimits())) << error;
        Good = ReadAll(Patch);
        ASSERT_TRUE(ParseDeltaHeader(Good.substr(0, HeaderBytes()), &Header, &error)) << error;
        ASSERT_GE(Header.Segments.size(), 3u);
    }

    size_t HeaderBytes() const
    {
        return DeltaHeaderBytes + static_cast<size_t>(DeltaSegmentCount(
                                      reinterpret_cast<const unsigned char*>(Good.data()))) * DeltaSegmentBytes;
    }

    // Where segment k's frame starts in the patch.
    size_t FrameStart(size_t k) const
    {
        size_t at = HeaderBytes();
        for (size_t i = 0; i < k; ++i)
            at += Header.Segments[i].FrameLength;
        return at;
    }

    void ExpectRefused(const std::string& patch, const char* name)
    {
        SCOPED_TRACE(name);
        WriteFile(Patch, patch);
        std::string why;
        EXPECT_FALSE(ApplyDelta(Earlier, Patch, Rebuilt, -1, [] { return true; }, &why));
        EXPECT_FALSE(why.empty());
        EXPECT_FALSE(fs::exists(Rebuilt)) << "a refused patch leaves no output";
    }

    std::string Good;
    CDeltaHeader Header;
};

TEST_F(DamagedDeltaTest, RefusesEachDamage)
{
    const size_t second = FrameStart(1), secondLength = Header.Segments[1].FrameLength;
    const auto flipped = [&](size_t at) {
        std::string patch = Good;
        patch[at] = static_cast<char>(patch[at] ^ 0x20);
        return patch;
    };
    ExpectRefused(flipped(second + secondLength / 2), "a byte flipped inside a frame");
    ExpectRefused(flipped(second + secondLength - 1), "a byte flipped in a frame's checksum");
    ExpectRefused(flipped(FrameStart(Header.Segments.size()) - 1), "a byte flipped in the last frame's checksum");
    ExpectRefused(Good.substr(0, Good.size() - 1), "one byte short");
    ExpectRefused(Good.substr(0, FrameStart(Header.Segments.size() - 1)), "the last frame missing");
    ExpectRefused(Good.substr(0, HeaderBytes() - 5), "cut inside the header");
    ExpectRefused(Good + "x", "a byte past the last frame");
}

TEST_F(DamagedDeltaTest, RefusesWindowsOverTheBudget)
{
    // A header asking for one window more than the budget, over an earlier file large enough to hold it (sparse).
    CDeltaHeader wide = Header;
    wide.EarlierLength = MaxDeltaWindowBytes + uint64_t{1024};
    wide.Segments[0].EarlierOffset = 0;
    wide.Segments[0].EarlierLength = MaxDeltaWindowBytes + 1;
    fs::resize_file(Earlier, wide.EarlierLength);
    ExpectRefused(EncodeDeltaHeader(wide) + Good.substr(HeaderBytes()), "a window over the budget");

    // A frame whose own header asks for more history than one window and one segment: accepted with a window of
    // 2^20 bytes, refused with one of 2^28. Its content is larger than the decoder's output block, which a frame
    // must be to need a window at all (a smaller one is decoded in one pass).
    CDeltaHeader one;
    one.EarlierLength = wide.EarlierLength;
    one.NewLength = 200 * KiB;
    one.Segments.push_back({0, 64 * KiB, static_cast<uint32_t>(one.NewLength), 0});
    const std::string fits = FrameWithWindowLog(std::string(one.NewLength, 'k'), 20);
    one.Segments[0].FrameLength = static_cast<uint32_t>(fits.size());
    WriteFile(Patch, EncodeDeltaHeader(one) + fits);
    std::string why;
    EXPECT_TRUE(ApplyDelta(Earlier, Patch, Rebuilt, -1, [] { return true; }, &why)) << why;
    EXPECT_EQ(std::string(one.NewLength, 'k'), ReadAll(Rebuilt));
    fs::remove(Rebuilt);
    ExpectRefused(EncodeDeltaHeader(one) + FrameWithWindowLog(std::string(one.NewLength, 'k'), DeltaWindowLog + 1),
                  "a frame asking for a window of 2^28 bytes");
}

// Nothing may follow a segment's frame, even where the frame ends with the decoder's input block: a second frame
// would be decoded unchecked (here one that states no length and asks for a history of 2^27 bytes).
TEST_F(DamagedDeltaTest, RefusesASecondFrameInASegment)
{
    std::mt19937 random(7);
    std::string content, first;
    for (size_t n = 131000; n <= 131072 && first.size() != 131072; ++n) {
        content.resize(n);
        for (char& c : content)
            c = static_cast<char>(random());
        first.resize(ZSTD_compressBound(n));
        first.resize(ZSTD_compress(&first[0], first.size(), content.data(), n, 1));
    }
    ASSERT_EQ(131072u, first.size()) << "a frame of one input block";
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, DeltaWindowLog);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
    std::string second(64, '\0');
    ZSTD_outBuffer out{&second[0], second.size(), 0};
    ZSTD_inBuffer in{nullptr, 0, 0};
    ASSERT_EQ(0u, ZSTD_compressStream2(context, &out, &in, ZSTD_e_end));
    ZSTD_freeCCtx(context);
    second.resize(out.pos);

    CDeltaHeader header;
    header.EarlierLength = fs::file_size(Earlier);
    header.NewLength = content.size();
    header.Segments.push_back({0, 0, static_cast<uint32_t>(content.size()), static_cast<uint32_t>(first.size())});
    WriteFile(Patch, EncodeDeltaHeader(header) + first);
    std::string why;
    ASSERT_TRUE(ApplyDelta(Earlier, Patch, Rebuilt, -1, [] { return true; }, &why)) << why;
    header.Segments[0].FrameLength += static_cast<uint32_t>(second.size());
    ExpectRefused(EncodeDeltaHeader(header) + first + second, "a second frame after one that fills a block");
}

} // namespace
