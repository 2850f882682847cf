// The window's PNG reader: every row filter for both colour types, premultiplied alpha, and the files it refuses.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/ui_png.h"

namespace {

// PNG stores numbers with the highest byte first: 0x01020304 is written as 01 02 03 04.
void Append32(std::string* out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The length counts the data alone, while the CRC covers the type and the data.
std::string Chunk(const std::string& type, const std::string& data)
{
    std::string chunk;
    Append32(&chunk, static_cast<uint32_t>(data.size()));
    const std::string body = type + data;
    chunk += body;
    Append32(&chunk, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                 static_cast<uInt>(body.size()))));
    return chunk;
}

// The data is 13 bytes, so the whole chunk takes 25: length 4, type 4, data 13, CRC 4. The two
// zeros are the compression and filter methods.
std::string Header(uint32_t width, uint32_t height, int depth, int colourType, int interlace = 0)
{
    std::string data;
    Append32(&data, width);
    Append32(&data, height);
    data += {static_cast<char>(depth), static_cast<char>(colourType), 0, 0, static_cast<char>(interlace)};
    return Chunk("IHDR", data);
}

// The predictor a PNG writer subtracts; the reader adds it back.
int Predictor(int filter, int left, int up, int upLeft)
{
    switch (filter) {
    case 1: return left;
    case 2: return up;
    // The sum is taken as int, so it doesn't wrap at 8 bits: 200 and 100 give 150.
    case 3: return (left + up) / 2;
    case 4: {
        // Paeth picks the neighbour nearest to left + up - upLeft, with ties going to left, then
        // up. For left 10, up 20, upLeft 12, p is 18 and the distances are 8, 2 and 6, so up is
        // chosen.
        const int p = left + up - upLeft, a = std::abs(p - left), b = std::abs(p - up), c = std::abs(p - upLeft);
        return a <= b && a <= c ? left : b <= c ? up : upLeft;
    }
    // Filter 0 lands here, and so does an unknown one such as 5: its row holds plain samples and
    // only the filter byte is wrong.
    default: return 0;
    }
}

