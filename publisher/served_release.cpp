// The served release read from the site's answer as a keyed updater reads it.
#include "publisher/served_release.h"

#include <filesystem>

#include "check/list_routing.h"
#include "check/signed_list.h"
#include "publisher/release_lines.h"
#include "publisher/release.h"
#include "support/json_document.h"

// Checks the file's envelope before filling anything, so an early return leaves the defaults, with
// Signed false. The signature only has to be present; it is not verified here.
CServedAnswer ReadServedAnswer(const std::string& outputFolder, const std::string& channel)
{
    const std::filesystem::path path = std::filesystem::u8path(outputFolder) / std::filesystem::u8path(AnswerPathOf(channel));
    CServedAnswer served;
    std::error_code failure;
    if (!std::filesystem::is_regular_file(path, failure))
        return served;
    const std::string answer = ReadUtf8PathText(path.u8string());
    CJsonDocument envelope;
    // A signed answer's list is a string, and its release a whole number in range.
    if (!envelope.Parse(answer) || envelope.GetString("/Signature").empty() ||
        envelope.GetText("/ResultData").empty() || envelope.GetCount("/Release") < 0 ||
        envelope.GetCount("/Release") > MaxRelease)
        return served;
    served.Signed = true;
    served.Release = static_cast<int32_t>(envelope.GetCount("/Release"));
    served.Answer = answer;
    CListRouting routing;
    // A list whose routing cannot be read, or that has no rollout, leaves Staged at 0 while the
    // answer still counts as signed.
    if (ReadListRouting(envelope.GetString("/ResultData"), &routing) && routing.HasRollout)
        served.Staged = routing.RolloutRelease;
    return served;
}

std::string ReleaseNumberRefusal(const CServedAnswer& served, int32_t release, const std::string* newAnswer)
{
    // Tested first, since a staged number may be above the served one: with 7 served and 9 staged,
    // 8 is refused and 10 suggested.
    if (served.Signed && release <= served.Staged)
        return "the site stages release " + std::to_string(served.Staged) + " for part of the installs, and those "
               "that took it refuse a lower number; publish with --release " + std::to_string(served.Staged + 1) +
               " or higher";
    // An equal number passes while newAnswer is null, so the check has to be repeated once the
    // answer is made.
    if (!served.Signed || release > served.Release || (release == served.Release && !newAnswer))
        return std::string();
    // The whole answer is compared byte for byte, signature included.
    if (release == served.Release && *newAnswer == served.Answer)
        return std::string();
    // Widened before adding, so the largest int32_t does not overflow.
    const std::string next = std::to_string(static_cast<int64_t>(served.Release) + 1);
    if (release < served.Release)
        return "the site serves signed release " + std::to_string(served.Release) + ", and updaters that took it "
               "refuse a lower number; publish with --release " + next + " or higher";
    return "the site serves signed release " + std::to_string(served.Release) + " with another list, and one "
           "number names one list; publish with --release " + next + " or higher";
}
