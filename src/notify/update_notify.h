// CUpdateNotify: all the workers may reach of the update window, so that the check and the download run never
// see the window class: the status send, the test that the window is still there, and the work lists they fill.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "notify/status_codes.h"
#include "notify/update_file_entry.h"

struct CUiWindow; // the UI library's window, which the workers never touch

// What the run's end reports beyond the lists (see support/run_report.h), filled by the workers. Each member is
// atomic: the window reads them when it closes, which a player may do while a worker still writes.
struct CRunTally {
    std::atomic<int32_t> Release{0};        // the release the check took
    std::atomic<int32_t> RolloutNumber{-1}; // the install's rollout number, once the check drew or read it
    std::atomic<int64_t> DownloadedBytes{0};
    std::atomic<int32_t> PatchedFiles{0};   // installed from a patch
    std::atomic<bool> DownloadFailed{false}; // the download run stopped at a file that failed for good
    std::atomic<int32_t> ReadyFiles{0};      // complete downloads an earlier start or a download ahead left, moved
                                             // into place by the check
};

// The window owns the handle, the lists and the mutex; this object only refers to them and lives as long as
// the window object does.
class CUpdateNotify {
public:
    CUpdateNotify(CUiWindow* const& window, std::vector<UpdateFileEntry>& downloadList, std::mutex& listMutex,
                  std::wstring& totalTimeText, int32_t& updatedFileCount, std::vector<std::string>& deferredFilePaths,
                  std::vector<RemovedFileEntry>& removedFiles, CRunTally& tally);
    CUpdateNotify(const CUpdateNotify&) = delete;
    CUpdateNotify& operator=(const CUpdateNotify&) = delete;

    // Sends WM_UPDATE_STATUS to the window and waits until it is handled, so that lParam may address the
    // sender's own stack; a no-op once the window is gone.
    void SendStatus(uintptr_t code, intptr_t lParam) const;
    // SendStatus with STATUS_TEXT.
    void SendText(const wchar_t* text) const;
    // Whether the window still exists.
    bool WindowOpen() const;
    // Whether the work goes on: while the window is open, or for work without a window, until the stop flag
    // set by WorkWithoutWindow is raised.
    bool GoesOn() const;
    // For work that shows no window (downloading ahead): the flag that stops it. Set before any worker starts.
    void WorkWithoutWindow(const std::atomic<bool>* stop) { Stop = stop; }
    // The window is closing (its last handler runs, the client starts): from now on the window counts as gone,
    // so that the work stops and no send waits on a thread that no longer answers.
    void MarkClosing() { Closing = true; }

    // Every change of these is made under ListMutex. The window reads them without it, only while the writer
    // is blocked in a send or once it has finished writing, so a worker may hold the mutex while it sends.
    std::vector<UpdateFileEntry>& DownloadList;
    std::mutex& ListMutex;
    std::wstring& TotalTimeText; // wide, so that 分 and 秒 read right on every code page
    int32_t& UpdatedFileCount;
    std::vector<std::string>& DeferredFilePaths;
    std::vector<RemovedFileEntry>& RemovedFiles; // the list's files that left the release, for the run's end
    CRunTally& Tally; // needs no lock

private:
    CUiWindow* const& Window;
    const std::atomic<bool>* Stop = nullptr;
    std::atomic<bool> Closing{false};
};
