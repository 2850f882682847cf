// The running executable's folder and file name from /proc/self/exe.
#include "platform/module_path.h"

#include <climits>

#include <unistd.h>

namespace {

std::string ReadModuleFilePath()
{
    char path[PATH_MAX] = {};
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

// Read once: every path into the program folder is built from it, and a readlink per call took a third of a
// check of 100,000 files that needed none of them read.
const std::string& ModuleFilePath()
{
    static const std::string path = ReadModuleFilePath();
    return path;
}

} // namespace

std::string ExeDirectory()
{
    const std::string& path = ModuleFilePath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string ExeFileName()
{
    const std::string& path = ModuleFilePath();
    return path.substr(path.rfind('/') + 1);
}
