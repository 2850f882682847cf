// What identifies a file's content to the updater: its MD5, and for a signed list its SHA-256 and length too,
// which no one can make a second file match.
#pragma once

#include <cstdint>
#include <string>

struct CContentDigest {
    std::string Md5;      // lowercase hexadecimal; empty when the file could not be read
    std::string Sha256;   // lowercase hexadecimal; empty when not asked for (or not listed)
    int64_t Length = -1;  // the byte count; -1 when not listed
};

// Reads the file once in bounded blocks for its MD5, its length and, when strong, its SHA-256. A file that
// cannot be opened or read to its end has no digest (an empty Md5).
CContentDigest FileContentDigest(const std::string& path, bool strong);

// Whether the content is what was expected: the same MD5, and where the expectation has them the same SHA-256 and
// length. A file that could not be read matches nothing.
bool SameContent(const CContentDigest& content, const CContentDigest& expected);
