// The room a download run needs on the program's disk, checked before anything is written.
#pragma once

#include <vector>

#include "notify/update_notify.h"

// True when the disk holding the program folder has room for what the run adds to it (the queued files less
// what earlier starts already fetched and the earlier versions they replace, and one whole download in flight),
// or when the list does not give the sizes to tell; otherwise says so in the window and the log and returns
// false.
// A download ahead (ahead true) installs nothing: every .tmp stays beside its file, so every byte counts.
bool RoomForDownloads(CUpdateNotify& notify, const std::vector<UpdateFileEntry>& entries, bool ahead = false);
