// The containment rule and the mapping of server paths onto the program folder.
#include "support/program_path.h"

#include <algorithm>

#include "platform/file_system.h"
#include "platform/module_path.h"

namespace {

// "..", and every spelling Windows reads the same way because it drops trailing dots and spaces from a path
// component ("...", ".. ", ". ."): only dots and spaces, at least two dots.
bool NamesParentFolder(const std::string& component)
{
    return component.find_first_not_of(". ") == std::string::npos &&
           std::count(component.begin(), component.end(), '.') >= 2;
}

} // namespace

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
        if (NamesParentFolder(relative.substr(start, end - start)))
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
