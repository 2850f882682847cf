// One file of the server's list that must be downloaded, and one the list says has left the release.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/content_digest.h"

// A delta patch that rebuilds the file from an earlier version of it.
struct UpdateFilePatch {
    std::string From; // the earlier version's digest
    std::string Url;
    std::string MD5;   // the patch's own digest
    int64_t Size = -1; // the patch's byte count
    std::string SHA256{}; // the patch's SHA-256, in a signed list
};

struct UpdateFileEntry {
    std::string MD5;  // expected digest, hexadecimal as the server wrote it
    std::string Url;  // where to download it from
    std::string Name; // file name, compared with the updater's own
    std::string Path; // relative to the program folder, in the system's narrow encoding
    int32_t Update = 0; // 1: leave the new content in its ".tmp" for later
    int64_t Size = -1;  // the file's byte count as the list gives it; -1 when it does not
    std::string SHA256{}; // in a signed list, the SHA-256 that binds the record to the file's bytes
    // The list's patches for the file; once the check has chosen, only the one from the version on disk, if any.
    std::vector<UpdateFilePatch> Patches{};
};

// A file of an earlier release that this one no longer has: removed once the run succeeded, if its content is
// still one of the versions the releases had (a file the player made or changed stays).
struct RemovedFileEntry {
    std::string Path; // relative to the program folder, in the system's narrow encoding
    std::vector<std::string> MD5;
};

// The content the list names: the MD5, and with a SHA-256 (a signed list) the SHA-256 and the size as well.
inline CContentDigest ListedContent(const UpdateFileEntry& entry)
{
    return {entry.MD5, entry.SHA256, entry.SHA256.empty() ? -1 : entry.Size};
}
inline CContentDigest ListedContent(const UpdateFilePatch& patch)
{
    return {patch.MD5, patch.SHA256, patch.SHA256.empty() ? -1 : patch.Size};
}
