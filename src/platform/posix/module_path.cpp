// The running executable's folder and file name from /proc/self/exe.
#include "platform/module_path.h"

#include <climits>

#include <unistd.h>

namespace {

std::string ModuleFilePath()
{
    char path[PATH_MAX] = {};
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

} // namespace

std::string ExeDirectory()
{
    std::string path = ModuleFilePath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string ExeFileName()
{
    std::string path = ModuleFilePath();
    return path.substr(path.rfind('/') + 1);
}
