// The Win32 drawing primitives: GDI filling and text in a face with Chinese glyphs, made for each display's DPI,
// and the images' premultiplied pixels as bitmaps, resized for the display, for alpha blending.
#include <windows.h>

#include <map>

#include "platform/ui/ui_backend.h"
#include "platform/ui/ui_image_scale.h"

namespace {

// The text's size at 96 DPI, in pixels of the em square: 9.75 points.
const int TextPixelsAt96Dpi = 13;

struct CGdiObjectDeleter {
    void operator()(void* object) const { DeleteObject(static_cast<HGDIOBJ>(object)); }
};
using CFontOwner = std::unique_ptr<HFONT__, CGdiObjectDeleter>;
using CBitmapOwner = std::unique_ptr<HBITMAP__, CGdiObjectDeleter>;

const wchar_t* TextFace = nullptr;     // chosen once: the first installed face with Chinese glyphs
std::map<int, CFontOwner> TextFonts;   // by DPI: a window moved to another display gets a font made for it

// An image's bitmaps, one for each size it has been drawn at; kept in CUiImage::Native.
struct CImageBitmaps {
    std::map<std::pair<int, int>, CBitmapOwner> BySize;
};

// Owns a GDI object and puts back what it replaced in a device context.
class CSelected {
public:
    CSelected(HDC dc, HGDIOBJ object) : Dc(dc), Previous(SelectObject(dc, object)) {}
    ~CSelected() { SelectObject(Dc, Previous); }
    CSelected(const CSelected&) = delete;
    CSelected& operator=(const CSelected&) = delete;

private:
    HDC Dc;
    HGDIOBJ Previous;
};

// The screen's device context, for font queries and measurements, released when it goes out of scope.
class CScreenDc {
public:
    CScreenDc() : Dc(GetDC(nullptr)) {}
    ~CScreenDc() { ReleaseDC(nullptr, Dc); }
    CScreenDc(const CScreenDc&) = delete;
    CScreenDc& operator=(const CScreenDc&) = delete;
    HDC Get() const { return Dc; }

private:
    HDC Dc;
};

COLORREF ToColorRef(uint32_t color)
{
    return static_cast<COLORREF>(color & 0x00FFFFFFu);
}

int CALLBACK NoteFontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found)
{
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool FontFamilyExists(const wchar_t* face)
{
    LOGFONTW wanted = {};
    wanted.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
    CScreenDc screen;
    bool found = false;
    EnumFontFamiliesExW(screen.Get(), &wanted, NoteFontFound, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

// The first installed face that has Chinese glyphs; Windows has the first two, Wine the others. Without one the
// system's dialog face stands in.
const wchar_t* ChooseTextFace()
{
    static const wchar_t* const faces[] = {L"Microsoft YaHei", L"SimSun", L"WenQuanYi Micro Hei",
                                           L"Noto Sans CJK SC"};
    for (const wchar_t* face : faces)
        if (FontFamilyExists(face))
            return face;
    return L"MS Shell Dlg 2";
}

// The text font for a DPI: the same point size, so as many device pixels as the display has more.
HFONT TextFont(int dpi)
{
    CFontOwner& font = TextFonts[dpi];
    if (!font)
        font.reset(CreateFontW(-ScaleForDpi(TextPixelsAt96Dpi, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                               DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                               DEFAULT_PITCH, TextFace));
    return font.get();
}

HBITMAP CreatePremultipliedBitmap(const std::vector<uint32_t>& pixels, int width, int height)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && bits)
        CopyMemory(bits, pixels.data(), pixels.size() * sizeof(uint32_t));
    return bitmap;
}

// The image resized to a size with the area filter, made once per size.
HBITMAP BitmapOfSize(const CUiImage& image, int width, int height)
{
    auto* bitmaps = static_cast<CImageBitmaps*>(image.Native.get());
    if (!bitmaps)
        return nullptr;
    CBitmapOwner& bitmap = bitmaps->BySize[{width, height}];
    if (!bitmap) {
        const std::vector<uint32_t> pixels =
            width == image.Width && height == image.Height
                ? image.Pixels
                : ResizePremultiplied(image.Pixels, image.Width, image.Height, width, height);
        if (!pixels.empty())
            bitmap.reset(CreatePremultipliedBitmap(pixels, width, height));
    }
    return bitmap.get();
}

} // namespace

void BackendDrawingInit()
{
    TextFace = ChooseTextFace();
}

void BackendDrawingExit()
{
    TextFonts.clear();
}

void BackendAdoptImage(CUiImage& image)
{
    image.Native = std::make_shared<CImageBitmaps>();
}

void BackendFillRect(CUiDraw& draw, const XRect& rect, uint32_t color)
{
    RECT area = {rect.left + draw.OriginX, rect.top + draw.OriginY, rect.right + draw.OriginX,
                 rect.bottom + draw.OriginY};
    HDC dc = static_cast<HDC>(draw.Native);
    SetDCBrushColor(dc, ToColorRef(color));
    FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void BackendDrawText(CUiDraw& draw, const XRect& rect, const std::wstring& text, uint32_t color, bool centered)
{
    HDC dc = static_cast<HDC>(draw.Native);
    CSelected font(dc, TextFont(draw.Dpi));
    TEXTMETRICW metrics;
    GetTextMetricsW(dc, &metrics);
    RECT area = {rect.left + draw.OriginX, rect.top + draw.OriginY, rect.right + draw.OriginX,
                 rect.bottom + draw.OriginY};
    RECT visible, clip;
    GetClipBox(dc, &clip);
    if (!IntersectRect(&visible, &area, &clip) || visible.bottom - visible.top < metrics.tmHeight)
        return; // a line cut in half reads worse than none
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ToColorRef(color));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | (centered ? DT_CENTER : DT_LEFT));
}

void BackendMeasureText(const std::wstring& text, int dpi, int* width, int* height)
{
    CScreenDc screen;
    CSelected font(screen.Get(), TextFont(dpi));
    TEXTMETRICW metrics;
    GetTextMetricsW(screen.Get(), &metrics);
    SIZE size = {0, 0};
    GetTextExtentPoint32W(screen.Get(), text.c_str(), static_cast<int>(text.size()), &size);
    if (metrics.tmHeight > size.cy)
        size.cy = metrics.tmHeight;
    *width = size.cx;
    *height = size.cy;
}

void BackendDrawImage(CUiDraw& draw, const XRect& rect, const CUiImage& image)
{
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HBITMAP bitmap = width > 0 && height > 0 ? BitmapOfSize(image, width, height) : nullptr;
    if (!bitmap)
        return;
    HDC dc = static_cast<HDC>(draw.Native);
    HDC source = CreateCompatibleDC(dc);
    {
        CSelected selected(source, bitmap);
        BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        GdiAlphaBlend(dc, draw.OriginX + rect.left, draw.OriginY + rect.top, width, height, source, 0, 0, width,
                      height, blend);
    }
    DeleteDC(source);
}
