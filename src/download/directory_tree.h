// Folders for downloaded files.
#pragma once

#include <string>

// Creates the folder and every missing parent, outermost first; failures are ignored.
void CreateDirectoryTree(const std::string& path);
