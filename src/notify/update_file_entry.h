// One file of the server's list that must be downloaded.
#pragma once

#include <cstdint>
#include <string>

struct UpdateFileEntry {
    std::string MD5;  // expected digest, hexadecimal as the server wrote it
    std::string Url;  // where to download it from
    std::string Name; // file name, compared with the updater's own
    std::string Path; // relative to the program folder, in the system's narrow encoding
    int32_t Update = 0; // 1: leave the new content in its ".tmp" for later
    int64_t Size = -1;  // the file's byte count as the list gives it; -1 when it does not
};
