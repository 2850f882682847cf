// update.kq: one compact JSON object, texts in the system's narrow encoding as the client reads them.
#include "download/pending_update_record.h"

#include <fstream>

#include "platform/file_system.h"
#include "platform/process.h"
#include "support/json_document.h"

namespace {

// The whole text under a temporary name, then one rename onto the record: a process ended mid-write leaves the
// earlier record or none, never a partial one beside a complete update.exe.tmp.
void WriteWhole(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::out | std::ios::trunc);
        if (!file.is_open())
            return;
        file << text;
        file.close();
        if (!file) {
            RemoveFile(temporary);
            return;
        }
    }
    if (!MoveReplacing(temporary, path))
        RemoveFile(temporary);
}

} // namespace

void WritePendingUpdateRecord(const std::string& targetDirectory, const std::string& tempPath,
                              const std::string& targetPath, const std::string& md5)
{
    std::string source;
    if (!FullPathName(tempPath, &source))
        return;
    CJsonDocument document;
    document.SetString("/source", source);
    document.SetString("/target", targetPath);
    document.SetString("/md5", md5);
    document.SetString("/process_id", std::to_string(CurrentProcessId()));
    WriteWhole(targetDirectory + PathSeparator + "update.kq", document.GetString(""));
}
