// update.kq: one compact JSON object, texts in the system's narrow encoding as the client reads them.
#include "download/pending_update_record.h"

#include "platform/file_system.h"
#include "platform/process.h"
#include "support/json_document.h"
#include "support/whole_file.h"

bool WritePendingUpdateRecord(const std::string& targetDirectory, const std::string& tempPath,
                              const std::string& targetPath, const std::string& md5)
{
    std::string source;
    if (!FullPathName(tempPath, &source))
        return false;
    CJsonDocument document;
    document.SetString("/source", source);
    document.SetString("/target", targetPath);
    document.SetString("/md5", md5);
    document.SetString("/process_id", std::to_string(CurrentProcessId()));
    return WriteFileWhole(targetDirectory + PathSeparator + "update.kq", document.GetString(""));
}
