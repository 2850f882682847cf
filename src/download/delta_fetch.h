// A file fetched as its delta patch: the patch downloaded beside the file's .tmp, verified, and applied to the
// version on disk into the .tmp.
#pragma once

#include <mutex>
#include <string>

#include "download/file_fetch.h"

// "<temp path>.patch": where the file's patch is downloaded, with its resume record beside it.
std::string PatchDownloadPath(const std::string& tempPath);

// The entry as its chosen patch: the patch's address, digest and size under the file's name and path.
UpdateFileEntry PatchAsEntry(const UpdateFileEntry& entry);

// Removes a patch download and its resume record; failures are ignored.
void RemovePatchDownload(const std::string& tempPath);

enum class EPatchResult { Applied, Failed, Stopped };

// Downloads the entry's chosen patch, checks its digest and rebuilds the file from the one at target into
// tempPath; applies take turns under applyLock, as the memory budget is one apply's. Failed, with the reason in
// why, for anything that leaves no rebuilt file (the caller fetches the whole file instead); the .tmp's digest is
// the caller's to check. The patch download is removed unless the run stopped while it downloaded, when it is
// kept with its resume record for the next start. received gets the patch bytes received.
EPatchResult FetchByPatch(const CFetchTools& tools, const UpdateFileEntry& entry, const std::string& target,
                          const std::string& tempPath, std::mutex& applyLock, int64_t* received, std::string* why);
