// A large object sent in parts: the parts' sizes, an unfinished upload of the same object taken up again (a part
// the store holds with the same bytes is not sent twice), and the parts sent from a buffer of one part's size.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "publisher/s3_bucket.h"

// The store's limits: parts of at least 5 MiB (but the last), at most 10,000 of them.
constexpr uint64_t SmallestPartBytes = 5u << 20;
constexpr uint64_t LargestPartCount = 10000;
// A single PUT stops at 5 GiB; larger files and those past the threshold go in parts.
constexpr uint64_t DefaultMultipartThreshold = 64u << 20;

// The part size for a file: 16 MiB, or the threshold when lower (never below the store's least), or larger when
// the file would need more parts than the store allows.
uint64_t PartBytes(uint64_t fileBytes, uint64_t threshold);

// One object going up in parts, its parts sent from any of the connections: the first part's job begins the upload
// (or takes up an unfinished one), the last part's completes it, so that no connection waits on bookkeeping.
class CMultipartObject {
public:
    // pending: the unfinished uploads the store holds below the prefix.
    CMultipartObject(std::string key, std::string file, uint64_t size, uint64_t partBytes, CNameValues headers,
                     const std::vector<CPendingUpload>& pending);

    size_t PartCount() const { return Parts.size(); }
    // Sends part index (0-based) from a buffer of its size, unless the store already holds those bytes; the upload
    // is begun first when no part has begun it, and completed when this was the last part to go. Safe to call
    // for different parts from several threads, each with its own session and buffer. sent gets the bytes sent.
    bool SendPart(CS3Session& session, size_t index, std::string* buffer, uint64_t* sent, std::string* error);
    const std::string& Key() const { return Upload.Key; }

private:
    // Takes up the unfinished upload of the key when there is one (its parts listed), else begins one. Other
    // unfinished uploads of the key are aborted. Once, whichever part asks first.
    bool Begin(CS3Session& session, std::string* error);

    CPendingUpload Upload;
    std::string File;
    uint64_t PartSize;
    CNameValues Headers;
    std::vector<CPendingUpload> Pending;
    std::vector<CStoredPart> Parts;  // what each part is, its ETag once the store holds it
    std::vector<CStoredPart> Stored; // what an earlier run left
    std::mutex BeginLock, Lock;
    bool Begun = false;
    size_t PartsLeft = 0;
};
