// Fuzzes DecodePng, the reader of the window's images, on the input as it is and with each chunk's CRC made right
// (so that mutations reach the header, the zlib stream and the rows instead of ending at a CRC), and checks what
// drawing relies on: one pixel for each of width × height, each premultiplied (no colour above its alpha).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <zlib.h>

#include "platform/ui/ui_png.h"

namespace {

uint32_t BigEndian32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = at; i < at + 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

std::string WithChunkCrcs(std::string png)
{
    for (size_t at = 8; png.size() >= at + 12;) {
        const uint32_t length = BigEndian32(png, at);
        if (length > png.size() - at - 12)
            break;
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4);
        for (int i = 0; i < 4; ++i)
            png[at + 8 + length + static_cast<size_t>(i)] = static_cast<char>((crc >> (24 - 8 * i)) & 0xff);
        at += 12 + size_t{length};
    }
    return png;
}

void Decode(const std::string& png)
{
    CPngPixels image;
    if (!DecodePng(png.data(), png.size(), &image))
        return;
    if (image.Width <= 0 || image.Height <= 0 ||
        image.Pixels.size() != static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height))
        std::abort();
    for (const uint32_t pixel : image.Pixels) {
        const uint32_t alpha = pixel >> 24;
        if (((pixel >> 16) & 0xff) > alpha || ((pixel >> 8) & 0xff) > alpha || (pixel & 0xff) > alpha)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string png(reinterpret_cast<const char*>(data), size);
    Decode(png);
    Decode(WithChunkCrcs(png));
    return 0;
}
