// CSmallVolume: mount(2) of a tmpfs of the given size, detached again on destruction.
#include "support/small_volume.h"

#if defined(__linux__)
#include <sys/mount.h>
#endif

CSmallVolume::CSmallVolume(const std::string& folder, size_t bytes) : Folder(folder)
{
#if defined(__linux__)
    const std::string options = "size=" + std::to_string(bytes);
    IsMounted = mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
#else
    (void)bytes;
#endif
}

CSmallVolume::~CSmallVolume()
{
#if defined(__linux__)
    if (IsMounted)
        umount2(Folder.c_str(), MNT_DETACH);
#endif
}
