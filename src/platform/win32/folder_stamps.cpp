// A folder's stamps in one enumeration (FileIdBothDirectoryInfo): size, times and file id without opening a file.
#include "platform/folder_stamps.h"

#include <vector>

#include <windows.h>

#include "platform/text_encoding.h"
#include "platform/win32/kernel_handle.h"

const int64_t FileTimeUnitsPerSecond = 10000000;

namespace {

int64_t Units(const LARGE_INTEGER& time)
{
    return static_cast<int64_t>(time.QuadPart);
}

// The name in the ANSI code page; false when a character has no exact spelling there, whose file is then looked
// up by itself.
bool NarrowName(const wchar_t* name, int length, std::string* narrow)
{
    if (length == 0)
        return false;
    BOOL lossy = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, length, nullptr, 0, nullptr, &lossy);
    if (size <= 0 || lossy)
        return false;
    narrow->resize(static_cast<size_t>(size));
    return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, length, &(*narrow)[0], size, nullptr, &lossy) ==
               size && !lossy;
}

// Appends the regular files of one block of the enumeration.
void TakeBlock(const unsigned char* block, uint64_t volume, std::vector<CNamedStamp>* files)
{
    for (;;) {
        const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(block);
        // A folder, or a link whose target a later open would reach instead: looked up by itself.
        const DWORD skipped = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
        CNamedStamp file;
        if ((entry->FileAttributes & skipped) == 0 &&
            NarrowName(entry->FileName, static_cast<int>(entry->FileNameLength / sizeof(wchar_t)), &file.Name)) {
            file.Stamp.Length = Units(entry->EndOfFile);
            file.Stamp.WriteTime = Units(entry->LastWriteTime);
            file.Stamp.CreateTime = Units(entry->CreationTime);
            file.Stamp.Volume = volume;
            file.Stamp.Index = static_cast<uint64_t>(entry->FileId.QuadPart);
            files->push_back(std::move(file));
        }
        if (entry->NextEntryOffset == 0)
            return;
        block += entry->NextEntryOffset;
    }
}

} // namespace

std::string FileNameKey(const std::string& name)
{
    std::wstring wide = AnsiToWide(name);
    if (!wide.empty())
        CharUpperBuffW(&wide[0], static_cast<DWORD>(wide.size()));
    return WideToUtf8(wide);
}

int64_t FileTimeNow()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

bool ReadFolderStamps(const std::string& folder, std::vector<CNamedStamp>* files)
{
    files->clear();
    const HANDLE opened = CreateFileA(folder.c_str(), FILE_LIST_DIRECTORY,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const CKernelHandle directory(opened == INVALID_HANDLE_VALUE ? nullptr : opened);
    BY_HANDLE_FILE_INFORMATION info;
    if (!directory || !GetFileInformationByHandle(directory.get(), &info))
        return false;
    // 64 KiB blocks, aligned as the entries' 64-bit members need.
    std::vector<LONGLONG> block(64 * 1024 / sizeof(LONGLONG));
    auto kind = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(directory.get(), kind, block.data(),
                                        static_cast<DWORD>(block.size() * sizeof(LONGLONG)))) {
        TakeBlock(reinterpret_cast<const unsigned char*>(block.data()), info.dwVolumeSerialNumber, files);
        kind = FileIdBothDirectoryInfo;
    }
    return GetLastError() == ERROR_NO_MORE_FILES;
}
