// The evaluation of the server's file list against the disk, run on the check thread.
#pragma once

#include <string>

#include "notify/update_notify.h"

// Keeps current files, moves complete earlier downloads into place and queues everything else in the
// DownloadList; a move that fails is recorded in DeferredFilePaths. 1 when either list holds work, 0 when
// both are empty, -1 when the payload is not a file list this system can act on. A signed list's records must
// give each file's SHA-256 and size, and its files and patches must have them too.
int EvaluateFileList(CUpdateNotify& notify, std::string payload, bool signedList = false);
