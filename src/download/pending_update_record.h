// The hand-off record update.kq that tells the client how to finish replacing the updater's own executable.
#pragma once

#include <cstdint>
#include <string>

// What update.kq holds. Members the record does not name keep these values.
struct CPendingUpdate {
    std::string Source; // the verified new copy: the program folder's update.exe.tmp
    std::string Target; // the program folder's update.exe
    std::string Md5;
    uint32_t ProcessId = 0; // the updater the client waits for before it replaces the target
    int32_t HandOffs = 0;   // starts that handed this copy to the client and found the record still there after
    std::string TargetStamp; // the target's length, write time and identity when the record was first written
};

// Writes update.kq in targetDirectory: source (the downloaded file, made absolute), target, md5, the process id of
// this updater, the hand-offs so far (left out while 0, as the first record has it) and the target's stamp as it
// is now. The record appears whole or not at all, its data on the disk before its name: nothing is written when
// the source's full path cannot be resolved or the record cannot be written whole. True when it was written.
bool WritePendingUpdateRecord(const std::string& targetDirectory, const std::string& tempPath,
                              const std::string& targetPath, const std::string& md5, int32_t handOffs = 0);

// Reads the text of an update.kq; false when it is not JSON, lacks source, target or md5, or holds a process id
// or hand-off count that is not decimal digits within 32 bits. Hand-offs beyond any bound read as 1000.
bool ReadPendingUpdateRecord(const std::string& text, CPendingUpdate* record);

// Whether the record names the folder's own update.exe.tmp and update.exe, as the updater writes it: one naming any
// other file is not the updater's, and following it could replace or delete any file the client may write. Names
// are compared as the system does (letter case aside on Windows), and files by their identity, so that another
// spelling of the folder (a short name, a substituted drive) still names it.
bool RecordNamesFolder(const CPendingUpdate& record, const std::string& folder);

// Whether the folder's update.exe was replaced after its record was written, so that completing the record could
// put an older copy back: its stamp is not the one the record keeps, or, for a record without one, update.kq is
// older than update.exe.
bool PendingRecordIsStale(const CPendingUpdate& record, const std::string& folder);

// Leaves a verified new copy of the updater for the client: writes the record, or removes the copy when the
// record cannot be written, so that no complete copy ever stays without one (the updater cannot move it onto
// itself, and the client would never hear of it). True when the record was written.
bool LeaveUpdateForClient(const std::string& tempPath, const std::string& targetPath, const std::string& md5);
