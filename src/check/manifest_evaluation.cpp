// The evaluation of the server's file list against the disk: current files stay, complete earlier downloads
// move into place, everything else is queued for the download run. The digests are computed ahead on every
// core; the decisions are taken one record at a time, in list order.
#include "check/manifest_evaluation.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "check/digests_ahead.h"
#include "check/file_list_budget.h"
#include "download/delta_fetch.h"
#include "download/pending_update_record.h"
#include "download/removed_files.h"
#include "download/resume_record.h"
#include "notify/check_progress.h"
#include "platform/file_system.h"
#include "platform/text_encoding.h"
#include "support/file_digest.h"
#include "support/json_document.h"
#include "support/own_files.h"
#include "support/path_key.h"
#include "support/program_path.h"
#include "support/update_log.h"

namespace {

// Reads record i; false when its name or path cannot be written in the system's narrow encoding.
bool ReadRecord(const CJsonDocument& list, int i, bool signedList, UpdateFileEntry* entry)
{
    const std::string record = "/File/" + std::to_string(i) + "/";
    entry->MD5 = list.GetText(record + "MD5");
    entry->Url = list.GetText(record + "Url");
    const bool name = Utf8ToNarrow(list.GetText(record + "Name"), &entry->Name);
    const bool path = Utf8ToNarrow(list.GetText(record + "Path"), &entry->Path);
    entry->Update = list.GetInt(record + "Update");
    entry->Size = list.GetCount(record + "Size");
    if (signedList)
        entry->SHA256 = list.GetText(record + "SHA256");
    // A patch the updater could not verify or size is no patch: the whole file is fetched instead.
    const int patches = list.GetArraySize(record + "Patches");
    for (int k = 0; k < patches; ++k) {
        const std::string at = record + "Patches/" + std::to_string(k) + "/";
        UpdateFilePatch patch{list.GetText(at + "From"), list.GetText(at + "Url"), list.GetText(at + "MD5"),
                              list.GetCount(at + "Size"), signedList ? list.GetText(at + "SHA256") : std::string()};
        if (!patch.From.empty() && !patch.Url.empty() && !patch.MD5.empty() && patch.Size >= 0 &&
            (!signedList || !patch.SHA256.empty()))
            entry->Patches.push_back(std::move(patch));
    }
    return name && path;
}

// The files the list says have left the release; a record the system cannot name, or one that names a file the
// list still has, is passed over: removing is never worth a doubt.
std::vector<RemovedFileEntry> ReadRemovedFiles(const CJsonDocument& list, const std::vector<UpdateFileEntry>& records)
{
    std::unordered_set<size_t> listed;
    bool listedAnyFile = false; // a short (8.3) name may be any file, the ones to remove among them
    for (const UpdateFileEntry& entry : records) {
        const CPathKey key = ClientPathKey(entry.Path);
        listed.insert(key.Hash);
        listedAnyFile = listedAnyFile || key.AnyFile;
    }
    std::vector<RemovedFileEntry> removed;
    const auto count = std::min<size_t>(static_cast<size_t>(list.GetArraySize("/Removed")), MaxFileRecords);
    for (size_t i = 0; i < count; ++i) {
        const std::string at = "/Removed/" + std::to_string(i) + "/";
        RemovedFileEntry entry;
        const CPathKey key = Utf8ToNarrow(list.GetText(at + "Path"), &entry.Path) ? ClientPathKey(entry.Path) : CPathKey{0, true};
        if (entry.Path.empty() || key.AnyFile || listedAnyFile || listed.count(key.Hash) != 0) {
            LogEvent("file list: removed file " + LogQuote(list.GetText(at + "Path")) +
                     " passed over: it may be a file the list still has, or cannot be named here");
            continue;
        }
        for (int k = 0; k < list.GetArraySize(at + "MD5"); ++k)
            entry.MD5.push_back(list.GetText(at + "MD5/" + std::to_string(k)));
        removed.push_back(std::move(entry));
    }
    return removed;
}

// Every record of the payload, read before anything is touched; false when the payload is not JSON, has more
// records than the updater takes, or a record names a file this system cannot name: acting on the rest would
// report an update as complete that cannot be. The parsed document is released on return, so only the
// records stay in memory.
bool ReadFileList(const std::string& payload, bool signedList, std::vector<UpdateFileEntry>* records,
                  std::vector<RemovedFileEntry>* removed)
{
    CJsonDocument list;
    if (!list.Parse(payload)) {
        LogEvent("file list: not JSON: refused");
        return false;
    }
    const auto count = static_cast<size_t>(list.GetArraySize("/File"));
    if (count > MaxFileRecords) {
        LogEvent("file list: " + std::to_string(count) + " records, over the limit of " +
                 std::to_string(MaxFileRecords) + ": refused");
        return false;
    }
    records->resize(count);
    for (size_t i = 0; i < records->size(); ++i)
        if (!ReadRecord(list, static_cast<int>(i), signedList, &(*records)[i])) {
            const std::string record = "/File/" + std::to_string(i) + "/";
            LogEvent("file list: record " + std::to_string(i) + " (name " + LogQuote(list.GetText(record + "Name")) +
                     ", path " + LogQuote(list.GetText(record + "Path")) +
                     ") holds a character this system's code page cannot write: refused");
            return false;
        }
    *removed = ReadRemovedFiles(list, *records);
    LogEvent("file list: " + std::to_string(count) + " records" +
             (removed->empty() ? "" : ", " + std::to_string(removed->size()) + " files that left the release"));
    return true;
}

// Why the record cannot be acted on, or the empty text when it can.
std::string RecordRefusal(const UpdateFileEntry& entry, bool signedList)
{
    if (!IsContainedPath(entry.Path))
        return "the path leaves the program folder";
    const std::string own = OwnFileRefusal(entry.Path);
    if (!own.empty())
        return own;
    // Nothing could ever be verified against it.
    if (entry.MD5.empty())
        return "the list gives no digest";
    // A signed list binds each file by its SHA-256 and size, which no second file can match as one can an MD5.
    if (signedList && (entry.SHA256.empty() || entry.Size < 0))
        return "the signed list gives no SHA-256 and size";
    return std::string();
}

// A list with a record the updater refuses is refused whole, before anything is touched: acting on the rest
// would end in "current" or "updated" while the refused file stays as it is for good.
bool EveryRecordTaken(const std::vector<UpdateFileEntry>& records, bool signedList)
{
    size_t refused = 0;
    for (const UpdateFileEntry& entry : records) {
        const std::string why = RecordRefusal(entry, signedList);
        if (why.empty())
            continue;
        LogEvent("file " + LogQuote(NarrowForLog(entry.Path)) + ": refused: " + why);
        ++refused;
    }
    if (refused != 0)
        LogEvent("file list: " + std::to_string(refused) + " of " + std::to_string(records.size()) +
                 " records refused: the list is refused whole");
    return refused == 0;
}

// A complete .tmp moves into place; the updater's own new copy is left for the client with its record instead,
// as the running program cannot be replaced; a file that cannot be moved now is left for the client too.
// Tally.ReadyFiles counts the files placed: the updater's own copy is the client's to install.
void PlaceCompleteTemp(CUpdateNotify& notify, const UpdateFileEntry& entry, const std::string& file,
                       const std::string& tempPath, const std::string& localPath)
{
    if (IsUpdaterItself(entry.Path)) {
        const bool recorded = LeaveUpdateForClient(tempPath, localPath, entry.MD5);
        LogEvent(file + (recorded ? "its complete .tmp is the updater's own new copy: hand-off record update.kq written"
                                  : "its complete .tmp is the updater's own new copy, but the hand-off record could "
                                    "not be written: the .tmp is removed, to be downloaded again"));
        if (!recorded)
            return;
    } else if (InstallReplacing(tempPath, localPath)) {
        LogEvent(file + "its complete .tmp was moved into place");
        ++notify.Tally.ReadyFiles;
        return;
    } else {
        LogEvent(file + "its complete .tmp could not be moved into place (in use?): deferred to the client");
    }
    std::lock_guard<std::mutex> guard(notify.ListMutex);
    notify.DeferredFilePaths.push_back(localPath);
}

// Keeps only the patch from the version on disk (none when the file is missing, unreadable or another version).
void ChoosePatch(const std::string& localDigest, UpdateFileEntry& entry)
{
    std::vector<UpdateFilePatch> chosen;
    for (UpdateFilePatch& patch : entry.Patches)
        if (SameDigest(localDigest, patch.From)) {
            chosen.push_back(std::move(patch));
            break;
        }
    entry.Patches.swap(chosen);
}

// A patch download an earlier start left part-way is kept to go on from when it is still the chosen patch's;
// any other is removed. The bytes kept.
int64_t PatchBytesKept(const std::string& tempPath, const UpdateFileEntry& entry)
{
    int64_t kept = 0;
    if (!entry.Patches.empty()) {
        std::string validator;
        kept = ResumableBytes(PatchDownloadPath(tempPath), PatchAsEntry(entry), &validator);
    }
    if (kept == 0)
        RemovePatchDownload(tempPath);
    return kept;
}

std::string LocalState(const CRecordDigests& digests, const std::string& localPath)
{
    if (!digests.Local.Md5.empty())
        return "outdated";
    return PathExists(localPath) ? "unreadable" : "missing";
}

// The files found current, counted by their top folder, so that the log of a large install stays short.
class CCurrentTally {
public:
    void Count(const std::string& relative)
    {
        const size_t separator = relative.find_first_of("/\\");
        ++Folders[separator == std::string::npos ? std::string() : relative.substr(0, separator)];
        ++Total;
    }
    void Log() const
    {
        if (Total == 0)
            return;
        std::string line = "file list: " + std::to_string(Total) + (Total == 1 ? " current file:" : " current files:");
        size_t shown = 0;
        for (const auto& folder : Folders) {
            if (++shown > 50) {
                line += " and " + std::to_string(Folders.size() - 50) + " folders more";
                break;
            }
            line += (shown > 1 ? ", " : " ") + std::to_string(folder.second) + " in " +
                    (folder.first.empty() ? std::string("the top folder") : LogQuote(NarrowForLog(folder.first)));
        }
        LogEvent(line);
    }

private:
    std::map<std::string, size_t> Folders;
    size_t Total = 0;
};

// What a decision works with.
struct CEvaluationRun {
    CUpdateNotify& Notify;
    CDigestsAhead& Ahead;
    CKnownDigests& Known;
    CCurrentTally Current;
    EEvaluation Purpose;
};

// A current file's .tmp, resume record and patch download are of no more use. Most files have none, which the
// folder's listing shows without a failed removal for each (a round trip to the system under Wine).
void RemoveLeftovers(CKnownDigests& known, const std::string& tempPath)
{
    const std::string patch = PatchDownloadPath(tempPath);
    for (const std::string& path : {tempPath, ResumeRecordPath(tempPath), patch, ResumeRecordPath(patch)})
        if (!known.SurelyAbsent(path)) {
            RemoveFile(tempPath);
            RemoveResumeRecord(tempPath);
            RemovePatchDownload(tempPath);
            return;
        }
}

// What the next check's digest record keeps of the record's file, when its digest was taken and the file stays.
void NoteDigest(CKnownDigests& known, const UpdateFileEntry& entry, CRecordDigests& digests)
{
    if (digests.Local.Md5.empty() || digests.LocalStamp.Length < 0)
        return;
    CKnownFile file;
    file.Path = entry.Path;
    file.Stamp = digests.LocalStamp;
    file.HashedAt = digests.HashedAt;
    file.Digest = std::move(digests.Local);
    known.Note(std::move(file), digests.FromRecord);
}

// Keeps, moves or defers the record's file as the digests say; true when the record is to be downloaded.
bool Decide(CEvaluationRun& run, size_t index, UpdateFileEntry& entry)
{
    CUpdateNotify& notify = run.Notify;
    // The updater itself under any spelling: its record names the folder's update.exe as the client compares it.
    const std::string localPath = ProgramFilePath(IsUpdaterItself(entry.Path) ? std::string("update.exe") : entry.Path);
    const std::string tempPath = localPath + ".tmp";
    CRecordDigests digests = run.Ahead.For(index, CRecordPaths{entry.Path, localPath, tempPath});
    const CContentDigest listed = ListedContent(entry);
    if (SameContent(digests.Local, listed)) {
        run.Current.Count(entry.Path);
        NoteDigest(run.Known, entry, digests);
        RemoveLeftovers(run.Known, tempPath);
        return false;
    }
    // Named in the log from here on only: most files of a large install are current, and their names cost.
    const std::string file = "file " + LogQuote(NarrowForLog(entry.Path)) + ": ";
    // Hashed ahead: the .tmp may have been written since, and only the file hashed may move.
    if (!digests.Temp.Md5.empty() && !TempStillAsHashed(digests, tempPath)) {
        LogEvent(file + "its .tmp changed after it was hashed: hashed again");
        digests = ReadRecordDigests(CRecordPaths{entry.Path, localPath, tempPath}, listed, run.Known);
    }
    if (SameContent(digests.Temp, listed)) {
        // What fetched it is of no more use: a power loss may have kept it beside the complete .tmp.
        RemoveResumeRecord(tempPath);
        RemovePatchDownload(tempPath);
        if (run.Purpose == EEvaluation::Ahead) {
            LogEvent(file + "its complete .tmp matches the list: it waits for the next start");
            NoteDigest(run.Known, entry, digests);
        } else {
            // The file is another from here on: the next check reads it, and so does a later record of this list.
            run.Known.LookAgain(localPath);
            PlaceCompleteTemp(notify, entry, file, tempPath, localPath);
        }
        return false;
    }
    // A download an earlier start left part-way goes on where it stopped; any other .tmp is stale.
    std::string validator;
    const int64_t partial = digests.Temp.Md5.empty() ? 0 : ResumableBytes(tempPath, entry, &validator);
    if (partial == 0) {
        RemoveFile(tempPath);
        RemoveResumeRecord(tempPath);
    }
    // The bytes of a whole download under way are worth more than a patch; otherwise a patch from the version on
    // disk, when the list has one, is fetched in place of the file.
    ChoosePatch(partial > 0 ? std::string() : digests.Local.Md5, entry);
    const std::string state = LocalState(digests, localPath);
    NoteDigest(run.Known, entry, digests);
    const int64_t patchKept = PatchBytesKept(tempPath, entry);
    LogEvent(file + state +
             (partial > 0 ? ", the " + std::to_string(partial) + " bytes of its .tmp kept to go on from"
                          : digests.Temp.Md5.empty() ? "" : ", its stale .tmp removed") +
             (entry.Patches.empty() ? std::string()
                                    : ", patched from its version " + entry.Patches.front().From +
                                          (patchKept > 0 ? " (" + std::to_string(patchKept) + " bytes of the patch kept)" : "")) +
             ": queued for download");
    return true;
}

} // namespace