// The PNG of these samples (channels per pixel), row y filtered with filters[y % filters.size()].
std::string EncodePng(int width, int height, int channels, const std::vector<int>& samples,
                      const std::vector<int>& filters)
{
    // With 8 bits a sample, the same channel of the pixel to the left lies this many bytes back.
    const int stride = channels, rowLength = width * channels;
    std::string raw;
    for (int y = 0; y < height; ++y) {
        const int filter = filters[y % filters.size()];
        raw.push_back(static_cast<char>(filter));
        for (int i = 0; i < rowLength; ++i) {
            // Neighbours above the first row or left of the first pixel count as 0.
            const auto at = [&](int row, int column) { return row < 0 || column < 0 ? 0 : samples[row * rowLength + column]; };
            const int value = at(y, i) - Predictor(filter, at(y, i - stride), at(y - 1, i), at(y - 1, i - stride));
            // Differences wrap at 256: 5 - 10 is stored as 251, and the reader's 251 + 10 wraps
            // back to 5.
            raw.push_back(static_cast<char>(value & 0xFF));
        }
    }
    // compressBound gives the worst case; compress then sets length to the bytes really used, and
    // the resize drops the rest.
    uLongf length = compressBound(static_cast<uLong>(raw.size()));
    std::string compressed(length, '\0');
    compress(reinterpret_cast<Bytef*>(&compressed[0]), &length, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    compressed.resize(length);
    // Split across two IDAT chunks, as writers do for bigger images.
    const size_t half = compressed.size() / 2;
    // Colour type 6 is RGB with alpha, 2 is RGB without.
    return std::string("\x89PNG\r\n\x1a\n", 8) + Header(width, height, 8, channels == 4 ? 6 : 2) +
           Chunk("IDAT", compressed.substr(0, half)) + Chunk("tEXt", "Comment\0x") +
           Chunk("IDAT", compressed.substr(half)) + Chunk("IEND", "");
}

std::vector<int> Samples(int count)
{
    std::vector<int> samples;
    for (int i = 0; i < count; ++i)
        samples.push_back((i * 73 + i / 7 * 31) % 256); // varied enough for every predictor to matter
    return samples;
}

TEST(PngImage, EveryFilterAndColourTypeDecodesToPremultipliedPixels)
{
    // Each filter alone also meets the first row, where nothing lies above. The last set changes
    // the filter from row to row; with six rows, the sixth uses filter 0 again.
    const std::vector<std::vector<int>> filterSets = {{0}, {1}, {2}, {3}, {4}, {0, 1, 2, 3, 4}};
    for (const int channels : {3, 4}) {
        for (const auto& filters : filterSets) {
            const int width = 7, height = 6;
            const std::vector<int> samples = Samples(width * height * channels);
            const std::string png = EncodePng(width, height, channels, samples, filters);
            CPngPixels image;
            ASSERT_TRUE(DecodePng(png.data(), png.size(), &image)) << channels << " " << filters.size();
            ASSERT_EQ(width, image.Width);
            ASSERT_EQ(height, image.Height);
            for (int p = 0; p < width * height; ++p) {
                const int* sample = &samples[p * channels];
                // Without an alpha channel a pixel is opaque, and premultiplying by 255 leaves its
                // colours as they are.
                const unsigned alpha = channels == 4 ? sample[3] : 255;
                // Adding 127 rounds to the nearest value: 150 at alpha 100 is 58.8 and gives 59,
                // where plain division would give 58.
                const auto premultiplied = [&](int c) { return (unsigned(c) * alpha + 127) / 255; };
                const uint32_t expected = (alpha << 24) | (premultiplied(sample[0]) << 16) |
                                          (premultiplied(sample[1]) << 8) | premultiplied(sample[2]);
                ASSERT_EQ(expected, image.Pixels[p]) << "channels " << channels << ", filters " << filters.size()
                                                     << ", pixel " << p;
            }
        }
    }
}

TEST(PngImage, RefusesWhatItCannotReadWhole)
{
    // 48 samples are 4 x 3 pixels of 4 channels. This image must decode, or the refusals below
    // would prove nothing.
    const std::string good = EncodePng(4, 3, 4, Samples(48), {0});
    CPngPixels decoded;
    ASSERT_TRUE(DecodePng(good.data(), good.size(), &decoded));
    const std::string signature("\x89PNG\r\n\x1a\n", 8);
    const std::string end = Chunk("IEND", "");
    const auto withHeader = [&](const std::string& header) {
        // The header chunk is the 25 bytes after the 8-byte signature. Its replacement has a
        // correct CRC, so a refusal comes from the field that was changed.
        std::string png = good;
        png.replace(8, 25, header);
        return png;
    };
    std::string badCrc = good;
    // Byte 30 lies in the header's CRC (bytes 29 to 32), so the fields stay valid and only the
    // checksum is wrong.
    badCrc[30] ^= 1;
    std::string badFilter = EncodePng(4, 3, 4, Samples(48), {5});
    // Cutting 20 bytes takes the 12-byte IEND and the last 8 bytes of the IDAT before it. A fourth
    // row would need 68 bytes of unpacked data (17 a row), but there are 51.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"not a PNG", "GIF89a" + good.substr(6)},
        {"a damaged header", badCrc},
        {"cut short", good.substr(0, good.size() - 20)},
        {"no IEND", good.substr(0, good.size() - end.size())},
        {"16 bits a sample", withHeader(Header(4, 3, 16, 6))},
        {"a palette", withHeader(Header(4, 3, 8, 3))},
        {"interlaced", withHeader(Header(4, 3, 8, 6, 1))},
        {"more rows than the data", withHeader(Header(4, 4, 8, 6))},
        {"no width", withHeader(Header(0, 3, 8, 6))},
        {"wider than any window image", withHeader(Header(PngLargestSide + 1, 3, 8, 6))},
        {"an unknown row filter", badFilter},
        {"no header", signature + end}};
    for (const auto& bad : cases) {
        CPngPixels image;
        EXPECT_FALSE(DecodePng(bad.second.data(), bad.second.size(), &image)) << bad.first;
    }
}

} // namespace
