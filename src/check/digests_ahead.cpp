// The digests ahead: the decision thread admits records into the window and retires them, the workers claim the
// admitted records in list order, and the decision thread takes each record's digests or, when no worker has
// claimed them, computes them itself.
#include "check/digests_ahead.h"

#include <algorithm>
#include <thread>

#include "platform/file_system.h"
#include "platform/folder_stamps.h"
#include "support/content_digest.h"
#include "support/program_path.h"

namespace {

// Records hashed ahead of the decisions at most, at a few hundred bytes each. While one worker hashes a large
// file the decisions wait for, the others go on through the records after it, up to this many: the more, the
// longer they stay busy behind a large file.
const size_t WindowRecords = 1024;

// Workers at most, whatever the machine: four hash at 2 GB/s and more, beyond what the disk of a client usually
// delivers, while more readers would only make a spinning disk seek between their files and take more of a
// 32-bit program's address space (a stack and a read block of 1 MiB each).
const unsigned MostWorkers = 4;

// The file's digest from the record when its stamp still trusts it, else read; with what the next record needs.
void ReadLocalDigest(const CRecordPaths& paths, bool strong, CKnownDigests& known, CRecordDigests* digests)
{
    digests->LocalStamp = known.StampNow(paths.Local);
    CKnownFile recorded;
    if (known.Recorded(paths.Relative, digests->LocalStamp, strong, &recorded)) {
        digests->Local = std::move(recorded.Digest);
        digests->HashedAt = recorded.HashedAt;
        digests->FromRecord = true;
        return;
    }
    digests->HashedAt = FileTimeNow();
    if (digests->LocalStamp.Length >= 0 || PathExists(paths.Local))
        digests->Local = FileContentDigest(paths.Local, strong);
}

} // namespace

CRecordDigests ReadRecordDigests(const CRecordPaths& paths, const CContentDigest& expected, CKnownDigests& known)
{
    const bool strong = !expected.Sha256.empty();
    CRecordDigests digests;
    ReadLocalDigest(paths, strong, known, &digests);
    if (SameContent(digests.Local, expected) || !ReadFileStamp(paths.Temp, &digests.TempStamp))
        return digests;
    digests.Temp = FileContentDigest(paths.Temp, strong);
    if (!TempStillAsHashed(digests, paths.Temp))
        digests.Temp = CContentDigest();
    return digests;
}

bool TempStillAsHashed(const CRecordDigests& digests, const std::string& tempPath)
{
    CFileStamp now;
    return ReadFileStamp(tempPath, &now) && now == digests.TempStamp;
}

CDigestsAhead::CDigestsAhead(const std::vector<UpdateFileEntry>& records, CKnownDigests& known)
    : Records(records), Known(known), Slots(std::min(WindowRecords, std::max<size_t>(records.size(), 1)))
{
    const unsigned machine = std::max(1u, std::min(MostWorkers, std::thread::hardware_concurrency()));
    const size_t workers = std::min<size_t>(machine, records.size());
    // A thread the system refuses leaves its records to the threads there are, or to the decision thread.
    Workers.Start(workers, [this] { Work(); });
}

CDigestsAhead::~CDigestsAhead()
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        Stopping = true;
    }
    WorkReady.notify_all();
    Workers.Join();
}

// Takes the keys of the records before index, all decided, out of the window's set.
void CDigestsAhead::Retire(size_t index)
{
    for (; Retired < index && Retired < Admitted; ++Retired) {
        const CSlot& slot = Slots[Retired % Slots.size()];
        if (!slot.Contained)
            continue;
        Undecided.erase(Undecided.find(slot.LocalKey.Hash));
        Undecided.erase(Undecided.find(slot.TempKey.Hash));
        UndecidedAnyFile -= slot.LocalKey.AnyFile;
    }
}

