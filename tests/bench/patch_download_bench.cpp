// The updater's own download run against a server, timed alone: the check and the file-list evaluation first,
// then the download run with the window's progress path, as update.exe does it. The program folder is the one
// this program lies in, so the network benchmark copies it into a fresh folder for each run.
// Usage: patch_download_bench <server base, e.g. http://127.0.0.1:7790> [files at once, default the updater's]
// Prints "seconds S files INSTALLED of QUEUED bytes B" (B: the installed files' bytes) or the step that failed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "check/manifest_evaluation.h"
#include "check/update_check.h"
#include "download/patch_download.h"
#include "support/program_path.h"
#include "support/ui_session.h"

namespace {

struct CRunFigures {
    std::string Failure; // empty when the download run was reached
    double Seconds = 0;
    size_t Queued = 0;
    int64_t Bytes = 0;
};

// The check thread's work, then the download thread's, on one worker while the window runs its loop.
void CheckAndDownload(CWinUpdate& app, const std::string& serverBase, CRunFigures* figures)
{
    std::string answer;
    CCheckedList list;
    const bool fetched = FetchCheckAnswer(serverBase + "/get/update/patch", &answer);
    if (ReadCheckAnswer(fetched, std::move(answer), "", &list) != STATUS_CHECK_RESULT)
        figures->Failure = "the check failed";
    else if (EvaluateFileList(app.Notify, std::move(list.FileList)) != 1)
        figures->Failure = "the evaluation found nothing to download";
    if (!figures->Failure.empty())
        return;
    figures->Queued = app.DownloadList.size();
    const auto start = std::chrono::steady_clock::now();
    RunPatchDownload(app.Notify, [&app](int64_t total, int64_t received, int32_t elapsed, int64_t speed) {
        app.OnDownloadProgress(total, received, elapsed, speed);
    }, app.DownloadSettings);
    figures->Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const UpdateFileEntry& entry : app.DownloadList) {
        std::error_code missing;
        const std::uintmax_t length = std::filesystem::file_size(ProgramFilePath(entry.Path), missing);
        figures->Bytes += missing ? 0 : static_cast<int64_t>(length);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: patch_download_bench <server base> [files at once]\n");
        return 2;
    }
    CUiSession session;
    CWinUpdate app(argv[1]);
    if (argc == 3)
        app.DownloadSettings.ParallelFiles = std::atoi(argv[2]);
    if (!CWinUpdateTestAccess::BuildWindow(app)) {
        std::fprintf(stderr, "the window could not be built\n");
        return 1;
    }
    CRunFigures figures;
    std::thread worker([&] {
        CheckAndDownload(app, argv[1], &figures);
        app.Notify.SendStatus(STATUS_CHECK_RESULT, 0); // closes the window if the run has not, which ends the loop
    });
    XRunXCGUI();
    worker.join();
    if (!figures.Failure.empty()) {
        std::printf("%s\n", figures.Failure.c_str());
        return 1;
    }
    std::printf("seconds %.3f files %d of %zu bytes %lld\n", figures.Seconds, static_cast<int>(app.UpdatedFileCount),
                figures.Queued, static_cast<long long>(figures.Bytes));
    return app.UpdatedFileCount == static_cast<int>(figures.Queued) ? 0 : 1;
}
