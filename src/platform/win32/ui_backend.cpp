// The Win32 UI backend: a borderless top-level window with its own caption row, one native child window per
// element with an id (so that screen readers and automation find every control by its id), GDI drawing and
// PNG decoding by WIC.
#include <windows.h>
#include <wincodec.h>

#include "platform/ui/ui_backend.h"

namespace {

const wchar_t* const WindowClassName = L"UpdaterWindow";
const wchar_t* const ElementClassName = L"UpdaterElement";
const int ProgramIconId = 106;

HFONT TextFont = nullptr;
bool LoopRunning = false; // a quit message is posted only to a running loop, never left for a later one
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

// An off-screen copy of a window's client area, shown in one piece when it goes out of scope.
class CBufferedPaint {
public:
    explicit CBufferedPaint(HWND window) : Window(window)
    {
        Target = BeginPaint(Window, &Paint);
        GetClientRect(Window, &Client);
        Memory = CreateCompatibleDC(Target);
        Bitmap = CreateCompatibleBitmap(Target, Client.right, Client.bottom);
        Previous = SelectObject(Memory, Bitmap);
    }
    ~CBufferedPaint()
    {
        BitBlt(Target, 0, 0, Client.right, Client.bottom, Memory, 0, 0, SRCCOPY);
        SelectObject(Memory, Previous);
        DeleteObject(Bitmap);
        DeleteDC(Memory);
        EndPaint(Window, &Paint);
    }
    CBufferedPaint(const CBufferedPaint&) = delete;
    CBufferedPaint& operator=(const CBufferedPaint&) = delete;
    HDC Dc() const { return Memory; }

private:
    HWND Window;
    PAINTSTRUCT Paint{};
    RECT Client{};
    HDC Target = nullptr;
    HDC Memory = nullptr;
    HBITMAP Bitmap = nullptr;
    HGDIOBJ Previous = nullptr;
};

COLORREF ToColorRef(uint32_t color)
{
    return static_cast<COLORREF>(color & 0x00FFFFFFu);
}

// The object a native window belongs to: handed over at creation, kept in the window's user data.
template <class T>
T* Owner(HWND hwnd, UINT message, LPARAM lParam)
{
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    return reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// The colour an element stands on: its own background, or that of the nearest ancestor that has one.
uint32_t BackgroundOf(const CUiElement& element)
{
    for (const CUiElement* e = &element; e; e = e->Parent)
        if (e->HasBkColor && !e->BkTransparent)
            return e->BkColor;
    return element.Window->BkColor;
}

void FillSolid(HDC dc, const RECT& rect, uint32_t color)
{
    SetDCBrushColor(dc, ToColorRef(color));
    FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void SetButtonState(CUiElement& element, int state)
{
    if (element.State == state)
        return;
    element.State = state;
    InvalidateRect(static_cast<HWND>(element.Native), nullptr, FALSE);
}

bool IsButton(const CUiElement& element)
{
    return element.Kind == XKind::Button;
}

LRESULT ElementMouse(HWND hwnd, CUiElement& element, UINT message, LPARAM lParam)
{
    switch (message) {
    case WM_MOUSEMOVE:
        if (GetCapture() != hwnd) {
            TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, hwnd, 0};
            TrackMouseEvent(&track);
            SetButtonState(element, XSTATE_HOVER);
        }
        return 0;
    case WM_MOUSELEAVE:
        SetButtonState(element, XSTATE_NORMAL);
        return 0;
    case WM_LBUTTONDOWN:
        SetCapture(hwnd);
        SetButtonState(element, XSTATE_PRESSED);
        return 0;
    case WM_LBUTTONUP: {
        if (GetCapture() != hwnd)
            return 0;
        ReleaseCapture();
        RECT client;
        GetClientRect(hwnd, &client);
        POINT at = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        bool inside = PtInRect(&client, at) != FALSE;
        SetButtonState(element, inside ? XSTATE_HOVER : XSTATE_NORMAL);
        if (inside)
            ClickElement(element);
        return 0;
    }
    default:
        return 0;
    }
}

LRESULT CALLBACK ElementProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CUiElement* element = Owner<CUiElement>(hwnd, message, lParam);
    if (!element)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_NCHITTEST:
        // Texts, the bar and plain elements let the mouse through, so the window is dragged by them.
        return IsButton(*element) && !element->MouseThrough ? HTCLIENT : HTTRANSPARENT;
    case WM_SETCURSOR:
        if (!element->HandCursor)
            break;
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32649))); // IDC_HAND
        return TRUE;
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        return IsButton(*element) ? ElementMouse(hwnd, *element, message, lParam) : 0;
    case BM_CLICK:
        if (IsButton(*element) && element->ShownOnScreen())
            ClickElement(*element);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        CBufferedPaint paint(hwnd);
        FillSolid(paint.Dc(), RECT{0, 0, element->RectWidth(), element->RectHeight()}, BackgroundOf(*element));
        CUiDraw draw;
        draw.Native = paint.Dc();
        PaintElement(*element, draw);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A download sends the window its figures once per chunk, and painting waits until no sent message is pending:
// repainted at every pause, the window costs the download most of its speed, and the pauses go to the window's
// own paint while the child windows that show the figures starve. So the whole window is repainted at once,
// children included, at most every 100 ms; a redraw asked for sooner waits for a timer.
const DWORD RedrawIntervalMs = 100;
const UINT_PTR RedrawTimerId = 1;

