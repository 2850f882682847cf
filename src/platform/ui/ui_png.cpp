// A PNG reader for the window's own images: chunks, one zlib stream, the five row filters, premultiplied alpha.
#include "platform/ui/ui_png.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

uint32_t BigEndian32(const unsigned char* bytes)
{
    // Widened before shifting, since a top byte of 0x80 or more shifted by 24 would overflow an
    // int. The bytes 0, 0, 1, 0 give 256.
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

struct CPngHeader {
    uint32_t Width = 0;
    uint32_t Height = 0;
    int Channels = 0; // 3 (RGB) or 4 (RGBA)
};

// The header and every IDAT chunk's data, each chunk's CRC checked.
bool ReadChunks(const unsigned char* data, size_t size, CPngHeader* header, std::string* compressed)
{
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || std::memcmp(data, signature, 8) != 0)
        return false;
    bool headerSeen = false;
    // Twelve bytes are the least a chunk takes: length, type and CRC, four each. The subtraction
    // cannot wrap, as at starts at 8 and moves only past chunks that fit.
    for (size_t at = 8; size - at >= 12;) {
        const uint32_t length = BigEndian32(data + at);
        // Written as a subtraction so that a huge length cannot overflow a sum. With 20 bytes
        // left, a length of 8 fits and 9 is refused.
        if (length > size - at - 12)
            return false;
        const unsigned char* type = data + at + 4;
        const unsigned char* body = type + 4;
        // The CRC covers the type and the data but not the length field, hence the 4 added.
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), type, static_cast<uInt>(length + 4));
        if (crc != BigEndian32(body + length))
            return false;
        if (std::memcmp(type, "IHDR", 4) == 0 && length == 13) {
            // Bit depth 8, colour type 2 or 6, the usual compression and filter method, no interlace.
            if (body[8] != 8 || (body[9] != 2 && body[9] != 6) || body[10] != 0 || body[11] != 0 || body[12] != 0)
                return false;
            header->Width = BigEndian32(body);
            header->Height = BigEndian32(body + 4);
            header->Channels = body[9] == 6 ? 4 : 3;
            headerSeen = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // The IDAT chunks are pieces of one zlib stream, cut anywhere, so they are joined
            // before inflating.
            compressed->append(reinterpret_cast<const char*>(body), length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            return headerSeen;
        }
        // Other chunk types are skipped once their CRC has matched.
        at += 12 + size_t{length};
    }
    // Running out of data before IEND means a truncated file.
    return false;
}

int Paeth(int left, int up, int upLeft)
{
    // For left 10, up 20 and upLeft 12 the estimate is 18, the distances are 8, 2 and 6, and up is
    // chosen. Ties go to left, then up; the order must match the encoder's or the rows decode
    // wrongly.
    const int estimate = left + up - upLeft;
    const int toLeft = std::abs(estimate - left), toUp = std::abs(estimate - up), toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft)
        return left;
    return toUp <= toUpLeft ? up : upLeft;
}

// Undoes one row's filter in place; previous is the row above, already undone (zeros for the first row).
bool Unfilter(int filter, unsigned char* row, const unsigned char* previous, size_t length, int stride)
{
    for (size_t i = 0; i < length; ++i) {
        // The stride is the bytes per pixel, so this is the same channel of the pixel before. It
        // must already be undone, which is why the row is walked from left to right.
        const int left = i >= size_t(stride) ? row[i - stride] : 0;
        const int up = previous[i];
        const int upLeft = i >= size_t(stride) ? previous[i - stride] : 0;
        int predicted = 0;
        switch (filter) {
        case 0: predicted = 0; break;
        case 1: predicted = left; break;
        case 2: predicted = up; break;
        // Added as ints, so the sum does not wrap: 200 and 100 give 150.
        case 3: predicted = (left + up) / 2; break;
        case 4: predicted = Paeth(left, up, upLeft); break;
        default: return false;
        }
        // The sum is kept modulo 256, as the filters are defined: 250 + 10 gives 4.
        row[i] = static_cast<unsigned char>(row[i] + predicted);
    }
    return true;
}

unsigned Premultiplied(unsigned channel, unsigned alpha)
{
    // Rounded to nearest: 200 at alpha 128 gives 25727 / 255 = 100. Alpha 255 leaves the channel
    // unchanged.
    return (channel * alpha + 127) / 255;
}

} // namespace

bool DecodePng(const void* bytes, size_t size, CPngPixels* image)
{
    CPngHeader header;
    std::string compressed;
    // The sides are limited before any size is computed from them, which keeps the buffer below to
    // about 67 million bytes.
    if (!bytes || !ReadChunks(static_cast<const unsigned char*>(bytes), size, &header, &compressed) ||
        header.Width == 0 || header.Height == 0 || header.Width > uint32_t(PngLargestSide) || header.Height > uint32_t(PngLargestSide))
        return false;
    const size_t rowLength = size_t{header.Width} * header.Channels;
    // Each row is preceded by its filter byte: a 3 by 2 RGBA image takes (12 + 1) * 2 = 26 bytes.
    const size_t expected = (rowLength + 1) * header.Height;
    std::string raw(expected, '\0');
    uLongf produced = static_cast<uLongf>(expected);
    // The stream must fill the buffer exactly: uncompress fails when there is more data, and the
    // check of produced catches less.
    if (uncompress(reinterpret_cast<Bytef*>(&raw[0]), &produced, reinterpret_cast<const Bytef*>(compressed.data()),
                   static_cast<uLong>(compressed.size())) != Z_OK ||
        produced != expected)
        return false;
    // Written before the rows are decoded, so after a false return for an unknown filter the image
    // holds partial data and must be discarded.
    image->Width = static_cast<int>(header.Width);
    image->Height = static_cast<int>(header.Height);
    image->Pixels.assign(size_t{header.Width} * header.Height, 0);
    const std::string zeros(rowLength, '\0');
    const unsigned char* previous = reinterpret_cast<const unsigned char*>(zeros.data());
    for (uint32_t y = 0; y < header.Height; ++y) {
        auto* line = reinterpret_cast<unsigned char*>(&raw[y * (rowLength + 1)]);
        unsigned char* row = line + 1;
        if (!Unfilter(line[0], row, previous, rowLength, header.Channels))
            return false;
        for (uint32_t x = 0; x < header.Width; ++x) {
            const unsigned char* pixel = row + size_t{x} * header.Channels;
            const unsigned alpha = header.Channels == 4 ? pixel[3] : 255;
            image->Pixels[size_t{y} * header.Width + x] = (alpha << 24) | (Premultiplied(pixel[0], alpha) << 16) |
                                                          (Premultiplied(pixel[1], alpha) << 8) |
                                                          Premultiplied(pixel[2], alpha);
        }
        // The row was undone in place within raw, so it can serve as the row above for the next
        // one.
        previous = row;
    }
    return true;
}
