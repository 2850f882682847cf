// The area filter behind ResizePremultiplied, one axis at a time.
#include "platform/ui/ui_image_scale.h"

#include <algorithm>
#include <array>

namespace {

// How much of each source pixel one target pixel covers, as a share of the target pixel.
struct CFootprint {
    int First = 0;
    std::vector<float> Weights;
};

std::vector<CFootprint> Footprints(int from, int to)
{
    std::vector<CFootprint> footprints(static_cast<size_t>(to));
    const double step = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        const double start = i * step, end = std::min((i + 1) * step, static_cast<double>(from));
        CFootprint& footprint = footprints[static_cast<size_t>(i)];
        footprint.First = static_cast<int>(start);
        for (int s = footprint.First; s < end; ++s) {
            const double covered = std::min(end, s + 1.0) - std::max(start, static_cast<double>(s));
            footprint.Weights.push_back(static_cast<float>(covered / (end - start)));
        }
    }
    return footprints;
}

using CChannels = std::array<float, 4>;

void Add(CChannels& sum, uint32_t pixel, float weight)
{
    for (int c = 0; c < 4; ++c)
        sum[static_cast<size_t>(c)] += weight * static_cast<float>((pixel >> (8 * c)) & 0xFF);
}

uint32_t Pack(const CChannels& sum)
{
    uint32_t pixel = 0;
    for (int c = 0; c < 4; ++c) {
        const float value = std::min(255.0f, std::max(0.0f, sum[static_cast<size_t>(c)] + 0.5f));
        pixel |= static_cast<uint32_t>(value) << (8 * c);
    }
    return pixel;
}

// Resizes along rows (columns when transposed), reading source pixel (i, line) at index i * along + line * across.
std::vector<uint32_t> ResizeAxis(const std::vector<uint32_t>& pixels, int lines, int from, int to, int along,
                                 int across, int outAlong, int outAcross)
{
    const std::vector<CFootprint> footprints = Footprints(from, to);
    std::vector<uint32_t> out(static_cast<size_t>(lines) * static_cast<size_t>(to));
    for (int line = 0; line < lines; ++line)
        for (int i = 0; i < to; ++i) {
            const CFootprint& footprint = footprints[static_cast<size_t>(i)];
            CChannels sum = {0, 0, 0, 0};
            for (size_t k = 0; k < footprint.Weights.size(); ++k) {
                const int s = footprint.First + static_cast<int>(k);
                Add(sum, pixels[static_cast<size_t>(s * along + line * across)], footprint.Weights[k]);
            }
            out[static_cast<size_t>(i * outAlong + line * outAcross)] = Pack(sum);
        }
    return out;
}

} // namespace

std::vector<uint32_t> ResizePremultiplied(const std::vector<uint32_t>& pixels, int width, int height, int newWidth,
                                          int newHeight)
{
    if (width <= 0 || height <= 0 || newWidth <= 0 || newHeight <= 0 ||
        pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height))
        return {};
    // Rows first (height lines of width pixels), then columns of the result (newWidth lines of height pixels).
    const std::vector<uint32_t> rows = ResizeAxis(pixels, height, width, newWidth, 1, width, 1, newWidth);
    return ResizeAxis(rows, newWidth, height, newHeight, newWidth, 1, newWidth, 1);
}
