// update.release: the release number in decimal digits and nothing else.
#include "check/release_record.h"

#include <string>

#include "support/file_digest.h"
#include "support/program_path.h"
#include "support/whole_file.h"

// Keeps one release number per release line in a small text file beside the program; what is read
// back must pass a strict digit test, and text that fails it counts as release 0.
bool ReleaseFromText(const std::string& text, int32_t* release)
{
    // The length test comes before stol, which therefore cannot overflow: 999999999 passes,
    // 1000000000 is refused.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *release = static_cast<int32_t>(std::stol(text)); // nine digits: never past MaxRelease
    return true;
}

std::string ReleaseRecordName(const std::string& channel)
{
    return channel.empty() ? "update.release" : "update.release." + channel;
}

int32_t AcceptedRelease(const std::string& channel)
{
    int32_t release = 0;
    return ReleaseFromText(ReadFileText(ProgramFilePath(ReleaseRecordName(channel))), &release) ? release : 0;
}

bool RecordAcceptedRelease(int32_t release, const std::string& channel)
{
    return WriteFileWhole(ProgramFilePath(ReleaseRecordName(channel)), std::to_string(release));
}
