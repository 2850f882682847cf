// Test helpers around the UI library and the client stub.
#include "support/ui_session.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/file_system.h"
#include "platform/module_path.h"
#include "platform/text_encoding.h"
#include "support/file_digest.h"

#include "ui/worker_threads.h"

namespace fs = std::filesystem;

void RunDownloadBesideTheWindow(CWinUpdate& app)
{
    // Written by the run's thread and read by this one, hence atomic; it turns true only after
    // PatchDownloadThread has returned.
    std::atomic<bool> done{false};
    std::thread run([&] {
        PatchDownloadThread(&app);
        done = true;
    });
    while (!done) {
        XC_ProcessPendingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    run.join();
    // Messages that arrive between the loop's last pump and the end of the run are still queued
    // here, so without this pass a caller could miss the final ones.
    XC_ProcessPendingMessages();
}

std::string ShownText(HXCGUI shape)
{
    return WideToUtf8(XShapeText_GetText(shape));
}

void PlaceClientStub(const std::string& folder)
{
    const std::string stub = ExeDirectory() + PathSeparator + KQ_STUB_NAME;
    fs::copy_file(stub, fs::path(folder) / "kq.exe", fs::copy_options::overwrite_existing);
}

std::string WaitForClientRecord(const std::string& folder)
{
    const std::string record = (fs::path(folder) / "kq_started.txt").string();
    // An empty record counts as not yet written. 100 rounds of 50 ms give up after about 5
    // seconds, without reporting an error.
    for (int i = 0; i < 100 && ReadFileText(record).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The record may be seen while the stub is still writing it, so it gets another 50 ms before
    // the read that counts.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ReadFileText(record);
}

CWorkingDirectory::CWorkingDirectory(const std::string& folder) : Previous(fs::current_path().string())
{
    fs::current_path(folder);
}

CWorkingDirectory::~CWorkingDirectory()
{
    fs::current_path(Previous);
}