void RedrawNow(CUiWindow& window)
{
    auto* hwnd = static_cast<HWND>(window.Native);
    if (window.RedrawPending)
        KillTimer(hwnd, RedrawTimerId);
    window.RedrawPending = false;
    window.LastRedrawTick = GetTickCount();
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CUiWindow* window = Owner<CUiWindow>(hwnd, message, lParam);
    if (!window)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    bool handled = DispatchWindowMessage(*window, message, wParam, lParam);
    switch (message) {
    case WM_NCHITTEST:
        return window->DragByBody ? HTCAPTION : HTCLIENT;
    case WM_NCLBUTTONDBLCLK:
        return window->Maximizable ? DefWindowProcW(hwnd, message, wParam, lParam) : 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_MAXIMIZE && !window->Maximizable)
            return 0;
        break;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        CBufferedPaint paint(hwnd);
        FillSolid(paint.Dc(), RECT{0, 0, window->Width, window->Height}, window->BkColor);
        CUiDraw draw;
        draw.Native = paint.Dc();
        PaintElement(*window->Root, draw);
        return 0;
    }
    case WM_TIMER:
        if (wParam == RedrawTimerId && window->RedrawPending)
            RedrawNow(*window);
        return 0;
    case WM_NCDESTROY:
        WindowDestroyed(*window);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        if (LiveWindowCount() == 0 && LoopRunning)
            PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    if (handled)
        return 0;
    return DefWindowProcW(hwnd, message, wParam, lParam);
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

void RegisterClasses()
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DROPSHADOW;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(ProgramIconId));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    windowClass.lpszClassName = WindowClassName;
    RegisterClassExW(&windowClass);

    WNDCLASSEXW elementClass = windowClass;
    elementClass.style = 0;
    elementClass.lpfnWndProc = ElementProc;
    elementClass.hIcon = nullptr;
    elementClass.lpszClassName = ElementClassName;
    RegisterClassExW(&elementClass);
}

void CreateChildWindows(CUiWindow& window, HWND parent)
{
    for (auto& entry : window.ById) {
        CUiElement& element = *entry.second;
        DWORD style = WS_CHILD | WS_CLIPSIBLINGS | (element.ShownOnScreen() ? WS_VISIBLE : 0);
        element.Native = CreateWindowExW(0, ElementClassName, element.Text.c_str(), style, element.Rect.left,
                                         element.Rect.top, element.RectWidth(), element.RectHeight(), parent,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(element.Id)),
                                         GetModuleHandleW(nullptr), &element);
        element.NativeText = element.Text;
        element.NativeRect = element.Rect;
        element.NativeVisible = element.ShownOnScreen();
    }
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

bool BackendInit()
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                     reinterpret_cast<void**>(&ImagingFactory));
    RegisterClasses();
    TextFont = CreateTextFont();
    return true;
}

void BackendExit()
{
    DeleteObject(TextFont);
    TextFont = nullptr;
    if (ImagingFactory)
        ImagingFactory->Release();
    ImagingFactory = nullptr;
    CoUninitialize();
}

void BackendCreateWindow(CUiWindow& window)
{
    int x = window.X, y = window.Y;
    RECT work;
    if (window.CenterOnScreen && SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        x = work.left + (work.right - work.left - window.Width) / 2;
        y = work.top + (work.bottom - work.top - window.Height) / 2;
    }
    HWND hwnd = CreateWindowExW(WS_EX_APPWINDOW, WindowClassName, window.Title.c_str(),
                                WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX, x, y, window.Width,
                                window.Height, nullptr, nullptr, GetModuleHandleW(nullptr), &window);
    window.Native = hwnd;
    if (hwnd)
        CreateChildWindows(window, hwnd);
}

void BackendShowWindow(CUiWindow& window, int showCommand)
{
    ShowWindow(static_cast<HWND>(window.Native), showCommand);
    UpdateWindow(static_cast<HWND>(window.Native));
}

void BackendDestroyWindow(CUiWindow& window)
{
    DestroyWindow(static_cast<HWND>(window.Native));
}

void BackendRedraw(CUiWindow& window)
{
    if (GetTickCount() - window.LastRedrawTick >= RedrawIntervalMs)
        return RedrawNow(window);
    if (!window.RedrawPending)
        window.RedrawPending = SetTimer(static_cast<HWND>(window.Native), RedrawTimerId, RedrawIntervalMs, nullptr);
}

void BackendRedrawElement(CUiElement& element)
{
    if (element.Native) {
        InvalidateRect(static_cast<HWND>(element.Native), nullptr, FALSE);
        return;
    }
    RECT area = {element.Rect.left, element.Rect.top, element.Rect.right, element.Rect.bottom};
    InvalidateRect(static_cast<HWND>(element.Window->Native), &area, FALSE);
}

void BackendSyncElement(CUiElement& element)
{
    auto* hwnd = static_cast<HWND>(element.Native);
    if (!hwnd)
        return BackendRedrawElement(element);
    if (element.Text != element.NativeText) {
        SetWindowTextW(hwnd, element.Text.c_str());
        element.NativeText = element.Text;
    }
    const bool visible = element.ShownOnScreen();
    const XRect& r = element.Rect;
    const XRect& n = element.NativeRect;
    if (visible == element.NativeVisible && r.left == n.left && r.top == n.top && r.right == n.right &&
        r.bottom == n.bottom)
        return;
    SetWindowPos(hwnd, nullptr, r.left, r.top, element.RectWidth(), element.RectHeight(),
                 SWP_NOZORDER | SWP_NOACTIVATE | (visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    element.NativeRect = r;
    element.NativeVisible = visible;
}

void BackendRunLoop()
{
    MSG message;
    LoopRunning = true;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    LoopRunning = false;
}

// Lets messages that other threads are waiting on reach their (possibly destroyed) windows.
void BackendProcessPendingMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT)
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

intptr_t BackendSendMessage(HNATIVEWND window, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    return SendMessageW(static_cast<HWND>(window), message, wParam, lParam);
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
    FillSolid(static_cast<HDC>(draw.Native), area, color);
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
