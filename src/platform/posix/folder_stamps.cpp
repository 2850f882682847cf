// A folder's stamps through readdir and fstatat.
#include "platform/folder_stamps.h"

#include <ctime>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

// Lists a folder through readdir and stamps its regular files with fstatat, relative to the open
// folder. File times and the clock both go through Nanoseconds, so they can be compared directly.
// The fields are filled as ReadFileStamp fills them, so for an unchanged file the two stamps are
// equal.
const int64_t FileTimeUnitsPerSecond = 1000000000;

namespace {

struct CDirectoryClose {
    void operator()(DIR* directory) const { closedir(directory); }
};

int64_t Nanoseconds(const timespec& time)
{
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

int64_t FileTimeNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

std::string FileNameKey(const std::string& name)
{
    return name;
}

bool ReadFolderStamps(const std::string& folder, std::vector<CNamedStamp>* files)
{
    files->clear();
    const std::unique_ptr<DIR, CDirectoryClose> directory(opendir(folder.c_str()));
    if (!directory)
        return false;
    // The descriptor belongs to the directory stream, and closedir closes it; closing it here as
    // well would close it twice.
    const int descriptor = dirfd(directory.get());
    while (const dirent* entry = readdir(directory.get())) {
        // Some file systems report no type, and a link may lead to a regular file, so both go on
        // to fstatat, which follows links when its flags are 0.
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK)
            continue;
        struct stat info;
        // A file removed since readdir named it, or a link that leads nowhere, is left out without
        // failing the whole list.
        if (fstatat(descriptor, entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode))
            continue;
        CNamedStamp file;
        file.Name = entry->d_name;
        file.Stamp.Length = static_cast<int64_t>(info.st_size);
        file.Stamp.WriteTime = Nanoseconds(info.st_mtim);
        file.Stamp.CreateTime = Nanoseconds(info.st_ctim);
        file.Stamp.Volume = static_cast<uint64_t>(info.st_dev);
        file.Stamp.Index = static_cast<uint64_t>(info.st_ino);
        files->push_back(std::move(file));
    }
    return true;
}
