// The Win32 UI backend: a borderless top-level window with its own caption row, one native child window per
// element with an id (so that screen readers and automation find every control by its id), and the message
// loop. The program's manifest makes it aware of each display's DPI: the window is laid out for the display it
// is on, and again when it moves to another. Drawing and images are in ui_drawing.cpp.
#include <windows.h>

#include "platform/ui/ui_backend.h"

namespace {

const wchar_t* const WindowClassName = L"UpdaterWindow";
const wchar_t* const ElementClassName = L"UpdaterElement";
const int ProgramIconId = 106;

bool LoopRunning = false; // a quit message is posted only to a running loop, never left for a later one

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

// The DPI of the display a window is on. GetDpiForWindow came with Windows 10 1607, GetDpiForMonitor (shcore)
// with Windows 8.1, where the manifest already makes the program aware of each monitor's scale; both are looked
// up at run time, so that the program still starts on Windows 7. There the system's DPI is the window's.
int WindowDpi(HWND hwnd)
{
    using CGetDpiForWindow = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = reinterpret_cast<CGetDpiForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow) {
        const UINT dpi = getDpiForWindow(hwnd);
        if (dpi > 0)
            return static_cast<int>(dpi);
    } else {
        // MDT_EFFECTIVE_DPI is 0. shcore, from the system folder only, stays loaded: asked again on every move.
        using CGetDpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
        static const HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        static const auto getDpiForMonitor = reinterpret_cast<CGetDpiForMonitor>(
            reinterpret_cast<void*>(shcore ? GetProcAddress(shcore, "GetDpiForMonitor") : nullptr));
        UINT x = 0, y = 0;
        if (getDpiForMonitor &&
            SUCCEEDED(getDpiForMonitor(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), 0, &x, &y)) && x > 0)
            return static_cast<int>(x);
    }
    struct CWindowDc {
        HWND Window;
        HDC Dc;
        ~CWindowDc() { ReleaseDC(Window, Dc); }
    } dc = {hwnd, GetDC(hwnd)};
    const int dpi = dc.Dc ? GetDeviceCaps(dc.Dc, LOGPIXELSX) : 0;
    return dpi > 0 ? dpi : BaseDpi;
}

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

// Paints an element's tree over its background into the native window, through an off-screen copy.
void PaintBuffered(HWND hwnd, CUiElement& element, int width, int height, uint32_t background)
{
    CBufferedPaint paint(hwnd);
    CUiDraw draw;
    draw.Native = paint.Dc();
    draw.Dpi = element.Window->Dpi;
    BackendFillRect(draw, XRect{0, 0, width, height}, background);
    PaintElement(element, draw);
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
    case WM_PAINT:
        PaintBuffered(hwnd, *element, element->RectWidth(), element->RectHeight(), BackgroundOf(*element));
        return 0;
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

// The window went to a display of another scale (or that display's scale changed): laid out for the new DPI, it
// takes the place Windows suggests, which keeps it under the mouse while it is dragged across, and the layout's
// own size: Windows scales the present size, which at a custom scale may differ by a pixel from the layout's,
// leaving a row unpainted or the border clipped.
void MoveToDpi(HWND hwnd, CUiWindow& window, int dpi, const RECT& suggested)
{
    ApplyWindowDpi(window, dpi);
    SetWindowPos(hwnd, nullptr, suggested.left, suggested.top, window.DeviceWidth(), window.DeviceHeight(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    RedrawNow(window);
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
    case WM_PAINT:
        PaintBuffered(hwnd, *window->Root, window->DeviceWidth(), window->DeviceHeight(), window->BkColor);
        return 0;
    case WM_DPICHANGED:
        MoveToDpi(hwnd, *window, LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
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

} // namespace

bool BackendInit()
{
    RegisterClasses();
    BackendDrawingInit();
    return true;
}

void BackendExit()
{
    BackendDrawingExit();
}

// Where the window goes: the layout's place, or the middle of the work area at the window's present size.
POINT WindowPlace(const CUiWindow& window)
{
    POINT place = {window.X, window.Y};
    RECT work;
    if (window.CenterOnScreen && SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        place.x = work.left + (work.right - work.left - window.DeviceWidth()) / 2;
        place.y = work.top + (work.bottom - work.top - window.DeviceHeight()) / 2;
    }
    return place;
}

void BackendCreateWindow(CUiWindow& window)
{
    // Made at the layout's size first: only the window itself knows the DPI of the display it lands on.
    const POINT place = WindowPlace(window);
    HWND hwnd = CreateWindowExW(WS_EX_APPWINDOW, WindowClassName, window.Title.c_str(),
                                WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX, place.x, place.y,
                                window.DeviceWidth(), window.DeviceHeight(), nullptr, nullptr,
                                GetModuleHandleW(nullptr), &window);
    window.Native = hwnd;
    if (!hwnd)
        return;
    const int dpi = WindowDpi(hwnd);
    if (dpi != window.Dpi) {
        window.Dpi = dpi;
        LayoutWindow(window);
        const POINT scaledPlace = WindowPlace(window);
        SetWindowPos(hwnd, nullptr, scaledPlace.x, scaledPlace.y, window.DeviceWidth(), window.DeviceHeight(),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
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
