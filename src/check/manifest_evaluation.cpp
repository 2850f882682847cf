// The evaluation of the server's file list against the disk: current files stay, complete earlier downloads
// move into place, everything else is queued for the download run.
#include "check/manifest_evaluation.h"

#include <string>
#include <utility>
#include <vector>

#include "check/file_list_budget.h"
#include "platform/file_system.h"
#include "platform/text_encoding.h"
#include "support/file_digest.h"
#include "support/json_document.h"
#include "support/program_path.h"
#include "support/update_log.h"

namespace {

// The digest of a file that exists, or the empty text.
std::string DigestIfPresent(const std::string& path)
{
    return PathExists(path) ? FileMd5Hex(path) : std::string();
}

// Reads record i; false when its name or path cannot be written in the system's narrow encoding.
bool ReadRecord(const CJsonDocument& list, int i, UpdateFileEntry* entry)
{
    const std::string record = "/File/" + std::to_string(i) + "/";
    entry->MD5 = list.GetText(record + "MD5");
    entry->Url = list.GetText(record + "Url");
    const bool name = Utf8ToNarrow(list.GetText(record + "Name"), &entry->Name);
    const bool path = Utf8ToNarrow(list.GetText(record + "Path"), &entry->Path);
    entry->Update = list.GetInt(record + "Update");
    return name && path;
}

// Every record of the payload, read before anything is touched; false when the payload is not JSON, has more
// records than the updater takes, or a record names a file this system cannot name: acting on the rest would
// report an update as complete that cannot be. The parsed document is released on return, so only the
// records stay in memory.
bool ReadFileList(const std::string& payload, std::vector<UpdateFileEntry>* records)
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
        if (!ReadRecord(list, static_cast<int>(i), &(*records)[i])) {
            const std::string record = "/File/" + std::to_string(i) + "/";
            LogEvent("file list: record " + std::to_string(i) + " (name " + LogQuote(list.GetText(record + "Name")) +
                     ", path " + LogQuote(list.GetText(record + "Path")) +
                     ") holds a character this system's code page cannot write: refused");
            return false;
        }
    LogEvent("file list: " + std::to_string(count) + " records");
    return true;
}

} // namespace

int EvaluateFileList(CUpdateNotify& notify, std::string payload)
{
    notify.SendText(L"开始处理更新信息...");
    std::vector<UpdateFileEntry> records;
    const bool readable = ReadFileList(payload, &records);
    std::string().swap(payload);
    if (!readable) {
        notify.SendText(L"解析更新信息失败!");
        return -1;
    }
    {
        std::lock_guard<std::mutex> guard(notify.ListMutex);
        notify.DownloadList.clear();
    }
    // The records to download are gathered at the front of the records themselves and become the queue at
    // the end, so that a long list is never held twice.
    size_t queued = 0;
    for (UpdateFileEntry& entry : records) {
        const std::string file = "file " + LogQuote(NarrowForLog(entry.Path)) + ": ";
        if (!IsContainedPath(entry.Path)) {
            LogEvent(file + "refused: the path leaves the program folder");
            continue;
        }
        const std::string localPath = ProgramFilePath(entry.Path);
        const std::string tempPath = localPath + ".tmp";
        const std::string localDigest = DigestIfPresent(localPath);
        const std::string tempDigest = DigestIfPresent(tempPath);
        if (SameDigest(localDigest, entry.MD5)) {
            LogEvent(file + "current");
            RemoveFile(tempPath);
            continue;
        }
        if (!tempDigest.empty() && SameDigest(tempDigest, entry.MD5)) {
            if (MoveReplacing(tempPath, localPath)) {
                LogEvent(file + "its complete .tmp was moved into place");
            } else {
                LogEvent(file + "its complete .tmp could not be moved into place (in use?): deferred to the client");
                std::lock_guard<std::mutex> guard(notify.ListMutex);
                notify.DeferredFilePaths.push_back(localPath);
            }
            continue;
        }
        LogEvent(file + (localDigest.empty() ? "missing" : "outdated") +
                 (tempDigest.empty() ? "" : ", its stale .tmp removed") + ": queued for download");
        if (!tempDigest.empty())
            RemoveFile(tempPath);
        if (&records[queued] != &entry)
            records[queued] = std::move(entry);
        ++queued;
    }
    records.resize(queued);
    records.shrink_to_fit();
    std::lock_guard<std::mutex> guard(notify.ListMutex);
    notify.DownloadList = std::move(records);
    if (!notify.DownloadList.empty() || !notify.DeferredFilePaths.empty())
        return 1;
    notify.SendText(L"您的客户端版本为最新版本！");
    return 0;
}
