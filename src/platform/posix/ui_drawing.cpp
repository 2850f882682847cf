// The headless drawing primitives: images keep their size, and nothing is drawn.
#include <cstring>

#include "platform/ui/ui_backend.h"

void BackendDrawingInit() {}

void BackendDrawingExit() {}

// Keeps the image's size from the PNG header; nothing is drawn headless.
std::unique_ptr<CUiImage> BackendLoadPng(const void* bytes, int size)
{
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto* data = static_cast<const unsigned char*>(bytes);
    if (size < 24 || std::memcmp(data, signature, 8) != 0)
        return nullptr;
    auto image = std::make_unique<CUiImage>();
    image->Width = (data[16] << 24) | (data[17] << 16) | (data[18] << 8) | data[19];
    image->Height = (data[20] << 24) | (data[21] << 16) | (data[22] << 8) | data[23];
    return image;
}

void BackendFillRect(CUiDraw&, const XRect&, uint32_t) {}

void BackendDrawText(CUiDraw&, const XRect&, const std::wstring&, uint32_t, bool) {}

// Without fonts, a text is measured as a face of the Windows backend's size would set it: Chinese and other wide
// characters an em wide, the rest half an em, and a line a third higher than the em.
void BackendMeasureText(const std::wstring& text, int dpi, int* width, int* height)
{
    const int em = ScaleForDpi(13, dpi);
    int halves = 0;
    for (wchar_t c : text)
        halves += c >= 0x2E80 ? 2 : 1;
    *width = (halves * em + 1) / 2;
    *height = (em * 4 + 2) / 3;
}

void BackendDrawImage(CUiDraw&, const XRect&, const CUiImage&) {}
