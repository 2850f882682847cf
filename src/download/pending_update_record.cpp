// update.kq: one compact JSON object, texts in the system's narrow encoding as the client reads them.
#include "download/pending_update_record.h"

#include <fstream>

#include "platform/file_system.h"
#include "platform/process.h"
#include "support/json_document.h"

void WritePendingUpdateRecord(const std::string& targetDirectory, const std::string& tempPath,
                              const std::string& targetPath, const std::string& md5)
{
    // Resolved before the file is opened, so that a failure leaves an earlier record as it was.
    std::string source;
    if (!FullPathName(tempPath, &source))
        return;
    std::ofstream record(targetDirectory + PathSeparator + "update.kq", std::ios::out | std::ios::trunc);
    if (!record.is_open())
        return;
    CJsonDocument document;
    document.SetString("/source", source);
    document.SetString("/target", targetPath);
    document.SetString("/md5", md5);
    document.SetString("/process_id", std::to_string(CurrentProcessId()));
    record << document.GetString("");
}
