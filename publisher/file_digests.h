// A file's MD5, which clients compare, and its SHA-256, which names it in a content-addressed site, in one read.
#pragma once

#include <string>

struct CFileDigests {
    std::string Md5;    // lowercase; empty when the file cannot be read to its end
    std::string Sha256; // lowercase; empty likewise
};

// Both digests of a file named by a UTF-8 path, read in bounded blocks whatever its size.
CFileDigests Utf8PathDigests(const std::string& path);
