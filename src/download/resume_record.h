// The small record beside a download's ".tmp" that lets a later start go on with it: where it came from, what
// it must become, the server's validator for its bytes and the whole length.
#pragma once

#include <cstdint>
#include <string>

#include "notify/update_file_entry.h"

struct CResumeRecord {
    std::string Url;
    std::string Md5;
    std::string Validator;
    int64_t Length = -1; // -1 when the server did not say
};

// "<temp path>.resume".
std::string ResumeRecordPath(const std::string& tempPath);

// Writes the record whole or not at all; false when it could not be, or a value would not survive a line.
bool WriteResumeRecord(const std::string& tempPath, const CResumeRecord& record);

// The bytes of the ".tmp" a download of the entry may go on from, with the validator they came with: the
// record must name the entry's address and digest, and the file be shorter than the recorded length. 0 when
// there is nothing to go on from.
int64_t ResumableBytes(const std::string& tempPath, const UpdateFileEntry& entry, std::string* validator);

// Removes the record; failures are ignored.
void RemoveResumeRecord(const std::string& tempPath);
