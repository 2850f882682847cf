// File operations through the ANSI file functions.
#include "platform/file_system.h"

#include <cstdio>

#include <windows.h>
#include <shlwapi.h>

const char PathSeparator = '\\';

bool PathExists(const std::string& path)
{
    return PathFileExistsA(path.c_str()) != FALSE;
}

// Walks the text character by character in the ANSI code page, as the system's own path routines do.
std::string ParentDirectory(const std::string& path)
{
    const char* text = path.c_str();
    const char* separator = nullptr;
    for (const char* at = text; *at != '\0'; at = CharNextA(at))
        if (*at == PathSeparator)
            separator = at;
    return separator ? std::string(text, separator) : path;
}

bool MoveReplacing(const std::string& from, const std::string& to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

void RemoveFile(const std::string& path)
{
    std::remove(path.c_str());
}

void MakeDirectory(const std::string& path)
{
    CreateDirectoryA(path.c_str(), nullptr);
}

bool FullPathName(const std::string& path, std::string* full)
{
    char buffer[MAX_PATH];
    DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, buffer, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return false;
    full->assign(buffer, length);
    return true;
}

int64_t FileLength(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return -1;
    return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

int64_t FreeDiskBytes(const std::string& folder)
{
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr))
        return -1;
    return static_cast<int64_t>(available.QuadPart);
}
