// update.release: the release number in decimal digits and nothing else.
#include "check/release_record.h"

#include <string>

#include "support/file_digest.h"
#include "support/program_path.h"
#include "support/whole_file.h"

namespace {

std::string RecordPath()
{
    return ProgramFilePath("update.release");
}

} // namespace

int32_t AcceptedRelease()
{
    const std::string text = ReadFileText(RecordPath());
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return static_cast<int32_t>(std::stol(text));
}

void RecordAcceptedRelease(int32_t release)
{
    WriteFileWhole(RecordPath(), std::to_string(release));
}
