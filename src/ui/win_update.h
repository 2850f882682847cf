// CWinUpdate, the application object: the update window, its handlers, the work lists and the results.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "check/known_digests.h"
#include "download/download_settings.h"
#include "notify/update_notify.h"
#include "platform/ui_library.h"
#include "support/run_report.h"
#include "ui/worker_count.h"

// The base the application object derives from; it contributes nothing the updater uses.
class CBaseWebView2 {};

class CWinUpdate : public CBaseWebView2 {
public:
    // serverBase: the update server's base address without a trailing slash. publicKey: the publisher's Ed25519
    // key in hexadecimal, with which every file list must be signed; empty, lists are taken unsigned.
    explicit CWinUpdate(const std::string& serverBase, const std::string& publicKey = std::string());
    // Waits for workers that still use the object; the program entry ends the process instead when any are
    // left once the window has gone.
    ~CWinUpdate();
    CWinUpdate(const CWinUpdate&) = delete;
    CWinUpdate& operator=(const CWinUpdate&) = delete;

    // Builds and shows the window and starts the update check; false when the layout cannot be loaded.
    bool InitWindow();
    // An image from the program's own "PNG" resource, or null.
    HIMAGE LoadPngImage(int id);
    // Whether a worker started by the window may still use this object.
    bool WorkersRunning();
    // Starts the client and gives it ClientStartPauseMs: how a start that got past the runtime gate ends, at the
    // window's close or when no window could be made.
    void HandOverToClient();

    // Window handlers, on the UI thread.
    int OnDraw(HELE element, HDRAW draw, bool* handled);
    int OnBtnClick(HELE element, bool* handled);
    int OnWndOther(uintptr_t wParam, intptr_t lParam, bool* handled);
    int OnWndDestroy(bool* handled);

    // Worker side, through Notify (defined with the worker bodies in worker_threads.cpp): the evaluation of the
    // server's file list (check thread) and the progress of a download (download thread).
    int EvaluateManifest(std::string payload);
    void OnDownloadProgress(int64_t totalBytes, int64_t receivedBytes, int32_t elapsedMs, int64_t speedBytes);

    HWINDOW WindowHandle = nullptr;
    HXCGUI StatusText = nullptr;
    HXCGUI DoneText = nullptr;
    HXCGUI SizeText = nullptr;
    HXCGUI TimeText = nullptr;
    HXCGUI SpeedText = nullptr;
    HELE StartButton = nullptr;
    HELE CloseButton = nullptr;
    HELE ProgressBar = nullptr;
    std::string CheckUrl;
    std::vector<UpdateFileEntry> DownloadList;
    std::mutex ListMutex; // guards DownloadList, TotalTimeText, UpdatedFileCount, DeferredFilePaths and RemovedFiles
    std::wstring TotalTimeText; // wide, so that 分 and 秒 read right on every code page
    int32_t UpdatedFileCount = 0;
    std::vector<std::string> DeferredFilePaths;
    std::vector<RemovedFileEntry> RemovedFiles;
    CRunTally Tally;

    const std::string ServerBase;
    const std::string PublicKey;
    const std::string Channel; // the release line the install follows (update.channel), "" for the default
    CDownloadSettings DownloadSettings; // the defaults and the foreground cap (rate_caps.h); tests shorten the pauses
    unsigned ClientStartPauseMs = 500; // the window's end waits this long after starting the client; tests shorten it
    EDigestTrust DigestTrust = EDigestTrust::Record; // a repair (--repair) reads every file, whatever was recorded

    // All the workers see of this object.
    CUpdateNotify Notify{WindowHandle,     DownloadList,      ListMutex, TotalTimeText,
                         UpdatedFileCount, DeferredFilePaths, RemovedFiles, Tally};
    // What the run's end reports, gathered on the UI thread from the workers' messages.
    CRunReport Report;
    bool ReportSent = false; // once per run, and never for a window the object's end closes

private:
    friend class CWinUpdateTestAccess; // builds the window without starting the check

    // InitWindow without the check: the window from the layout, its images and handlers, shown.
    bool BuildWindow();
    // Starts a detached worker that receives this object; false when no thread could be created.
    bool StartWorker(void (*body)(CWinUpdate*));
    void BindHandlers();
    void ShowStatus(const wchar_t* text);
    void ShowCheckResult(intptr_t result);
    void ShowFinished();
    void ShowProgress(const DownloadProgress& progress);
    void ShowCheckProgress(const CheckProgress& progress);
    // The report's figures as the workers left them, read while the writer waits in its send or is done.
    void NoteRunEnd(int32_t result);
    // The field report, once per run, before the client starts.
    void SendReport();

    CWorkerCount Workers;
};
