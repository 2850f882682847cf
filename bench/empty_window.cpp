// The yardstick of the start-up benchmark: an empty Win32 window and nothing else, linked as update.exe is.
#include <windows.h>

namespace {

LRESULT CALLBACK EmptyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Destroying the window does not end the message loop by itself: PostQuitMessage queues the
    // WM_QUIT that makes GetMessageW return 0, and without it the process would live on with no
    // window.
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = EmptyWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    windowClass.lpszClassName = L"EmptyWindow";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, L"EmptyWindow", L"empty", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, 480, 180,
                                  nullptr, nullptr, instance, nullptr);
    ShowWindow(window, show);
    MSG message;
    // GetMessageW returns 0 for WM_QUIT but -1 on an error, so a bare truth test would keep
    // dispatching after a failure.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
