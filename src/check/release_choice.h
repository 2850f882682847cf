// Which release a run updates to: the answer's own, or the staged release it points to (see list_routing.h),
// and whether the install may take it on its release line.
#pragma once

#include <cstdint>
#include <string>

#include "check/update_check.h"

// What the choice depends on besides the answer.
struct CInstallLine {
    std::string CheckUrl;  // the answer's address; a staged release's list lies beside it
    std::string PublicKey; // empty: an unkeyed build
    std::string Channel;   // the line the install follows, "" for the default
    int32_t RolloutNumber = -1; // 0 to 99; -1: none could be drawn, and the install takes no staged release
};

// Given the answer's verified list (ReadCheckAnswer), replaces it by the staged release's when the install is
// among the rollout's share (its number below the percentage) or already took that release, after fetching and
// verifying that list as an answer of its own (signature, expiry, the release the pointer names); the staged list
// is fetched through the line's kept one (update.staged, update.<line>.staged), which a taken list replaces. A
// list of another line is refused, and a keyed build refuses a release older than the newest it accepted on the
// line. No release is recorded yet (see RecordTakenRelease). STATUS_CHECK_RESULT with the list to evaluate, or the check's failure
// (STATUS_CONNECT_FAILED when the staged list could not be fetched, STATUS_DATA_INVALID when a list is refused).
uintptr_t ChooseRelease(const CInstallLine& line, CCheckedList* list);

// Records the release the run took on the install's line, once its list was found one the updater can act on
// (a list refused whole records nothing): a keyed build records each newer release, an unkeyed one only a staged
// release, so that a rollout's release, once taken, is kept.
void RecordTakenRelease(const CInstallLine& line, const CCheckedList& list);
