// The headless drawing primitives: images keep their pixels, and nothing is drawn.
#include "platform/ui/ui_backend.h"

void BackendDrawingInit() {}

void BackendDrawingExit() {}

// Headless, an image keeps only its pixels.
void BackendAdoptImage(CUiImage&) {}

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
