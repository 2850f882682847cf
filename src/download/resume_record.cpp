// The resume record: four lines of text, "url", "md5", "validator" and "length", each a name, a space and
// the value.
#include "download/resume_record.h"

#include <cstdlib>
#include <sstream>

#include "platform/file_system.h"
#include "support/file_digest.h"
#include "support/whole_file.h"

namespace {

bool FitsOnALine(const std::string& value)
{
    // The record is read back line by line, so a line break inside a value would split it, and the
    // rest could pass for another member.
    return value.find_first_of("\r\n") == std::string::npos;
}

bool ReadResumeRecord(const std::string& tempPath, CResumeRecord* record)
{
    std::istringstream text(ReadFileText(ResumeRecordPath(tempPath)));
    std::string line;
    // One bit for each name, so that 15 means all four were seen. A record that ends after "md5"
    // gives 1 + 2 = 3 and is refused; a repeated name sets the same bit again and its last value
    // wins.
    int found = 0;
    while (std::getline(text, line)) {
        const size_t space = line.find(' ');
        // Only the first space splits the line, so a value may itself hold spaces. On a line
        // without one, substr(0, npos) takes the whole line as the name.
        const std::string name = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
        if (name == "url")
            record->Url = value, found |= 1;
        else if (name == "md5")
            record->Md5 = value, found |= 2;
        else if (name == "validator")
            record->Validator = value, found |= 4;
        else if (name == "length")
            record->Length = value.empty() ? -1 : std::strtoll(value.c_str(), nullptr, 10), found |= 8;
    }
    return found == 15;
}

} // namespace

std::string ResumeRecordPath(const std::string& tempPath)
{
    return tempPath + ".resume";
}

bool WriteResumeRecord(const std::string& tempPath, const CResumeRecord& record)
{
    if (!FitsOnALine(record.Url) || !FitsOnALine(record.Md5) || !FitsOnALine(record.Validator))
        return false;
    // Lost with a power cut, it costs only the .tmp's bytes downloaded again; a flush for every try would cost more.
    return WriteFileWhole(ResumeRecordPath(tempPath), "url " + record.Url + "\nmd5 " + record.Md5 + "\nvalidator " +
                                                          record.Validator + "\nlength " +
                                                          std::to_string(record.Length) + "\n", CDurability::Cached);
}

int64_t ResumableBytes(const std::string& tempPath, const UpdateFileEntry& entry, std::string* validator)
{
    CResumeRecord record;
    // The record must belong to this very entry: after a change of address or digest, the bytes on
    // disk may be part of another file.
    if (!ReadResumeRecord(tempPath, &record) || record.Url != entry.Url || !SameDigest(record.Md5, entry.MD5) ||
        record.Validator.empty())
        return 0;
    const int64_t bytes = FileLength(tempPath);
    // A length of -1 is unknown, so any .tmp that is not empty will do. With a length of 1000, 999
    // bytes can be continued and 1000 cannot, as nothing would be left to fetch.
    if (bytes <= 0 || (record.Length >= 0 && bytes >= record.Length))
        return 0;
    *validator = record.Validator;
    return bytes;
}

void RemoveResumeRecord(const std::string& tempPath)
{
    RemoveFile(ResumeRecordPath(tempPath));
}
