// The worker bodies and the members they report through: the check and the download run reach the window only
// through the application object's Notify.
#include "ui/worker_threads.h"

#include <utility>
#include <vector>

#include "check/install_line.h"
#include "check/kept_answer_fetch.h"
#include "check/line_switch.h"
#include "check/manifest_evaluation.h"
#include "check/release_choice.h"
#include "check/update_check.h"
#include "download/patch_download.h"
#include "ui/win_update.h"

// Runs the check and the download on worker threads. A check fetches an answer, reads it, chooses
// a release and evaluates its file list; a verdict other than STATUS_CHECK_RESULT ends it early.
// Either way its status goes out last, because the window's handler reads the tally and the lists
// filled in before it.
void UpdateCheckThread(CWinUpdate* app)
{
    const std::string url = app->CheckUrl;
    CKeptAnswerFetch fetch(url, KeptAnswerName(EKeptList::Answer, app->Channel));
    std::string response;
    const bool fetched = fetch.Fetch(&response);
    ReportCheckAnswer(app, fetched, std::move(response), &fetch);
}

void ReportCheckAnswer(CWinUpdate* app, bool fetched, std::string response, CKeptAnswerFetch* fetch)
{
    CCheckedList list;
    uintptr_t verdict = ReadCheckAnswer(fetched, std::move(response), app->PublicKey, &list);
    const CInstallLine line{app->CheckUrl, app->PublicKey, app->Channel, InstallRolloutNumber()};
    app->Tally.RolloutNumber = line.RolloutNumber;
    if (verdict == STATUS_CHECK_RESULT)
        verdict = ChooseRelease(line, &list);
    if (verdict != STATUS_CHECK_RESULT) {
        app->Notify.SendStatus(verdict, 0);
        return;
    }
    // Reached only once the answer was read and a release chosen; a null fetch skips the step.
    if (fetch)
        fetch->Keep();
    app->Tally.Release = list.Release;
    const CLineSwitch lines(app->Channel);
    // Worked out before the evaluation, because the next step moves the file list away.
    std::vector<RemovedFileEntry> leftBehind = lines.FilesLeftBehind(list.FileList);
    const int result = app->EvaluateManifest(std::move(list.FileList));
    // A negative result records no release and settles nothing, yet is still sent to the window.
    if (result >= 0) {
        RecordTakenRelease(line, list);
        lines.Settle(app->Notify, result, std::move(leftBehind));
    }
    app->Notify.SendStatus(STATUS_CHECK_RESULT, result);
}

void PatchDownloadThread(CWinUpdate* app)
{
    RunPatchDownload(app->Notify, [app](int64_t total, int64_t received, int32_t elapsed, int64_t speed) {
        app->OnDownloadProgress(total, received, elapsed, speed);
    }, app->DownloadSettings);
}

int CWinUpdate::EvaluateManifest(std::string payload)
{
    return EvaluateFileList(Notify, std::move(payload), !PublicKey.empty(), EEvaluation::Update, DigestTrust);
}

void CWinUpdate::OnDownloadProgress(int64_t totalBytes, int64_t receivedBytes, int32_t elapsedMs, int64_t speedBytes)
{
    // Lives on this stack and travels as a pointer, so the send must not return before the handler
    // has read it.
    DownloadProgress progress = {totalBytes, receivedBytes, elapsedMs, speedBytes};
    Notify.SendStatus(STATUS_PROGRESS, reinterpret_cast<intptr_t>(&progress));
}
