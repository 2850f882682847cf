// Mapped file windows through a file mapping object and views of it.
#include "platform/file_view.h"

#include <windows.h>

#include "platform/win32/kernel_handle.h"

// Reads a file through one mapped window at a time. Open prepares the file and its mapping, Map
// replaces the current window and Unmap ends it, so pointers into an old window die with any of
// these calls. After a failed Open, Length is -1 and Map refuses.
struct CFileView::CState {
    CKernelHandle File;
    CKernelHandle Mapping; // none for an empty file, which cannot be mapped
    const void* Base = nullptr; // the view, from the allocation boundary at or before the window
};

CFileView::CFileView() : State(new CState) {}

CFileView::~CFileView()
{
    Unmap();
}

bool CFileView::Open(const std::string& path)
{
    // CState closes its handles but does not unmap its view, so this comes before State is
    // replaced.
    Unmap();
    State.reset(new CState);
    Length = -1;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    State->File.reset(file);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size))
        return false;
    if (size.QuadPart > 0) {
        State->Mapping.reset(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
        if (!State->Mapping)
            return false;
    }
    Length = size.QuadPart;
    return true;
}

bool CFileView::Map(uint64_t offset, size_t length)
{
    Unmap();
    // Subtracting after the offset check cannot wrap, as offset + length could.
    if (Length < 0 || offset > static_cast<uint64_t>(Length) || length > static_cast<uint64_t>(Length) - offset)
        return false;
    // Succeeds with a null Window, also for an empty file without a Mapping.
    if (length == 0)
        return true;
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    // A view must start on the allocation granularity: at 65536, offset 70000 with length 100 maps
    // 4564 bytes from 65536, and Window points 4464 bytes in.
    const uint64_t start = offset - offset % system.dwAllocationGranularity;
    const size_t bytes = length + static_cast<size_t>(offset - start);
    const void* base = MapViewOfFile(State->Mapping.get(), FILE_MAP_READ, static_cast<DWORD>(start >> 32),
                                     static_cast<DWORD>(start & 0xffffffffu), bytes);
    if (!base)
        return false;
    State->Base = base;
    Window = static_cast<const unsigned char*>(base) + (offset - start);
    return true;
}

void CFileView::Unmap()
{
    if (State && State->Base) {
        UnmapViewOfFile(State->Base);
        State->Base = nullptr;
    }
    Window = nullptr;
}
