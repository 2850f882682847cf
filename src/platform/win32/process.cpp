// Process creation and time on Windows.
#include "platform/process.h"

#include <memory>

#include <windows.h>
#include <shellapi.h>

#include "platform/text_encoding.h"
#include "platform/win32/kernel_handle.h"

namespace {

struct CLocalFree {
    void operator()(LPWSTR* memory) const { LocalFree(memory); }
};

} // namespace

bool StartClient()
{
    wchar_t commandLine[] = L"\"kq.exe\" --handle-update-request"; // writable: CreateProcessW may change it
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    const CKernelHandle thread(process.hThread), started(process.hProcess);
    return true;
}

namespace {

// The folder's update.exe with the options (words the updater itself makes, never quoted), in the folder; not
// waited for.
bool StartFolderUpdater(const std::string& folder, const std::wstring& options)
{
    const std::wstring wideFolder = AnsiToWide(folder);
    const std::wstring program = wideFolder + L"\\update.exe";
    // The program's path as the application name: the command line's first word is then never searched for.
    std::wstring commandLine = L"\"" + program + L"\" " + options;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, wideFolder.c_str(),
                        &startup, &process))
        return false;
    const CKernelHandle thread(process.hThread), started(process.hProcess);
    return true;
}

} // namespace

bool StartDownloadAhead(const std::string& folder, uint32_t clientProcessId, uint64_t maxRate)
{
    std::wstring options = L"--prefetch --client-pid " + std::to_wstring(clientProcessId);
    if (maxRate > 0)
        options += L" --max-rate " + std::to_wstring(maxRate);
    return StartFolderUpdater(folder, options);
}

bool StartRepair(const std::string& folder)
{
    return StartFolderUpdater(folder, L"--repair");
}

void PauseMilliseconds(unsigned milliseconds)
{
    Sleep(milliseconds);
}

uint32_t TickCountMs()
{
    return GetTickCount();
}

uint32_t CurrentProcessId()
{
    return GetCurrentProcessId();
}

uint32_t MillisecondsSinceProcessStart()
{
    FILETIME created, exited, kernel, user, now;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    // In 100-nanosecond units; a clock set back meanwhile reads as no time at all.
    const uint64_t from = ticks(created), to = ticks(now);
    return to > from ? static_cast<uint32_t>((to - from) / 10000u) : 0;
}

bool WaitForProcessExit(uint32_t processId, unsigned timeoutMilliseconds)
{
    HANDLE handle = OpenProcess(SYNCHRONIZE, FALSE, processId);
    // An id no process has gives ERROR_INVALID_PARAMETER; any other refusal means one is there.
    if (!handle)
        return GetLastError() == ERROR_INVALID_PARAMETER;
    const CKernelHandle process(handle);
    return WaitForSingleObject(process.get(), timeoutMilliseconds) == WAIT_OBJECT_0;
}

bool EnterBackgroundMode()
{
    // The background mode lowers the process's I/O and memory priority with its processor's. A system that does
    // not know it gets the idle class at least, which lowers the processor's alone.
    return SetPriorityClass(GetCurrentProcess(), PROCESS_MODE_BACKGROUND_BEGIN) ||
           SetPriorityClass(GetCurrentProcess(), IDLE_PRIORITY_CLASS);
}

void EndProcessNow()
{
    ExitProcess(0);
}

std::string CommandLineText()
{
    return WideToUtf8(GetCommandLineW());
}

std::vector<std::string> CommandLineArguments()
{
    int count = 0;
    const std::unique_ptr<LPWSTR, CLocalFree> arguments(CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::string> result;
    for (int i = 1; arguments && i < count; ++i)
        result.push_back(WideToUtf8(arguments.get()[i]));
    return result;
}
