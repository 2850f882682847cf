// Download throughput from a loopback server: DownloadToFile with the window's real progress path (a worker
// sending every chunk's figures to the UI thread), DownloadToFile with no callback, and curl where there is one.
// Usage: download_bench [size in MiB, default 64]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "download/directory_tree.h"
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

// The window's path: a worker downloads and reports through status messages to the loop on this thread.
double WithWindowProgress(const std::string& url, const std::string& file)
{
    CUiSession session;
    CWinUpdate app("http://127.0.0.1:1");
    CWinUpdateTestAccess::BuildWindow(app);
    double seconds = 0;
    std::thread worker([&] {
        auto start = std::chrono::steady_clock::now();
        DownloadToFile(url, file, [&](int32_t t, int32_t r, int32_t e, int32_t s) { app.OnDownloadProgress(t, r, e, s); }, 0);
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
    const long mebibytes = argc > 1 ? std::atol(argv[1]) : 64;
    const std::string body(static_cast<size_t>(mebibytes) << 20, 'u');
    CHttpTestServer server([&](const CHttpRequest&, CHttpConnection& c) { c.Respond(200, body); });
    CTempDir dir;
    const std::string url = server.Url("/large.bin"), file = dir.File("large.bin");

    const double window = WithWindowProgress(url, file);
    const bool intact = ReadFileText(file) == body;
    auto start = std::chrono::steady_clock::now();
    DownloadToFile(url, file, nullptr, 0);
    const double bare = Seconds(start);

    std::printf("body: %ld MiB over loopback\n", mebibytes);
    std::printf("DownloadToFile, window progress path: %.1f MiB/s%s\n", mebibytes / window, intact ? "" : " (CORRUPT)");
    std::printf("DownloadToFile, no callback:          %.1f MiB/s\n", mebibytes / bare);
    std::printf("ratio window path / no callback:      %.2f\n", bare / window);
    start = std::chrono::steady_clock::now();
    if (std::system(("curl -s -o " + file + " " + url + " 2>/dev/null").c_str()) == 0) {
        const double curl = Seconds(start);
        std::printf("curl command:                          %.1f MiB/s\n", mebibytes / curl);
        std::printf("ratio window path / curl:              %.2f\n", curl / window);
    }
    return intact ? 0 : 1;
}
