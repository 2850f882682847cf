// Folders for downloaded files.
#pragma once

#include <string>

// The text before the path's last separator; the path itself when it has none.
std::string ParentDirectory(const std::string& path);

// Creates the folder and every missing parent, outermost first; failures are ignored.
void CreateDirectoryTree(const std::string& path);
