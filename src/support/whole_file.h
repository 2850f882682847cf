// Small state files written whole or not at all.
#pragma once

#include <string>

// Writes the text under a temporary name beside the file, then renames it onto the file in one step: a process
// ended mid-write or a power cut leaves the earlier file or none, never a partial one. False when it could not be
// written.
bool WriteFileWhole(const std::string& path, const std::string& text);
