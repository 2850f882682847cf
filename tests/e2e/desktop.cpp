// Test-side Win32 automation: processes, window search, control texts, screenshots through WIC.
#include "e2e/desktop.h"

#include <utility>
#include <vector>

#include <wincodec.h>

namespace {

// CRuntimeRegistration writes and deletes its value at this path under HKEY_CURRENT_USER, so both
// ends must keep using the same key.
const wchar_t* const RuntimeKey = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const wchar_t* const DesktopKey = L"Control Panel\\Desktop";

// EnumWindows hands its callback a single LPARAM, so this carries the criteria in and the result
// out; Found stays null when nothing matches.
struct CSearch {
    DWORD ProcessId;
    const wchar_t* ClassName;
    const wchar_t* Title;
    HWND Found;
};

BOOL CALLBACK Visit(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<CSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t className[64] = {}, title[128] = {};
    GetClassNameW(window, className, 64);
    GetWindowTextW(window, title, 128);
    // The match is exact, and a hidden window is passed over, so WaitForWindow keeps polling until
    // the window is shown.
    if (owner == search->ProcessId && IsWindowVisible(window) && wcscmp(className, search->ClassName) == 0 &&
        wcscmp(title, search->Title) == 0) {
        search->Found = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

CProcess::CProcess(const std::string& program, const std::string& workingDirectory, const std::string& options,
                   DWORD flags)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::string commandLine = "\"" + program + "\"" + (options.empty() ? "" : " " + options);
    if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, flags, nullptr,
                        workingDirectory.c_str(), &startup, &Info))
        Info = {};
}

bool CProcess::Running() const
{
    // A zero time-out only polls: WAIT_TIMEOUT means the process handle is not signalled yet, so
    // the process still runs.
    return Info.hProcess && WaitForSingleObject(Info.hProcess, 0) == WAIT_TIMEOUT;
}

// exitCode is written only when the result is true. The handle stays open, so a caller may ask
// again after a false.
bool CProcess::Ended(DWORD milliseconds, DWORD* exitCode) const
{
    if (!Info.hProcess || WaitForSingleObject(Info.hProcess, milliseconds) != WAIT_OBJECT_0)
        return false;
    GetExitCodeProcess(Info.hProcess, exitCode);
    return true;
}

void CProcess::Kill()
{
    if (!Running())
        return;
    TerminateProcess(Info.hProcess, 9);
    // TerminateProcess returns before the process is gone, so wait up to five seconds for the
    // actual end.
    WaitForSingleObject(Info.hProcess, 5000);
}

namespace {

// The pair holds the process id sought and the answer; returning false once the answer is true
// stops the enumeration.
BOOL CALLBACK NoteVisibleWindow(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<std::pair<DWORD, bool>*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->first && IsWindowVisible(window))
        search->second = true;
    return !search->second;
}

} // namespace

bool ShowsAWindow(DWORD processId)
{
    std::pair<DWORD, bool> search(processId, false);
    EnumWindows(NoteVisibleWindow, reinterpret_cast<LPARAM>(&search));
    return search.second;
}

