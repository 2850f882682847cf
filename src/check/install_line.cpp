// update.channel and update.rollout.
#include "check/install_line.h"

#include "platform/system_random.h"
#include "support/channel_name.h"
#include "support/file_digest.h"
#include "support/program_path.h"
#include "support/update_log.h"
#include "support/whole_file.h"

namespace {

// The number as written: one or two digits.
bool ReadRolloutNumber(const std::string& text, int32_t* number)
{
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *number = std::stoi(text);
    return true;
}

// 0 to 99, every number as likely: a draw from 0 to 199 taken when below 200 (256 is no multiple of 100).
bool DrawRolloutNumber(int32_t* number)
{
    unsigned char draws[16];
    for (int attempt = 0; attempt < 64; ++attempt) {
        if (!SystemRandomBytes(draws, sizeof draws))
            return false;
        for (const unsigned char draw : draws) {
            if (draw < 200) {
                *number = static_cast<int32_t>(draw % 100);
                return true;
            }
        }
    }
    return false; // 1024 draws of 200 or more: no generator of this system does that
}

} // namespace

std::string InstallChannel()
{
    std::string name = ReadFileText(ProgramFilePath("update.channel"));
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
        name.pop_back();
    if (name.empty())
        return std::string();
    if (!IsChannelName(name)) {
        LogEvent("update.channel holds " + LogQuote(name, 40) + ", which is no line name (lower-case letters, "
                 "digits, '-' and '_'): the default line is followed");
        return std::string();
    }
    return name;
}

std::string CheckPathFor(const std::string& channel)
{
    return channel.empty() ? "/get/update/patch" : "/get/update/" + channel + "/patch";
}

int32_t InstallRolloutNumber()
{
    const std::string path = ProgramFilePath("update.rollout");
    int32_t number = -1;
    if (ReadRolloutNumber(ReadFileText(path), &number))
        return number;
    if (!DrawRolloutNumber(&number)) {
        LogEvent("rollout: no random number could be drawn: this run takes no staged release");
        return -1;
    }
    // Lost in a power cut, it is only drawn again: no flush needed.
    if (!WriteFileWhole(path, std::to_string(number), CDurability::Cached))
        LogEvent("rollout: update.rollout could not be written: the number is drawn again at the next start");
    return number;
}
