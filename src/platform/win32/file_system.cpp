// File operations through the ANSI file functions.
#include "platform/file_system.h"

#include <cstdio>
#include <memory>

#include <windows.h>
#include <shlwapi.h>

#include "platform/text_encoding.h"
#include "platform/win32/kernel_handle.h"

namespace {

// Opened for what the caller asks and shared with every other opener, so that no one else is hindered.
CKernelHandle OpenShared(const std::string& path, DWORD access, DWORD flags)
{
    HANDLE file = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, flags, nullptr);
    return CKernelHandle(file == INVALID_HANDLE_VALUE ? nullptr : file);
}

// Flushes what a UTF-8 name holds; true when it cannot be opened for writing, which a flush needs.
bool FlushUtf8Path(const std::string& utf8Path, DWORD flags)
{
    const HANDLE opened = CreateFileW(Utf8ToWide(utf8Path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      flags, nullptr);
    const CKernelHandle file(opened == INVALID_HANDLE_VALUE ? nullptr : opened);
    return !file || FlushFileBuffers(file.get()) != FALSE;
}

} // namespace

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

// NTFS may commit a rename before the data it points to: the data are flushed first, and the rename itself is
// written through before MoveFileEx returns.
bool InstallReplacing(const std::string& from, const std::string& to)
{
    if (CKernelHandle file = OpenShared(from, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL))
        FlushFileBuffers(file.get());
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool FlushFileToDisk(const std::string& utf8Path)
{
    return FlushUtf8Path(utf8Path, FILE_ATTRIBUTE_NORMAL);
}

// A folder opens only with backup semantics; a file system that flushes no folder (FAT) refuses, which is no
// failure: NTFS writes its names through its own log.
bool FlushFolderToDisk(const std::string& utf8Path)
{
    FlushUtf8Path(utf8Path, FILE_FLAG_BACKUP_SEMANTICS);
    return true;
}

// A folder opens only with backup semantics; a file system that flushes no folder (FAT) refuses, and NTFS writes
// names through its own log in any case: the flush commits that log now.
void FlushFolderNames(const std::string& folder)
{
    if (CKernelHandle opened = OpenShared(folder, GENERIC_WRITE, FILE_FLAG_BACKUP_SEMANTICS))
        FlushFileBuffers(opened.get());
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

bool SamePathName(const std::string& a, const std::string& b)
{
    std::string fullA, fullB;
    if (!FullPathName(a, &fullA) || !FullPathName(b, &fullB))
        return false;
    const std::wstring wideA = AnsiToWide(fullA), wideB = AnsiToWide(fullB);
    return CompareStringOrdinal(wideA.c_str(), static_cast<int>(wideA.size()), wideB.c_str(),
                                static_cast<int>(wideB.size()), TRUE) == CSTR_EQUAL;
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

bool ReadFileStamp(const std::string& path, CFileStamp* stamp)
{
    *stamp = CFileStamp();
    const CKernelHandle file = OpenShared(path, FILE_READ_ATTRIBUTES, FILE_ATTRIBUTE_NORMAL);
    BY_HANDLE_FILE_INFORMATION info;
    if (!file || !GetFileInformationByHandle(file.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    stamp->Length = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    stamp->WriteTime = static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                            info.ftLastWriteTime.dwLowDateTime);
    stamp->CreateTime = static_cast<int64_t>((static_cast<uint64_t>(info.ftCreationTime.dwHighDateTime) << 32) |
                                             info.ftCreationTime.dwLowDateTime);
    stamp->Volume = info.dwVolumeSerialNumber;
    stamp->Index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}
