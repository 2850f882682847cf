// The Win32 drawing primitives: GDI filling and text in a face with Chinese glyphs, and PNG images decoded by
// WIC into premultiplied bitmaps for alpha blending.
#include <windows.h>
#include <wincodec.h>

#include "platform/ui/ui_backend.h"

namespace {

HFONT TextFont = nullptr;
IWICImagingFactory* ImagingFactory = nullptr;

// Owns one COM interface pointer.
template <class T>
class CComRef {
public:
    CComRef() = default;
    ~CComRef()
    {
        if (Pointer)
            Pointer->Release();
    }
    CComRef(const CComRef&) = delete;
    CComRef& operator=(const CComRef&) = delete;
    T* operator->() const { return Pointer; }
    T* Get() const { return Pointer; }
    T** Out() { return &Pointer; }

private:
    T* Pointer = nullptr;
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
    HDC screen = GetDC(nullptr);
    bool found = false;
    EnumFontFamiliesExW(screen, &wanted, NoteFontFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

// The first installed face that has Chinese glyphs; Windows has the first two, Wine the others.
HFONT CreateTextFont()
{
    const wchar_t* faces[] = {L"Microsoft YaHei", L"SimSun", L"WenQuanYi Micro Hei", L"Noto Sans CJK SC"};
    for (const wchar_t* face : faces)
        if (FontFamilyExists(face))
            return CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, face);
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

HBITMAP CreatePremultipliedBitmap(const CUiImage& image)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = image.Width;
    info.bmiHeader.biHeight = -image.Height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && bits)
        CopyMemory(bits, image.Pixels.data(), image.Pixels.size() * sizeof(uint32_t));
    return bitmap;
}

} // namespace

void BackendDrawingInit()
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                     reinterpret_cast<void**>(&ImagingFactory));
    TextFont = CreateTextFont();
}

void BackendDrawingExit()
{
    DeleteObject(TextFont);
    TextFont = nullptr;
    if (ImagingFactory)
        ImagingFactory->Release();
    ImagingFactory = nullptr;
    CoUninitialize();
}

std::unique_ptr<CUiImage> BackendLoadPng(const void* bytes, int size)
{
    if (!ImagingFactory)
        return nullptr;
    CComRef<IWICStream> stream;
    CComRef<IWICBitmapDecoder> decoder;
    CComRef<IWICBitmapFrameDecode> frame;
    CComRef<IWICBitmapSource> converted;
    UINT width = 0, height = 0;
    if (FAILED(ImagingFactory->CreateStream(stream.Out())) ||
        FAILED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(bytes)), static_cast<DWORD>(size))) ||
        FAILED(ImagingFactory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                       decoder.Out())) ||
        FAILED(decoder->GetFrame(0, frame.Out())) ||
        FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppPBGRA, frame.Get(), converted.Out())) ||
        FAILED(converted->GetSize(&width, &height)))
        return nullptr;
    auto image = std::make_unique<CUiImage>();
    image->Width = static_cast<int>(width);
    image->Height = static_cast<int>(height);
    image->Pixels.resize(static_cast<size_t>(width) * height);
    if (FAILED(converted->CopyPixels(nullptr, width * 4, static_cast<UINT>(image->Pixels.size() * 4),
                                     reinterpret_cast<BYTE*>(image->Pixels.data()))))
        return nullptr;
    image->Native = std::shared_ptr<void>(CreatePremultipliedBitmap(*image),
                                          [](void* bitmap) { DeleteObject(static_cast<HBITMAP>(bitmap)); });
    return image;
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
    CSelected font(dc, TextFont);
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

void BackendDrawImage(CUiDraw& draw, const XRect& rect, const CUiImage& image)
{
    if (!image.Native)
        return;
    HDC dc = static_cast<HDC>(draw.Native);
    HDC source = CreateCompatibleDC(dc);
    {
        CSelected bitmap(source, static_cast<HBITMAP>(image.Native.get()));
        int x = draw.OriginX + rect.left + (rect.right - rect.left - image.Width) / 2;
        int y = draw.OriginY + rect.top + (rect.bottom - rect.top - image.Height) / 2;
        BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        AlphaBlend(dc, x, y, image.Width, image.Height, source, 0, 0, image.Width, image.Height, blend);
    }
    DeleteDC(source);
}
