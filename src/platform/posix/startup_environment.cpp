// Start-up questions on Linux, where there is no user to ask.
#include "platform/startup_environment.h"

#include <sys/stat.h>

bool EntryExists(const char* name)
{
    struct stat info;
    return stat(name, &info) == 0;
}

bool AskOkCancel(const wchar_t*, const wchar_t*)
{
    return false;
}

void OpenWithShell(const std::string&) {}
