// The evaluation of the server's file list against the disk: current files stay, complete earlier downloads
// move into place, everything else is queued for the download run.
#include <string>

#include "platform/file_system.h"
#include "platform/text_encoding.h"
#include "support/file_digest.h"
#include "support/json_document.h"
#include "support/program_path.h"
#include "ui/win_update.h"

namespace {

// The digest of a file that exists, or the empty text.
std::string DigestIfPresent(const std::string& path)
{
    return PathExists(path) ? FileMd5Hex(path) : std::string();
}

// Reads record i; false when its path cannot be written in the system's narrow encoding.
bool ReadRecord(const CJsonDocument& list, int i, UpdateFileEntry* entry)
{
    const std::string record = "/File/" + std::to_string(i) + "/";
    entry->MD5 = list.GetText(record + "MD5");
    entry->Url = list.GetText(record + "Url");
    Utf8ToNarrow(list.GetText(record + "Name"), &entry->Name);
    bool representable = Utf8ToNarrow(list.GetText(record + "Path"), &entry->Path);
    entry->Update = list.GetInt(record + "Update");
    return representable;
}

} // namespace

int CWinUpdate::EvaluateManifest(std::string payload)
{
    SendStatus(STATUS_TEXT, reinterpret_cast<intptr_t>(L"开始处理更新信息..."));
    CJsonDocument list;
    if (!list.Parse(payload)) {
        SendStatus(STATUS_TEXT, reinterpret_cast<intptr_t>(L"解析更新信息失败!"));
        return -1;
    }
    {
        std::lock_guard<std::mutex> guard(ListMutex);
        DownloadList.clear();
    }
    const int count = list.GetArraySize("/File");
    for (int i = 0; i < count; ++i) {
        UpdateFileEntry entry;
        if (!ReadRecord(list, i, &entry) || !IsContainedPath(entry.Path))
            continue;
        const std::string localPath = ProgramFilePath(entry.Path);
        const std::string tempPath = localPath + ".tmp";
        const std::string localDigest = DigestIfPresent(localPath);
        const std::string tempDigest = DigestIfPresent(tempPath);
        if (localDigest == entry.MD5) {
            RemoveFile(tempPath);
            continue;
        }
        if (!tempDigest.empty() && tempDigest == entry.MD5) {
            if (!MoveReplacing(tempPath, localPath)) {
                std::lock_guard<std::mutex> guard(ListMutex);
                DeferredFilePaths.push_back(localPath);
            }
            continue;
        }
        if (!tempDigest.empty())
            RemoveFile(tempPath);
        std::lock_guard<std::mutex> guard(ListMutex);
        DownloadList.push_back(entry);
    }
    std::lock_guard<std::mutex> guard(ListMutex);
    if (!DownloadList.empty() || !DeferredFilePaths.empty())
        return 1;
    SendStatus(STATUS_TEXT, reinterpret_cast<intptr_t>(L"您的客户端版本为最新版本！"));
    return 0;
}
