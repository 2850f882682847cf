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
// MoveReplacing for a file that installs something: its data reach the disk before the rename, and the rename is
// written through, so that after a power cut the target holds the old file or the new one, never zeros. A flush
// that fails (the file is held by another) does not stop the rename. False when the rename failed.
bool InstallReplacing(const std::string& from, const std::string& to);
// Flushes a file's bytes, or a folder's names, to the disk, so that they survive a power cut; the path is UTF-8
// whatever the narrow encoding (the publisher's names). False when the system failed the flush (an I/O error, a
// full disk); a file system that flushes no such thing, or a path that cannot be opened to flush it (a read-only
// file on Windows), leaves it to the system's own write-back and counts as flushed.
bool FlushFileToDisk(const std::string& utf8Path);
bool FlushFolderToDisk(const std::string& utf8Path);
// Makes the names a folder holds (a file made, removed or renamed in it, a folder made in it) survive a power cut,
// for changes no write-through rename commits after them; failures are ignored.
void FlushFolderNames(const std::string& folder);
// Removes a file; failures are ignored.
void RemoveFile(const std::string& path);
// Creates one directory level; failures are ignored.
void MakeDirectory(const std::string& path);
// The absolute, normalised form of a path; false when it cannot be resolved.
bool FullPathName(const std::string& path, std::string* full);
// Whether two paths name one place as the system compares names (letter case aside on Windows), once both are
// made full; false when either cannot be resolved.
bool SamePathName(const std::string& a, const std::string& b);

// The byte count of a regular file; -1 when there is none (a folder neither).
int64_t FileLength(const std::string& path);

// What tells a file's content apart without reading it: its length, last write time, creation time (Windows) or
// status change time (POSIX, which a program cannot set back), and identity on its volume. A file replaced or
// written since has another stamp.
struct CFileStamp {
    int64_t Length = -1;
    int64_t WriteTime = 0;  // in the system's file time units (folder_stamps.h)
    int64_t CreateTime = 0; // the same units
    uint64_t Volume = 0;
    uint64_t Index = 0;
    bool operator==(const CFileStamp& other) const
    {
        return Length == other.Length && WriteTime == other.WriteTime && CreateTime == other.CreateTime &&
               Volume == other.Volume && Index == other.Index;
    }
    bool operator!=(const CFileStamp& other) const { return !(*this == other); }
};
// The stamp of a regular file; false (and a stamp of length -1) when there is none.
bool ReadFileStamp(const std::string& path, CFileStamp* stamp);

// The bytes this user may still write on the volume that holds the folder; -1 when the system cannot say.
int64_t FreeDiskBytes(const std::string& folder);
