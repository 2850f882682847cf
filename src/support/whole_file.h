// Small state files written whole or not at all.
#pragma once

#include <string>

// Whether a record must survive a power cut, or may be lost with it (then only a little work is done again).
enum class CDurability { Flushed, Cached };

// Writes the text under a temporary name beside the file, then renames it onto the file in one step: a process
// ended mid-write leaves the earlier file or none, never a partial one, and so does a power cut when the record
// is flushed (its data reach the disk before the rename). False when it could not be written.
bool WriteFileWhole(const std::string& path, const std::string& text, CDurability durability = CDurability::Flushed);
