// update.kq: one compact JSON object, texts in the system's narrow encoding as the client reads them.
#include "download/pending_update_record.h"

#include <algorithm>

#include "platform/file_system.h"
#include "platform/process.h"
#include "support/json_document.h"
#include "support/whole_file.h"

namespace {

// Decimal digits only, within 32 bits.
bool NumberFromText(const std::string& text, uint32_t* number)
{
    // Ten digits are enough for UINT32_MAX (4294967295) and keep the 64-bit sum below from
    // overflowing. Leading zeros count too, so "00000000001" is refused for its eleven characters.
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    // Ten digits can still be too large: 4294967296 gets this far and is refused, with *number
    // left untouched.
    if (value > UINT32_MAX)
        return false;
    *number = static_cast<uint32_t>(value);
    return true;
}

std::string RecordPath(const std::string& folder)
{
    return folder + PathSeparator + "update.kq";
}

// "length:write time:volume:index"; empty when the file has no stamp.
std::string StampText(const std::string& path)
{
    CFileStamp stamp;
    if (!ReadFileStamp(path, &stamp))
        return std::string();
    return std::to_string(stamp.Length) + ":" + std::to_string(stamp.WriteTime) + ":" + std::to_string(stamp.Volume) +
           ":" + std::to_string(stamp.Index);
}

bool SameFile(const std::string& a, const std::string& b)
{
    CFileStamp stampA, stampB;
    // False when either file cannot be read, so two missing files never count as the same one
    // here.
    return ReadFileStamp(a, &stampA) && ReadFileStamp(b, &stampB) && stampA.Volume == stampB.Volume &&
           stampA.Index == stampB.Index;
}

bool NamesFile(const std::string& named, const std::string& file)
{
    // The names are compared first so that a file that is not there can still match; identity then
    // catches another spelling of a file that exists.
    return SamePathName(named, file) || SameFile(named, file);
}

} // namespace

bool WritePendingUpdateRecord(const std::string& targetDirectory, const std::string& tempPath,
                              const std::string& targetPath, const std::string& md5, int32_t handOffs)
{
    std::string source;
    // Nothing has been written yet, so a failure here leaves an earlier update.kq as it was.
    if (!FullPathName(tempPath, &source))
        return false;
    CJsonDocument document;
    document.SetString("/source", source);
    document.SetString("/target", targetPath);
    document.SetString("/md5", md5);
    document.SetString("/process_id", std::to_string(CurrentProcessId()));
    if (handOffs > 0)
        document.SetString("/hand_offs", std::to_string(handOffs));
    // A target that cannot be stamped leaves the member out, and PendingRecordIsStale then falls
    // back to comparing write times.
    const std::string stamp = StampText(targetPath);
    if (!stamp.empty())
        document.SetString("/target_stamp", stamp);
    return WriteFileWhole(RecordPath(targetDirectory), document.GetString(""));
}

// A member that is missing reads as the empty text, and so does every member of a root that is no object.
bool ReadPendingUpdateRecord(const std::string& text, CPendingUpdate* record)
{
    CJsonDocument document;
    if (!document.Parse(text))
        return false;
    record->Source = document.GetString("/source");
    record->Target = document.GetString("/target");
    record->Md5 = document.GetString("/md5");
    uint32_t handOffs = 0;
    const std::string handOffsText = document.GetString("/hand_offs");
    // A missing count is accepted and stays 0, while one that is present but malformed refuses the
    // whole record.
    if (!handOffsText.empty() && !NumberFromText(handOffsText, &handOffs))
        return false;
    // The bound is applied before the cast to a signed type: 4294967295 would otherwise turn
    // negative, and reads as 1000 instead.
    record->HandOffs = static_cast<int32_t>(std::min<uint32_t>(handOffs, 1000));
    record->TargetStamp = document.GetString("/target_stamp");
    // The fields are already filled when this check fails, so after false the caller must not use
    // *record. NumberFromText refuses an empty text, which makes a missing process id a failure
    // too.
    return !record->Source.empty() && !record->Target.empty() && !record->Md5.empty() &&
           NumberFromText(document.GetString("/process_id"), &record->ProcessId);
}

bool RecordNamesFolder(const CPendingUpdate& record, const std::string& folder)
{
    const std::string target = folder + PathSeparator + "update.exe";
    return NamesFile(record.Target, target) && NamesFile(record.Source, target + ".tmp");
}

bool PendingRecordIsStale(const CPendingUpdate& record, const std::string& folder)
{
    const std::string target = folder + PathSeparator + "update.exe";
    if (!record.TargetStamp.empty()) {
        const std::string now = StampText(target);
        // A target that cannot be read does not make the record stale; it takes a readable one
        // with another stamp, such as "120:9:1:8" against a recorded "100:5:1:7".
        return !now.empty() && now != record.TargetStamp;
    }
    CFileStamp written, replaced;
    // Both files must be readable and update.kq strictly older; equal write times do not count as
    // stale.
    return ReadFileStamp(RecordPath(folder), &written) && ReadFileStamp(target, &replaced) &&
           written.WriteTime < replaced.WriteTime;
}

bool LeaveUpdateForClient(const std::string& tempPath, const std::string& targetPath, const std::string& md5)
{
    if (WritePendingUpdateRecord(ParentDirectory(targetPath), tempPath, targetPath, md5))
        return true;
    RemoveFile(tempPath);
    return false;
}
