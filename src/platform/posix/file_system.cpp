// File operations through POSIX calls.
#include "platform/file_system.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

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
