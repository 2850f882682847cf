// CreateDirectoryTree on the platform's file functions.
#include "download/directory_tree.h"

#include <deque>

#include "platform/file_system.h"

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
