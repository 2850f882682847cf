// Process creation and time on Windows.
#include "platform/process.h"

#include <windows.h>

#include "platform/text_encoding.h"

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
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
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

void EndProcessNow()
{
    ExitProcess(0);
}

std::string CommandLineText()
{
    return WideToUtf8(GetCommandLineW());
}
