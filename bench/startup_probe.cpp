// Start-up as a player sees it: from the start of a program to its first visible window, measured from outside
// over many starts. Usage: startup_probe <runs> <program> [window class]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct CSearch {
    DWORD ProcessId;
    const wchar_t* WindowClass;
    HWND Found;
};

BOOL CALLBACK FindShownWindow(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<CSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->ProcessId || !IsWindowVisible(window))
        return TRUE;
    wchar_t name[128] = L"";
    GetClassNameW(window, name, 128);
    if (search->WindowClass && std::wcscmp(name, search->WindowClass) != 0)
        return TRUE;
    search->Found = window;
    return FALSE;
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

// One start: the seconds until its window shows, or a negative number when none showed within 20 s.
double TimeOneStart(const std::wstring& program, const std::wstring& folder, const wchar_t* windowClass)
{
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    LARGE_INTEGER start, now;
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &process))
        return -1;
    CSearch search = {process.dwProcessId, windowClass, nullptr};
    double seconds = -1;
    for (;;) {
        EnumWindows(FindShownWindow, reinterpret_cast<LPARAM>(&search));
        QueryPerformanceCounter(&now);
        if (search.Found) {
            seconds = Seconds(start, now);
            Sleep(300); // lets the program log its start-up before it ends
            break;
        }
        if (Seconds(start, now) > 20 || WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0)
            break;
    }
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return seconds;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: startup_probe <runs> <program> [window class]\n");
        return 2;
    }
    const int runs = std::max(1, _wtoi(argv[1]));
    wchar_t full[MAX_PATH];
    GetFullPathNameW(argv[2], MAX_PATH, full, nullptr);
    std::wstring folder(full);
    folder.erase(folder.find_last_of(L"\\/"));
    const wchar_t* windowClass = argc > 3 ? argv[3] : nullptr;
    TimeOneStart(full, folder, windowClass); // the first start fills the caches; not counted
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double seconds = TimeOneStart(full, folder, windowClass);
        if (seconds < 0) {
            std::fprintf(stderr, "startup_probe: no window showed\n");
            return 1;
        }
        times.push_back(seconds);
    }
    std::sort(times.begin(), times.end());
    std::printf("%.3f %.3f %.3f\n", times[times.size() / 2], times.front(), times.back());
    return 0;
}
