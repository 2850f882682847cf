// Paths of client files: where a relative path from the server lands, and whether it stays in the program folder.
#pragma once

#include <string>

// True when the path cannot leave the program folder: it does not begin with a slash or backslash (absolute,
// UNC), holds no colon (drive letters, alternate streams) and has no component between slashes or backslashes
// that names the parent folder: "..", or a spelling of it with further dots and spaces.
bool IsContainedPath(const std::string& relative);

// The program folder, one separator and the relative path, its slashes and backslashes turned into the
// platform's separator.
std::string ProgramFilePath(const std::string& relative);
