// The staged rollout's decision on the install's side.
#include "check/release_choice.h"

#include <optional>
#include <utility>

#include "check/kept_answer_fetch.h"
#include "check/list_expiry.h"
#include "check/list_routing.h"
#include "check/signed_list.h"
#include "check/release_record.h"
#include "notify/status_codes.h"
#include "support/update_log.h"

namespace {

std::string LineName(const std::string& channel)
{
    return channel.empty() ? "the default line" : "the line " + channel;
}

std::string LineText(const std::string& channel)
{
    return channel.empty() ? "" : " on the line " + channel;
}

// The list's routing, when it belongs to the install's line; false (logged) otherwise.
bool ReadRoutingFor(const CInstallLine& line, const std::string& fileList, CListRouting* routing)
{
    if (!ReadListRouting(fileList, routing)) {
        LogEvent("check: the list's Channel or Rollout member is malformed: refused");
        return false;
    }
    if (routing->Channel != line.Channel) {
        LogEvent("check: the list is for " + LineName(routing->Channel) + ", this install follows " +
                 LineName(line.Channel) + ": refused");
        return false;
    }
    return true;
}

// Whether this install takes the staged release: it is within the share, or took the release before (a
// narrowed or halted rollout never sends an install back).
bool TakesStagedRelease(const CInstallLine& line, const CListRouting& routing)
{
    const int32_t newest = AcceptedRelease(line.Channel);
    const bool taken = newest >= routing.RolloutRelease;
    const bool within = line.RolloutNumber >= 0 && line.RolloutNumber < routing.RolloutPercent;
    LogEvent("rollout: release " + std::to_string(routing.RolloutRelease) + " is staged for " +
             std::to_string(routing.RolloutPercent) + " % of installs; this install's number is " +
             std::to_string(line.RolloutNumber) + (taken ? ", and it took that release before" : "") + ": " +
             (taken || within ? "it takes the staged release" : "it stays on the answer's release"));
    return taken || within;
}

// Fetches (through the line's kept staged list) and verifies the staged release's list in place of the answer's.
uintptr_t FetchStagedList(const CInstallLine& line, const CListRouting& routing, CKeptAnswerFetch& fetch,
                          CCheckedList* list)
{
    std::string response;
    const bool fetched = fetch.Fetch(&response);
    CCheckedList staged;
    const uintptr_t verdict = ReadCheckAnswer(fetched, std::move(response), line.PublicKey, &staged);
    if (verdict != STATUS_CHECK_RESULT)
        return verdict;
    if (staged.Release != routing.RolloutRelease) {
        LogEvent("check: the staged list is release " + std::to_string(staged.Release) + ", not release " +
                 std::to_string(routing.RolloutRelease) + " as the answer says: refused");
        return STATUS_DATA_INVALID;
    }
    // A keyed build checked the expiry with the signature; an unkeyed one holds a stated expiry too.
    if (line.PublicKey.empty()) {
        int64_t expires = 0;
        std::string written;
        ReadListExpiry(staged.FileList, &expires, &written);
        const std::string refusal = written.empty() ? std::string() : ListExpiryRefusal(staged.FileList);
        if (!refusal.empty()) {
            LogEvent("check: " + refusal + ": refused");
            return STATUS_DATA_INVALID;
        }
    }
    CListRouting stagedRouting;
    if (!ReadRoutingFor(line, staged.FileList, &stagedRouting))
        return STATUS_DATA_INVALID;
    *list = std::move(staged);
    return STATUS_CHECK_RESULT;
}

// Whether a keyed build may take the release on the install's line: never one older than the newest it
// accepted there.
bool ReleaseAllowed(int32_t release, bool keyed, const std::string& channel)
{
    const int32_t newest = AcceptedRelease(channel);
    if (keyed && release < newest) {
        LogEvent("check: signed release " + std::to_string(release) + " is older than release " +
                 std::to_string(newest) + ", the newest accepted" + LineText(channel) + ": refused");
        return false;
    }
    return true;
}

} // namespace

uintptr_t ChooseRelease(const CInstallLine& line, CCheckedList* list)
{
    CListRouting routing;
    if (!ReadRoutingFor(line, list->FileList, &routing))
        return STATUS_DATA_INVALID;
    std::optional<CKeptAnswerFetch> stagedFetch;
    if (routing.HasRollout && routing.RolloutRelease <= list->Release) {
        LogEvent("rollout: the staged release " + std::to_string(routing.RolloutRelease) +
                 " is not above the answer's: the pointer is ignored");
    } else if (routing.HasRollout && TakesStagedRelease(line, routing)) {
        stagedFetch.emplace(RolloutListUrl(line.CheckUrl, routing.RolloutRelease),
                            KeptAnswerName(EKeptList::Staged, line.Channel));
        const uintptr_t verdict = FetchStagedList(line, routing, *stagedFetch, list);
        if (verdict != STATUS_CHECK_RESULT)
            return verdict;
    }
    list->Staged = stagedFetch.has_value();
    if (!ReleaseAllowed(list->Release, !line.PublicKey.empty(), line.Channel))
        return STATUS_DATA_INVALID;
    // Taken: the staged list is kept for the next check, which asks for it again only if it changed.
    if (stagedFetch)
        stagedFetch->Keep();
    return STATUS_CHECK_RESULT;
}

void RecordTakenRelease(const CInstallLine& line, const CCheckedList& list)
{
    const bool keyed = !line.PublicKey.empty();
    // An unkeyed build keeps only a staged release it took: nothing else in it reads the record.
    if (!keyed && !list.Staged)
        return;
    LogEvent("check: " + std::string(keyed ? "signed " : "") + "release " + std::to_string(list.Release) +
             " accepted" + LineText(line.Channel));
    // Without the record an older signed list could be taken once more: said at every start it cannot be kept.
    if (list.Release > AcceptedRelease(line.Channel) && !RecordAcceptedRelease(list.Release, line.Channel))
        LogEvent("check: the release record " + ReleaseRecordName(line.Channel) + " could not be written: an older "
                 "list would not be told apart from this one");
}
