// Resizing premultiplied images for the display's scale with an area filter: every target pixel is the
// average of the source area it covers, so that a 2× image shrinks to 1× without the jagged edges that
// nearest-neighbour scaling (all that some systems' codecs offer) leaves.
#pragma once

#include <cstdint>
#include <vector>

// Pixels in premultiplied BGRA, top row first; an empty result for an empty size on either side.
std::vector<uint32_t> ResizePremultiplied(const std::vector<uint32_t>& pixels, int width, int height, int newWidth,
                                          int newHeight);
