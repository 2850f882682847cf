// The stamps of every file of a folder in one enumeration, and the clock file times are written in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"

// File time units per second: 10,000,000 on Windows (100 ns), 1,000,000,000 on POSIX (ns).
extern const int64_t FileTimeUnitsPerSecond;

// The system's clock now, in the units and epoch of the times a file stamp holds.
int64_t FileTimeNow();

struct CNamedStamp {
    std::string Name; // in the system's narrow encoding, as the folder spells it
    CFileStamp Stamp;
};

// A file name as this system compares names in a folder: upper-cased as Windows does (its file systems ignore
// letter case), unchanged on POSIX. Two names that may name one file have the same key.
std::string FileNameKey(const std::string& name);

// The regular files of a folder with their stamps, read a folder at a time: on Windows one enumeration that
// returns each file's size, times and id together, so that no file is opened (an open per file is what
// antivirus filters slow down). A name the narrow encoding cannot write is left out: its file is looked up by
// itself. False when the folder cannot be listed.
bool ReadFolderStamps(const std::string& folder, std::vector<CNamedStamp>* files);
