// The containment rule and the mapping of server paths onto the program folder.
#include "support/program_path.h"

#include <algorithm>

#include "platform/file_system.h"
#include "platform/module_path.h"

bool IsContainedPath(const std::string& relative)
{
    if (!relative.empty() && (relative[0] == '\\' || relative[0] == '/'))
        return false;
    if (relative.find(':') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = relative.size();
        if (relative.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

std::string ProgramFilePath(const std::string& relative)
{
    std::string local = relative;
    std::replace_if(local.begin(), local.end(), [](char c) { return c == '/' || c == '\\'; }, PathSeparator);
    return ExeDirectory() + PathSeparator + local;
}
