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
    // A new folder's name is its parent's: without the flush a power cut may take the folder and every file
    // installed in it since, though each of those renames was written through.
    for (const std::string& directory : chain) {
        MakeDirectory(directory);
        FlushFolderNames(ParentDirectory(directory));
    }
}
