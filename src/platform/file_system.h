// File operations the updater needs, in the system's narrow encoding.
#pragma once

#include <cstdint>
#include <string>

// The separator between the program folder and a relative path: '\' on Windows, '/' on Linux.
extern const char PathSeparator;

bool PathExists(const std::string& path);
// The path up to its last separator, the folder a file lies in; the path itself when it has none. A double-byte
// character is never split, although its second byte can be the backslash's.
std::string ParentDirectory(const std::string& path);
// Renames a file onto another, replacing it, in one step; no copy fallback. False when it failed.
bool MoveReplacing(const std::string& from, const std::string& to);
// Removes a file; failures are ignored.
void RemoveFile(const std::string& path);
// Creates one directory level; failures are ignored.
void MakeDirectory(const std::string& path);
// The absolute, normalised form of a path; false when it cannot be resolved.
bool FullPathName(const std::string& path, std::string* full);

// The byte count of a regular file; -1 when there is none (a folder neither).
int64_t FileLength(const std::string& path);

// The bytes this user may still write on the volume that holds the folder; -1 when the system cannot say.
int64_t FreeDiskBytes(const std::string& folder);
