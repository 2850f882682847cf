// Download throughput from a loopback server: a session's download with the window's real progress path (a
// worker sending the run's figures to the UI thread at the display's pace), one with no callback, and curl
// where there is one.
// Usage: download_bench [size in MiB, default 64; 4097 crosses 4 GiB]
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "download/directory_tree.h"
#include "download/download_settings.h"
#include "download/run_progress.h"
#include "platform/http_download.h"
#include "support/file_digest.h"
#include "support/http_test_server.h"
#include "support/temp_dir.h"
#include "support/ui_session.h"

namespace {

double Seconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Download(const std::string& url, const std::string& file, const CDownloadEvents& events)
{
    CHttpSession session;
    CDownloadRequest request;
    request.Url = url;
    request.FilePath = file;
    CDownloadResponse response;
    session.Download(request, events, &response);
}

// The window's path: a worker downloads and reports through status messages to the loop on this thread.
double WithWindowProgress(const std::string& url, const std::string& file, int64_t bytes)
{
    CUiSession session;
    CWinUpdate app("http://127.0.0.1:1");
    CWinUpdateTestAccess::BuildWindow(app);
    double seconds = 0;
    std::thread worker([&] {
        auto start = std::chrono::steady_clock::now();
        CRunProgress progress(bytes, [&](int64_t t, int64_t r, int32_t e, int64_t s) { app.OnDownloadProgress(t, r, e, s); },
                              CDownloadSettings().ProgressIntervalMs);
        CDownloadEvents events;
        events.Received = [&](int64_t block) {
            progress.AddReceived(block);
            return true;
        };
        Download(url, file, events);
        progress.Flush();
        seconds = Seconds(start);
        app.Notify.SendStatus(STATUS_CHECK_RESULT, 0); // closes the window, which ends the loop
    });
    XRunXCGUI();
    worker.join();
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    // Sizes past 4 GiB are streamed by the server in blocks, never held in memory, and checked by their digest.
    const int64_t mebibytes = argc > 1 ? std::atoll(argv[1]) : 64;
    const int64_t bytes = mebibytes << 20;
    const std::string block(1 << 20, 'u');
    CMd5Stream expected;
    for (int64_t i = 0; i < mebibytes; ++i)
        expected.Put(block.data(), block.size());
    const std::string digest = expected.HexDigest();
    CHttpTestServer server([&](const CHttpRequest&, CHttpConnection& c) {
        if (!c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes) + "\r\nConnection: close\r\n\r\n"))
            return;
        for (int64_t i = 0; i < mebibytes && c.Send(block); ++i) {
        }
    });
    CTempDir dir;
    const std::string url = server.Url("/large.bin"), file = dir.File("large.bin");

    const double window = WithWindowProgress(url, file, bytes);
    const bool intact = FileMd5Hex(file) == digest;
    auto start = std::chrono::steady_clock::now();
    Download(url, file, CDownloadEvents());
    const double bare = Seconds(start);

    std::printf("body: %lld MiB over loopback\n", static_cast<long long>(mebibytes));
    std::printf("download, window progress path: %.1f MiB/s%s\n", mebibytes / window, intact ? "" : " (CORRUPT)");
    std::printf("download, no callback:          %.1f MiB/s\n", mebibytes / bare);
    std::printf("ratio window path / no callback:      %.2f\n", bare / window);
    start = std::chrono::steady_clock::now();
    if (std::system(("curl -s -o " + file + " " + url + " 2>/dev/null").c_str()) == 0) {
        const double curl = Seconds(start);
        std::printf("curl command:                          %.1f MiB/s\n", mebibytes / curl);
        std::printf("ratio window path / curl:              %.2f\n", curl / window);
    }
    return intact ? 0 : 1;
}
