// File operations through POSIX calls.
#include "platform/file_system.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/posix/descriptor.h"

namespace {

// Flushes what was written to a file or folder: the errno of a flush that failed, 0 when it succeeded or the path
// could not be opened to ask for it.
int SyncPath(const std::string& path, int flags)
{
    const CDescriptor descriptor(open(path.c_str(), flags | O_CLOEXEC));
    return descriptor.Get() < 0 || fsync(descriptor.Get()) == 0 ? 0 : errno;
}

// EINVAL: the file system keeps nothing of this kind to flush.
bool Flushed(int failure)
{
    return failure == 0 || failure == EINVAL;
}

} // namespace

const char PathSeparator = '/';

bool PathExists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

std::string ParentDirectory(const std::string& path)
{
    const size_t separator = path.rfind(PathSeparator);
    return separator == std::string::npos ? path : path.substr(0, separator);
}

bool MoveReplacing(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

// A rename is durable once the folder that holds the new name is flushed. Failed flushes are ignored, as the
// rename decides.
bool InstallReplacing(const std::string& from, const std::string& to)
{
    SyncPath(from, O_RDONLY);
    if (!MoveReplacing(from, to))
        return false;
    SyncPath(ParentDirectory(to), O_RDONLY | O_DIRECTORY);
    return true;
}

bool FlushFileToDisk(const std::string& utf8Path)
{
    return Flushed(SyncPath(utf8Path, O_RDONLY));
}

bool FlushFolderToDisk(const std::string& utf8Path)
{
    return Flushed(SyncPath(utf8Path, O_RDONLY | O_DIRECTORY));
}

void FlushFolderNames(const std::string& folder)
{
    SyncPath(folder, O_RDONLY | O_DIRECTORY);
}

void RemoveFile(const std::string& path)
{
    std::remove(path.c_str());
}

void MakeDirectory(const std::string& path)
{
    mkdir(path.c_str(), 0777);
}

// Resolves "." and ".." by text, like the Windows call, without touching the disk.
bool FullPathName(const std::string& path, std::string* full)
{
    std::string absolute = path;
    if (path.empty() || path[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return false;
        absolute = std::string(cwd) + "/" + path;
    }
    std::string result;
    size_t start = 0;
    while (start <= absolute.size()) {
        size_t end = absolute.find('/', start);
        if (end == std::string::npos)
            end = absolute.size();
        std::string part = absolute.substr(start, end - start);
        if (part == "..") {
            size_t slash = result.rfind('/');
            result.erase(slash == std::string::npos ? 0 : slash);
        } else if (!part.empty() && part != ".") {
            result += "/" + part;
        }
        start = end + 1;
    }
    *full = result.empty() ? "/" : result;
    return true;
}

bool SamePathName(const std::string& a, const std::string& b)
{
    std::string fullA, fullB;
    return FullPathName(a, &fullA) && FullPathName(b, &fullB) && fullA == fullB;
}

int64_t FileLength(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<int64_t>(info.st_size);
}

int64_t FreeDiskBytes(const std::string& folder)
{
    struct statvfs volume;
    if (statvfs(folder.c_str(), &volume) != 0)
        return -1;
    return static_cast<int64_t>(volume.f_bavail) * static_cast<int64_t>(volume.f_frsize);
}

bool ReadFileStamp(const std::string& path, CFileStamp* stamp)
{
    *stamp = CFileStamp();
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    stamp->Length = static_cast<int64_t>(info.st_size);
    stamp->WriteTime = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp->CreateTime = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    stamp->Volume = static_cast<uint64_t>(info.st_dev);
    stamp->Index = static_cast<uint64_t>(info.st_ino);
    return true;
}