CProcess::~CProcess()
{
    if (Info.hProcess) {
        // A test that failed half-way must not leave the program running: it would hold ctest's output open.
        if (WaitForSingleObject(Info.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(Info.hProcess, 1);
        CloseHandle(Info.hThread);
        CloseHandle(Info.hProcess);
    }
}

bool CProcess::WaitForExit(DWORD milliseconds, DWORD* exitCode)
{
    if (WaitForSingleObject(Info.hProcess, milliseconds) != WAIT_OBJECT_0) {
        // On time-out exitCode keeps the caller's value, as 99 goes only to the ended process:
        // demo_driver then returns its initial 1.
        TerminateProcess(Info.hProcess, 99);
        WaitForSingleObject(Info.hProcess, 5000);
        return false;
    }
    GetExitCodeProcess(Info.hProcess, exitCode);
    return true;
}

HWND WaitForWindow(DWORD processId, const wchar_t* className, const wchar_t* title, DWORD milliseconds)
{
    // Only the sleeps are counted, so 30000 means 600 searches and slightly more real time; 0
    // means no search and a null result.
    for (DWORD waited = 0; waited < milliseconds; waited += 50) {
        CSearch search = {processId, className, title, nullptr};
        EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
        if (search.Found)
            return search.Found;
        Sleep(50);
    }
    return nullptr;
}

std::wstring ChildText(HWND window, int id)
{
    // Text beyond 255 characters is cut, and a missing control yields an empty string because the
    // buffer starts zeroed.
    wchar_t text[256] = {};
    GetWindowTextW(GetDlgItem(window, id), text, 256);
    return text;
}

RECT ChildRect(HWND window, int id)
{
    RECT rect = {0, 0, 0, 0};
    HWND child = GetDlgItem(window, id);
    GetWindowRect(child, &rect);
    // GetWindowRect gives screen coordinates; the RECT is converted as two points, its corners.
    // With the client area's origin at (100, 100), a left edge of 110 becomes 10.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool ChildVisible(HWND window, int id)
{
    return IsWindowVisible(GetDlgItem(window, id)) != FALSE;
}

bool WaitForChildText(HWND window, int id, const std::wstring& text, DWORD milliseconds)
{
    // Looks every 20 ms for the exact text, so a text shown more briefly than that can be missed.
    for (DWORD waited = 0; waited < milliseconds; waited += 20) {
        if (ChildText(window, id) == text)
            return true;
        Sleep(20);
    }
    return false;
}

COLORREF ScreenPixel(POINT point)
{
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, point.x, point.y);
    ReleaseDC(nullptr, screen);
    return colour;
}

bool SaveScreenshot(HWND window, const std::string& path)
{
    RECT rect;
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    // The negative height makes the bitmap top-down, the row order WritePixels expects. At 32 bits
    // a pixel rows need no padding: a width of 800 gives a stride of 3200 bytes.
    info.bmiHeader = {sizeof info.bmiHeader, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    // The bitmap has to be out of the memory DC before DeleteObject can free it.
    SelectObject(memory, previous);

    bool saved = false;
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::wstring widePath(path.begin(), path.end());
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGR;
    // Each step needs the one before, and && stops at the first failure, leaving later pointers
    // null and saved false. The frame is committed before the encoder that contains it.
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(&factory))) &&
        SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromFilename(widePath.c_str(), GENERIC_WRITE)) &&
        SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
        SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
        SUCCEEDED(frame->SetSize(width, height)) && SUCCEEDED(frame->SetPixelFormat(&format)) &&
        SUCCEEDED(frame->WritePixels(height, width * 4, width * height * 4, static_cast<BYTE*>(bits))) &&
        SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit()))
        saved = true;
    // Releases in the reverse order of creation, skipping whatever a failed step never made.
    for (IUnknown* object : std::vector<IUnknown*>{frame, encoder, stream, factory})
        if (object)
            object->Release();
    // The pixel memory behind bits belongs to this bitmap, so it may go only after WritePixels has
    // read it.
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return saved;
}

void ClickAt(POINT point)
{
    // The button events carry no position of their own and land wherever the cursor is, so it must
    // be moved first.
    SetCursorPos(point.x, point.y);
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, inputs, sizeof(INPUT));
}

CDisplayScale::CDisplayScale(DWORD dpi)
{
    DWORD size = sizeof Previous;
    // HadValue tells a missing value from a stored one, so that the destructor knows whether to
    // write Previous back or delete LogPixels.
    HadValue = RegGetValueW(HKEY_CURRENT_USER, DesktopKey, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &Previous,
                            &size) == ERROR_SUCCESS;
    RegSetKeyValueW(HKEY_CURRENT_USER, DesktopKey, L"LogPixels", REG_DWORD, &dpi, sizeof dpi);
}

CDisplayScale::~CDisplayScale()
{
    if (HadValue)
        RegSetKeyValueW(HKEY_CURRENT_USER, DesktopKey, L"LogPixels", REG_DWORD, &Previous, sizeof Previous);
    else
        RegDeleteKeyValueW(HKEY_CURRENT_USER, DesktopKey, L"LogPixels");
}

// STATIC is a class the system registers itself, so the window needs no class or window procedure
// of the test's own.
CForegroundStandIn::CForegroundStandIn()
    : Handle(CreateWindowExW(0, L"STATIC", L"stand-in", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr))
{
    SetForegroundWindow(Handle);
}

CForegroundStandIn::~CForegroundStandIn()
{
    // Windows lets only the creating thread destroy a window, so the object must end on the thread
    // that made it.
    DestroyWindow(Handle);
}

CRuntimeRegistration::CRuntimeRegistration()
{
    // An array rather than a pointer, so that sizeof counts the bytes with the terminator, as
    // REG_SZ wants: 14 characters of 2 bytes, 28 in all.
    const wchar_t version[] = L"120.0.2210.91";
    RegSetKeyValueW(HKEY_CURRENT_USER, RuntimeKey, L"pv", REG_SZ, version, sizeof version);
}

CRuntimeRegistration::~CRuntimeRegistration()
{
    // Removes only the value; the key that RegSetKeyValueW creates when it is absent stays behind.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, RuntimeKey, L"pv");
}
