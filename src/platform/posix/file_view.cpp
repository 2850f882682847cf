// Mapped file windows through mmap.
#include "platform/file_view.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Shows one stretch of a file at a time through mmap. Open takes the descriptor and the length,
// and Map then checks each window against that length. Base and MappedBytes describe the mapping
// as the system knows it, while Window points at the byte asked for inside it. The destructor here
// closes only the descriptor, so Unmap has to run before State is replaced or destroyed, or the
// mapping would leak.
struct CFileView::CState {
    int File = -1;
    void* Base = nullptr; // the mapping, from the page boundary at or before the window
    size_t MappedBytes = 0;
    ~CState()
    {
        if (File >= 0)
            close(File);
    }
};

CFileView::CFileView() : State(new CState) {}

CFileView::~CFileView()
{
    Unmap();
}

bool CFileView::Open(const std::string& path)
{
    Unmap();
    State.reset(new CState);
    Length = -1;
    State->File = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (State->File < 0 || fstat(State->File, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    Length = info.st_size;
    return true;
}

bool CFileView::Map(uint64_t offset, size_t length)
{
    Unmap();
    // Subtracting once offset is known to lie within the file avoids offset + length, which could
    // wrap around and pass.
    if (Length < 0 || offset > static_cast<uint64_t>(Length) || length > static_cast<uint64_t>(Length) - offset)
        return false;
    if (length == 0)
        return true;
    const auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    // mmap takes only offsets on a page boundary. With 4096-byte pages, offset 5000 and length 100
    // map 1004 bytes from 4096, and Window starts 904 bytes in.
    const uint64_t start = offset - offset % page;
    const size_t bytes = length + static_cast<size_t>(offset - start);
    void* base = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, State->File, static_cast<off_t>(start));
    if (base == MAP_FAILED)
        return false;
    // Read front to back: the system reads ahead.
    madvise(base, bytes, MADV_SEQUENTIAL);
    State->Base = base;
    State->MappedBytes = bytes;
    Window = static_cast<const unsigned char*>(base) + (offset - start);
    return true;
}

void CFileView::Unmap()
{
    if (State && State->Base)
        munmap(State->Base, State->MappedBytes);
    if (State) {
        State->Base = nullptr;
        State->MappedBytes = 0;
    }
    Window = nullptr;
}
