// A read-only window on a file, mapped into memory: a large file is paged in from disk as it is read, never
// copied onto the heap, and only the window takes address space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CFileView {
public:
    CFileView();
    ~CFileView();
    CFileView(const CFileView&) = delete;
    CFileView& operator=(const CFileView&) = delete;

    // Opens the file (shared with every other opener) and takes its length; false when it cannot be opened.
    bool Open(const std::string& path);
    int64_t FileLength() const { return Length; }
    // Maps length bytes from offset in place of the window before; false when they lie outside the file or the
    // system refuses the mapping. An empty window maps nothing and succeeds.
    bool Map(uint64_t offset, size_t length);
    // The window's first byte; nullptr for an empty window.
    const unsigned char* Data() const { return Window; }

private:
    void Unmap();

    struct CState;
    std::unique_ptr<CState> State;
    int64_t Length = -1;
    const unsigned char* Window = nullptr;
};
