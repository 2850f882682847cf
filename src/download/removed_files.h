// Files that left the release, removed from the program folder once an update has succeeded.
#pragma once

#include <vector>

#include "notify/update_file_entry.h"

// Removes each listed file that lies inside the program folder, is none of the updater's own, and whose content
// is one of its record's digests; a file the player made or changed stays. Each decision is logged.
void RemoveLeftFiles(const std::vector<RemovedFileEntry>& removed);
