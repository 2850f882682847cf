// The running executable's folder and file name from the ANSI module-file-name query.
#include "platform/module_path.h"

#include <windows.h>
#include <shlwapi.h>

namespace {

std::string ModuleFilePath()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

} // namespace

std::string ExeDirectory()
{
    std::string path = ModuleFilePath();
    PathRemoveFileSpecA(&path[0]);
    return std::string(path.c_str());
}

std::string ExeFileName()
{
    std::string path = ModuleFilePath();
    return std::string(PathFindFileNameA(path.c_str()));
}
