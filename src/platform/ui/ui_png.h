// The window's images from PNG bytes, decoded with zlib: no imaging component (COM and WIC cost the start-up more
// than the window's own creation under Wine) for three small images of our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct CPngPixels {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels; // premultiplied BGRA (0xAARRGGBB), top row first
};

// The largest side decoded: the window's images are a few dozen pixels; anything past this is not one of them.
const int PngLargestSide = 4096;

// Decodes an 8-bit truecolour PNG, with or without alpha, not interlaced: what image tools write for such
// images. False for anything else, a damaged file, or a side past PngLargestSide.
bool DecodePng(const void* bytes, size_t size, CPngPixels* image);
