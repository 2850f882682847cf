// ParentDirectory and CreateDirectoryTree on the platform's separator.
#include "download/directory_tree.h"

#include <deque>

#include "platform/file_system.h"

std::string ParentDirectory(const std::string& path)
{
    const size_t separator = path.rfind(PathSeparator);
    return separator == std::string::npos ? path : path.substr(0, separator);
}

void CreateDirectoryTree(const std::string& path)
{
    if (PathExists(path))
        return;
    std::deque<std::string> chain = {path};
    std::string current = path;
    std::string parent = ParentDirectory(current);
    while (parent != current && !PathExists(parent)) {
        chain.push_front(parent);
        current = parent;
        parent = ParentDirectory(current);
    }
    for (const std::string& directory : chain)
        MakeDirectory(directory);
}
