// Driving the real update.exe from a test: starting it, finding its windows, reading and pressing controls.
#pragma once

#include <string>

#include <windows.h>

// A started process; ends it if it still runs and closes its handles when it goes out of scope.
class CProcess {
public:
    // options: the command line after the program's quoted path; flags: CreateProcess's (CREATE_SUSPENDED).
    CProcess(const std::string& program, const std::string& workingDirectory, const std::string& options = "",
             DWORD flags = 0);
    ~CProcess();
    CProcess(const CProcess&) = delete;
    CProcess& operator=(const CProcess&) = delete;
    bool Started() const { return Info.hProcess != nullptr; }
    DWORD Id() const { return Info.dwProcessId; }
    bool Running() const;
    // Waits for the end; false when it is still running after the time given. Kills it then.
    bool WaitForExit(DWORD milliseconds, DWORD* exitCode);
    // Waits for the end by itself; false when it still runs after the time given, and it runs on.
    bool Ended(DWORD milliseconds, DWORD* exitCode) const;
    // Ends it at once, as a crash or the task manager would.
    void Kill();

private:
    PROCESS_INFORMATION Info = {};
};

// Whether the process shows any visible top-level window now.
bool ShowsAWindow(DWORD processId);
// The first visible top-level window of the process with that class and title, waited for.
HWND WaitForWindow(DWORD processId, const wchar_t* className, const wchar_t* title, DWORD milliseconds);
// The text of the child window with that control id.
std::wstring ChildText(HWND window, int id);
// Where the child window with that control id lies in its parent's client area.
RECT ChildRect(HWND window, int id);
bool ChildVisible(HWND window, int id);
// Polls until the child's text is the one wanted; false on time-out.
bool WaitForChildText(HWND window, int id, const std::wstring& text, DWORD milliseconds);
// The colour the screen shows at a point, whichever window is there.
COLORREF ScreenPixel(POINT point);
// Saves what the window shows on screen as a PNG file.
bool SaveScreenshot(HWND window, const std::string& path);
// Moves the mouse to a point on the screen and clicks the left button there, as a person would.
void ClickAt(POINT point);

// The display's scale as Wine keeps it (HKCU\Control Panel\Desktop, LogPixels): programs started while the
// object lives take it; the value before is put back afterwards.
class CDisplayScale {
public:
    explicit CDisplayScale(DWORD dpi);
    ~CDisplayScale();
    CDisplayScale(const CDisplayScale&) = delete;
    CDisplayScale& operator=(const CDisplayScale&) = delete;

private:
    DWORD Previous = 0;
    bool HadValue = false;
};

// A plain window of the test's own in the foreground, as another program the player turned to would be.
class CForegroundStandIn {
public:
    CForegroundStandIn();
    ~CForegroundStandIn();
    CForegroundStandIn(const CForegroundStandIn&) = delete;
    CForegroundStandIn& operator=(const CForegroundStandIn&) = delete;
    HWND Window() const { return Handle; }

private:
    HWND Handle;
};

// The WebView2 runtime's registration for this user, set for a test and removed afterwards.
class CRuntimeRegistration {
public:
    CRuntimeRegistration();
    ~CRuntimeRegistration();
    CRuntimeRegistration(const CRuntimeRegistration&) = delete;
    CRuntimeRegistration& operator=(const CRuntimeRegistration&) = delete;
};
