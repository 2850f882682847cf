// The digests the file-list evaluation decides on, computed ahead of its decisions by a bounded pool of threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "check/known_digests.h"
#include "notify/update_file_entry.h"
#include "platform/file_system.h"
#include "support/content_digest.h"
#include "support/path_key.h"
#include "support/thread_group.h"

// What a record's decision needs to know of the disk.
struct CRecordDigests {
    CContentDigest Local; // the file's; no digest when it does not exist
    // The file as its digest was taken, for the next check's record: its stamp before the read (Length -1: not
    // known), the clock then, and whether the digest came from the record unread.
    CFileStamp LocalStamp;
    int64_t HashedAt = 0;
    bool FromRecord = false;
    // Its ".tmp"'s; no digest when that does not exist or cannot be read, when it changed while it was hashed, and
    // when Local is already the expected content (the decision then never looks at it).
    CContentDigest Temp;
    CFileStamp TempStamp; // the ".tmp" as it was hashed
};

// Where a record's files are: its path as the list gives it, and the full paths of the file and its ".tmp".
struct CRecordPaths {
    std::string Relative, Local, Temp;
};

// The digests of a record's file and ".tmp" as the evaluation takes them, read now on this thread (the file's from
// the digest record when known trusts it); the SHA-256 too when the expected content names one.
CRecordDigests ReadRecordDigests(const CRecordPaths& paths, const CContentDigest& expected, CKnownDigests& known);

// Whether the ".tmp" is still the file whose digest was taken (same length, write time and identity): another
// program may have written or replaced it since, and only the file hashed may be moved into place.
bool TempStillAsHashed(const CRecordDigests& digests, const std::string& tempPath);

// Workers hash the records of a window that slides ahead of the decisions, so that memory holds no more than
// the window's digests and one read block per thread. A record whose files an earlier record of the window may
// still move or remove (the same file under any spelling, or its ".tmp") is hashed on the decision thread at
// its decision, as if there were no workers; so is every record when no thread can be started.
class CDigestsAhead {
public:
    // The records stay owned by the caller; those after the one last asked for must not change meanwhile.
    CDigestsAhead(const std::vector<UpdateFileEntry>& records, CKnownDigests& known);
    ~CDigestsAhead();
    CDigestsAhead(const CDigestsAhead&) = delete;
    CDigestsAhead& operator=(const CDigestsAhead&) = delete;

    // The digests of the record, whose path the caller has found contained, to be asked in ascending order of
    // index once the decisions of every earlier record are done.
    CRecordDigests For(size_t index, const CRecordPaths& paths);

private:
    enum class CState { Queued, Hashing, Done, Failed, OnDecision, Taken };
    struct CSlot {
        size_t Index = 0;
        CState State = CState::Taken;
        CRecordPaths Paths;
        CContentDigest Expected;
        CPathKey LocalKey, TempKey;
        bool Contained = false;
        CRecordDigests Digests;
    };

    void Retire(size_t index);
    void Admit(size_t index);
    void Work();

    const std::vector<UpdateFileEntry>& Records;
    CKnownDigests& Known;
    std::vector<CSlot> Slots; // record i in slot i % size
    std::unordered_multiset<size_t> Undecided; // the path keys of the admitted records not yet decided
    size_t UndecidedAnyFile = 0;
    size_t Retired = 0, Admitted = 0;

    std::mutex Lock; // guards the slots' states and digests, NextClaim, Admitted's growth and Stopping
    std::condition_variable WorkReady, DigestReady;
    size_t NextClaim = 0;
    bool Stopping = false;
    CThreadGroup Workers;
};