int EvaluateFileList(CUpdateNotify& notify, std::string payload, bool signedList, EEvaluation purpose,
                     EDigestTrust trust)
{
    notify.SendText(L"开始处理更新信息...");
    std::vector<UpdateFileEntry> records;
    std::vector<RemovedFileEntry> removed;
    const bool readable = ReadFileList(payload, signedList, &records, &removed);
    std::string().swap(payload);
    if (!readable) {
        notify.SendText(L"解析更新信息失败!");
        return -1;
    }
    if (!EveryRecordTaken(records, signedList)) {
        notify.SendText(L"解析更新数据失败!");
        return -1;
    }
    {
        std::lock_guard<std::mutex> guard(notify.ListMutex);
        notify.DownloadList.clear();
    }
    notify.Tally.ReadyFiles = 0;
    // The records to download are gathered at the front of the records themselves and become the queue at
    // the end, so that a long list is never held twice.
    size_t queued = 0, decided = 0;
    CKnownDigests known(trust);
    {
        CDigestsAhead ahead(records, known);
        CEvaluationRun run{notify, ahead, known, {}, purpose};
        CCheckProgress progress(notify, records); // the window shows how far it is once this takes over a second
        for (decided = 0; decided < records.size() && notify.GoesOn(); ++decided)
            if (progress.Decided(decided, Decide(run, decided, records[decided]))) {
                if (queued != decided)
                    records[queued] = std::move(records[decided]);
                ++queued;
            }
        run.Current.Log();
    }
    const bool stopped = decided < records.size();
    known.Save(stopped); // once the workers have ended
    if (stopped) {
        LogEvent("file list: the check stopped after " + std::to_string(decided) + " of " +
                 std::to_string(records.size()) + " records: the window closed");
        return -1;
    }
    records.resize(queued);
    records.shrink_to_fit();
    {
        std::lock_guard<std::mutex> guard(notify.ListMutex);
        notify.DownloadList = std::move(records);
        notify.RemovedFiles = std::move(removed);
        if (!notify.DownloadList.empty() || !notify.DeferredFilePaths.empty())
            return EVALUATION_WORK;
    }
    if (purpose == EEvaluation::Ahead)
        return EVALUATION_CURRENT;
    // Nothing to download: the files that left the release go now, as they would at the end of a run.
    RemoveLeftFiles(notify.RemovedFiles);
    if (notify.Tally.ReadyFiles > 0)
        return EVALUATION_PLACED;
    notify.SendText(L"您的客户端版本为最新版本！");
    return EVALUATION_CURRENT;
}
