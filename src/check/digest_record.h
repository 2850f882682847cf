// update.digests: the digests the updater last computed of the program folder's files, with the stamps the files
// had, so that a file whose stamps have not changed since is not read again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/content_digest.h"

constexpr const char* DigestRecordName = "update.digests";

// A file as it was when its digests were taken.
struct CKnownFile {
    std::string Path;     // relative to the program folder, as the file list spells it
    CFileStamp Stamp;     // read before the digest was taken
    int64_t HashedAt = 0; // the clock (file time units) when the digest was about to be taken
    CContentDigest Digest; // Md5 always, Sha256 where a signed list asked for it; Length is the stamp's
};

// Files last written (or created, or changed) at most this close to their digest's time are not taken from the
// record: a write in the same tick of the clock keeps every stamp. Two seconds covers the coarsest file time a game folder may live
// on (FAT's) and the lazy time updates of the others.
constexpr int64_t RacySeconds = 2;

// Whether a known file's digests still describe the file whose stamp is now (the same length, times and identity,
// last written and created well before its digests were taken), and give what the caller needs (a SHA-256 when strong).
bool KnownFileTrusted(const CKnownFile& known, const CFileStamp& now, bool strong);

// The record's bytes for the files (sorted by path here; of two for one path the earlier given), tagged with the updater's version: another version's
// record is not taken.
std::string DigestRecordBytes(std::vector<CKnownFile> files, const std::string& version);

// The files of a record, sorted by path; false, with why, when the bytes are not a whole record of this version
// (damaged, truncated, hostile, another version's): such a record is ignored whole.
bool ReadDigestRecord(const std::string& bytes, const std::string& version, std::vector<CKnownFile>* files,
                      std::string* why);

// The file of that path in a sorted record, or null.
const CKnownFile* FindKnownFile(const std::vector<CKnownFile>& files, const std::string& path);