// Fills the window up to index + its size once it is half empty, so that idle workers are woken once per half
// window rather than once per record. A record whose paths meet those of an earlier undecided record is left to
// its decision: that record's decision may move or remove its files in the meantime, and on Windows a worker's
// open file would make that move or removal fail.
void CDigestsAhead::Admit(size_t index)
{
    const size_t end = std::min(Records.size(), index + Slots.size());
    if (Admitted >= end || Admitted > index + Slots.size() / 2)
        return;
    for (size_t i = Admitted; i < end; ++i) {
        CSlot& slot = Slots[i % Slots.size()];
        const UpdateFileEntry& record = Records[i];
        slot.Index = i;
        slot.Contained = IsContainedPath(record.Path);
        slot.State = CState::OnDecision;
        if (!slot.Contained)
            continue;
        slot.LocalKey = ClientPathKey(record.Path);
        slot.TempKey = ClientPathKey(record.Path + ".tmp");
        const bool meets = UndecidedAnyFile > 0 || (slot.LocalKey.AnyFile && !Undecided.empty()) ||
                           Undecided.count(slot.LocalKey.Hash) > 0 || Undecided.count(slot.TempKey.Hash) > 0;
        Undecided.insert(slot.LocalKey.Hash);
        Undecided.insert(slot.TempKey.Hash);
        UndecidedAnyFile += slot.LocalKey.AnyFile;
        if (meets || Workers.Size() == 0)
            continue;
        slot.Paths = CRecordPaths{record.Path, ProgramFilePath(record.Path), ProgramFilePath(record.Path) + ".tmp"};
        slot.Expected = ListedContent(record);
        slot.State = CState::Queued;
    }
    {
        std::lock_guard<std::mutex> guard(Lock);
        Admitted = end;
    }
    WorkReady.notify_all();
}

void CDigestsAhead::Work()
{
    std::unique_lock<std::mutex> lock(Lock);
    for (;;) {
        WorkReady.wait(lock, [this] { return Stopping || NextClaim < Admitted; });
        if (Stopping)
            return;
        CSlot& slot = Slots[NextClaim++ % Slots.size()];
        if (slot.State != CState::Queued)
            continue;
        slot.State = CState::Hashing;
        lock.unlock();
        CRecordDigests digests;
        bool computed = true;
        try {
            digests = ReadRecordDigests(slot.Paths, slot.Expected, Known);
        } catch (...) { // out of memory: the decision thread tries again
            computed = false;
        }
        lock.lock();
        slot.Digests = std::move(digests);
        slot.State = computed ? CState::Done : CState::Failed;
        DigestReady.notify_all();
    }
}

CRecordDigests CDigestsAhead::For(size_t index, const CRecordPaths& paths)
{
    Retire(index);
    Admit(index);
    CSlot& slot = Slots[index % Slots.size()];
    const CContentDigest expected = ListedContent(Records[index]);
    std::unique_lock<std::mutex> lock(Lock);
    // The workers never claim this record or one before it from now on: its slot is the decision's.
    NextClaim = std::max(NextClaim, index + 1);
    DigestReady.wait(lock, [&slot] { return slot.State != CState::Hashing; });
    const CState state = slot.State;
    slot.State = CState::Taken;
    CRecordDigests digests = std::move(slot.Digests);
    lock.unlock();
    // Left to the decision: an earlier decision may have changed the file since its folder was listed.
    if (state != CState::Done) {
        Known.LookAgain(paths.Local);
        return ReadRecordDigests(paths, expected, Known);
    }
    // A file hashed ahead and gone since is taken as gone, as it would have been had it gone before its digest. A
    // digest from the record rests on the folder's listing, no older than a digest taken ahead: not asked again.
    if ((!digests.Local.Md5.empty() && !digests.FromRecord && !PathExists(paths.Local)) || (!digests.Temp.Md5.empty() && !PathExists(paths.Temp)))
        return ReadRecordDigests(paths, expected, Known);
    return digests;
}
