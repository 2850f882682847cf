// A small file system of its own on a folder, to be filled up: a size-limited tmpfs where the tests may mount one
// (Linux, as root), nothing elsewhere.
#pragma once

#include <cstddef>
#include <string>

class CSmallVolume {
public:
    CSmallVolume(const std::string& folder, size_t bytes);
    ~CSmallVolume();
    CSmallVolume(const CSmallVolume&) = delete;
    CSmallVolume& operator=(const CSmallVolume&) = delete;

    // False where no volume could be mounted: the caller skips.
    bool Mounted() const { return IsMounted; }

private:
    std::string Folder;
    bool IsMounted = false;
};
