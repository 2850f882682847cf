// A file beyond 4 GiB through the window's path (tools/serve-site.sh runs this program with nginx): a sparse
// file on the server, downloaded whole by the download run, verified by its digest and installed, with the
// window's figures right from the first chunk to the last.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/module_path.h"
#include "support/file_digest.h"
#include "support/temp_dir.h"
#include "support/ui_session.h"
#include "ui/worker_threads.h"

namespace {

namespace fs = std::filesystem;

const int64_t Size = (int64_t{1} << 32) + 1;

// What the window showed: every record's figures and the bar checked as they come, the texts kept at the start,
// the middle and the end.
struct CSeen {
    int64_t LastReceived = -1;
    int LastPosition = -1;
    bool Monotonic = true, Negative = false;
    std::vector<std::string> Start, Middle, End;
};

std::vector<std::string> Figures(CWinUpdate& app)
{
    return {std::to_string(XProgBar_GetPos(app.ProgressBar)), ShownText(app.SizeText), ShownText(app.DoneText)};
}

TEST(LargeFileTest, FileBeyond4GiBDownloadsWithRightFigures)
{
    const fs::path served = fs::u8path(ExeDirectory()) / "nginx" / "site" / "large" / "big.bin";
    fs::create_directories(served.parent_path());
    { std::ofstream(served, std::ios::binary | std::ios::trunc); }
    fs::resize_file(served, static_cast<uintmax_t>(Size)); // sparse: no disk space on the server's side
    const std::string digest = FileMd5Hex(served.string());

    CTempDir dir(ExeDirectory());
    CUiSession session;
    CWinUpdate app("http://127.0.0.1:7777");
    ASSERT_TRUE(CWinUpdateTestAccess::BuildWindow(app));
    CSeen seen;
    auto* observer = new XEventObject{"&LargeFileTest", [&](const XEventArgs& a) {
        if (a.WParam != STATUS_PROGRESS)
            return 0;
        const auto& progress = *reinterpret_cast<const DownloadProgress*>(a.LParam);
        const int position = XProgBar_GetPos(app.ProgressBar);
        seen.Monotonic = seen.Monotonic && progress.receivedBytes > seen.LastReceived && position >= seen.LastPosition;
        seen.Negative = seen.Negative || progress.totalBytes < 0 || progress.receivedBytes < 0 || position < 0;
        if (seen.Start.empty())
            seen.Start = Figures(app);
        if (seen.Middle.empty() && progress.receivedBytes > Size / 2)
            seen.Middle = Figures(app);
        if (progress.receivedBytes == Size)
            seen.End = Figures(app);
        seen.LastReceived = progress.receivedBytes;
        seen.LastPosition = position;
        return 0;
    }};
    ASSERT_NE(0, _XWnd_RegEvent(app.WindowHandle, WM_UPDATE_STATUS, observer));
    app.DownloadList.push_back({digest, "http://127.0.0.1:7777/large/big.bin", "big.bin", dir.Name() + "/big.bin", 0});
    RunDownloadBesideTheWindow(app);

    EXPECT_EQ(1, app.UpdatedFileCount) << "downloaded whole, verified and installed";
    EXPECT_EQ(static_cast<uintmax_t>(Size), fs::file_size(dir.File("big.bin")));
    EXPECT_TRUE(seen.Monotonic);
    EXPECT_FALSE(seen.Negative);
    EXPECT_EQ((std::vector<std::string>{"0", "文件大小: 4096 MB", "已完成: 0 %"}), seen.Start);
    EXPECT_EQ((std::vector<std::string>{"50", "文件大小: 4096 MB", "已完成: 50 %"}), seen.Middle);
    EXPECT_EQ((std::vector<std::string>{"100", "文件大小: 4096 MB", "已完成: 100 %"}), seen.End);
    fs::remove(served);
}

} // namespace
