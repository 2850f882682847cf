// The update window: its first appearance, the status protocol, the bar's painting, the start button and
// the hand-off to the client when it closes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "notify/status_codes.h"
#include "support/temp_dir.h"
#include "support/ui_session.h"

namespace {

const char* const NoServer = "http://127.0.0.1:1";

// These tests call the window's handlers directly on their own thread. The lifetime tests further
// down use InitWindow, which also sets the check going, and run the message loop where they need
// it.
class UpdateWindowTest : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, which would otherwise use a window
    // that was not built.
    void SetUp() override { ASSERT_TRUE(CWinUpdateTestAccess::BuildWindow(App)); }

    void Send(uintptr_t code, intptr_t lParam = 0) { App.OnWndOther(code, lParam, nullptr); }
    // The record is passed by address. The parameter lives until Send returns, and the handler has
    // finished by then.
    void SendProgress(DownloadProgress progress) { Send(STATUS_PROGRESS, reinterpret_cast<intptr_t>(&progress)); }
    bool Open() { return XC_IsHWINDOW(App.WindowHandle); }

    // Members are destroyed in reverse order, so the session has to be declared before App to
    // outlive the window and its elements.
    CUiSession Session;
    CWinUpdate App{NoServer};
};

TEST_F(UpdateWindowTest, FirstAppearance)
{
    // The server address is given without a closing slash; the path of the check is appended to
    // it.
    EXPECT_EQ(std::string(NoServer) + "/get/update/patch", App.CheckUrl);
    EXPECT_EQ("正在连接更新服务器...", ShownText(App.StatusText));
    EXPECT_EQ("已完成：0%", ShownText(App.DoneText));
    EXPECT_EQ("文件大小：", ShownText(App.SizeText));
    EXPECT_EQ("总耗时：", ShownText(App.TimeText));
    EXPECT_EQ("速度：", ShownText(App.SpeedText));
    EXPECT_EQ("更新内容加载中...", ShownText(static_cast<HXCGUI>(XC_GetObjectByID(App.WindowHandle, 9))->Children[0].get()));
    EXPECT_FALSE(XWidget_IsShow(App.StartButton));
    EXPECT_TRUE(XWidget_IsShow(App.CloseButton));
    EXPECT_EQ(0, XProgBar_GetPos(App.ProgressBar));
    EXPECT_EQ(480, App.WindowHandle->Width);
    EXPECT_EQ(180, App.WindowHandle->Height);
    EXPECT_EQ(L"在线更新系统", App.WindowHandle->Title);
    EXPECT_NE(nullptr, App.CloseButton->Bk.Normal);
    EXPECT_NE(nullptr, App.CloseButton->Bk.Hover);
    EXPECT_NE(nullptr, App.CloseButton->Bk.Pressed);
    EXPECT_EQ(60, App.StartButton->RectWidth());
    EXPECT_EQ(25, App.StartButton->RectHeight());
    EXPECT_EQ(30, App.ProgressBar->RectHeight());
    EXPECT_EQ(240, App.DoneText->RectWidth());
}

TEST_F(UpdateWindowTest, StatusTexts)
{
    // For this code lParam is the address of a wide string, shown unchanged. The failure codes
    // below carry no parameter and bring their own fixed text.
    Send(STATUS_TEXT, reinterpret_cast<intptr_t>(L"开始处理更新信息..."));
    EXPECT_EQ("开始处理更新信息...", ShownText(App.StatusText));
    Send(STATUS_CONNECT_FAILED);
    EXPECT_EQ("连接更新服务器失败!", ShownText(App.StatusText));
    Send(STATUS_DATA_INVALID);
    EXPECT_EQ("解析更新数据失败!", ShownText(App.StatusText));
    Send(999);
    EXPECT_EQ("解析更新数据失败!", ShownText(App.StatusText)) << "unknown codes are ignored";
    // An empty string is still a text to show, so it clears the line instead of being ignored.
    Send(STATUS_TEXT, reinterpret_cast<intptr_t>(L""));
    EXPECT_EQ("", ShownText(App.StatusText));
}

TEST_F(UpdateWindowTest, CheckResultWithWorkShowsCountAndButton)
{
    // The total covers both lists, 2 to download and 1 deferred, so the text reads 0 of 3.
    App.DownloadList.resize(2);
    App.DeferredFilePaths.push_back("deferred");
    Send(STATUS_CHECK_RESULT, 1);
    EXPECT_EQ("检测到客户端有文件需要更新(0\\3)", ShownText(App.StatusText));
    EXPECT_TRUE(XWidget_IsShow(App.StartButton));
    EXPECT_TRUE(Open());
}

TEST_F(UpdateWindowTest, CheckResultOtherThanZeroOrOneKeepsTheText)
{
    // The text sent before the result explains the failure. It has to survive the result, and the
    // window stays open so that it can be read.
    Send(STATUS_TEXT, reinterpret_cast<intptr_t>(L"解析更新信息失败!"));
    Send(STATUS_CHECK_RESULT, -1);
    EXPECT_EQ("解析更新信息失败!", ShownText(App.StatusText));
    EXPECT_FALSE(XWidget_IsShow(App.StartButton));
    EXPECT_TRUE(Open());
}

TEST_F(UpdateWindowTest, CheckResultZeroCloses)
{
    // Zero means there is nothing to update, so the window closes without waiting for a click.
    Send(STATUS_CHECK_RESULT, 0);
    EXPECT_FALSE(Open());
}

TEST_F(UpdateWindowTest, FinishedShowsSummaryAndCloses)
{
    // Unlike the check result, the summary takes its total from DownloadList alone: 3 of 4,
    // although a deferred path is present.
    App.DownloadList.resize(4);
    App.DeferredFilePaths.push_back("not counted");
    App.UpdatedFileCount = 3;
    App.TotalTimeText = L"1分2秒";
    Send(STATUS_UPDATE_FINISHED);
    EXPECT_EQ("文件更新完毕(3\\4)", ShownText(App.StatusText));
    // The running figures are emptied and the total time takes the place of the percentage. The
    // elements still give their last texts although the window has closed by the time Send
    // returns.
    EXPECT_EQ("", ShownText(App.SpeedText));
    EXPECT_EQ("", ShownText(App.TimeText));
    EXPECT_EQ("", ShownText(App.SizeText));
    EXPECT_EQ("总耗时:1分2秒", ShownText(App.DoneText));
    EXPECT_FALSE(Open());
}

struct ProgressCase {
    // In order: the file's length, the bytes had so far, a span in milliseconds and the bytes
    // received in that span. The speed comes from the last two, the percentage from the first two.
    DownloadProgress progress;
    int position;
    const char* size;
    const char* speed;
    const char* time;
    const char* done;
};

class ProgressDisplayTest : public UpdateWindowTest, public testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressDisplayTest, ShowsFigures)
{
    const ProgressCase& c = GetParam();
    SendProgress(c.progress);
    EXPECT_EQ(c.position, XProgBar_GetPos(App.ProgressBar));
    EXPECT_EQ(c.size, ShownText(App.SizeText));
    EXPECT_EQ(c.speed, ShownText(App.SpeedText));
    EXPECT_EQ(c.time, ShownText(App.TimeText));
    EXPECT_EQ(c.done, ShownText(App.DoneText));
}

// 32 bits are enough for the products below: 2000 * MiB is 2097152000, just under 2^31.
const int32_t MiB = 1024 * 1024;

// The first row has 768 KB in 2 s, so 384 KB a second and 2 s for the other 768 KB. In the third,
// 1 byte in 10 ms is 0.098 KB a second, shown as 0.1, and the time follows from the rounded
// figure: 1024 / 0.1 = 10240. Its 99.95 % is cut to 99, not rounded. A speed of 0 gives a time of
// 0 instead of a division by zero, and a length of 0 means unknown: no size, and the bar stays at
// 0.
INSTANTIATE_TEST_SUITE_P(Records, ProgressDisplayTest, testing::Values(
    ProgressCase{{3 * MiB / 2, 3 * MiB / 4, 2000, 3 * MiB / 4}, 50,
                 "文件大小: 1.5 MB", "下载速度: 384 KB/秒", "剩余时间: 2 秒", "已完成: 50 %"},
    ProgressCase{{100 * MiB, 50 * MiB, 10000, 50 * MiB}, 50,
                 "文件大小: 100 MB", "下载速度: 5120 KB/秒", "剩余时间: 10 秒", "已完成: 50 %"},
    ProgressCase{{2000 * MiB, 1999 * MiB, 10, 1}, 99,
                 "文件大小: 2000 MB", "下载速度: 0.1 KB/秒", "剩余时间: 10240 秒", "已完成: 99 %"},
    ProgressCase{{MiB, 1024, 10, 0}, 0,
                 "文件大小: 1 MB", "下载速度: 0 KB/秒", "剩余时间: 0 秒", "已完成: 0 %"},
    ProgressCase{{0, 4095, 10, 4095}, 0,
                 "文件大小: ", "下载速度: 399.9 KB/秒", "剩余时间: 0 秒", "已完成: 0 %"}));

// Files beyond 2 and 4 GiB: at 0, half and all of 2^31 - 1, 2^31, 2^32 and 2^32 + 1 bytes, at 1 MiB a second.
const int64_t Edge31 = int64_t{1} << 31, Edge32 = int64_t{1} << 32;
// Sizes and times are rounded while percentages are cut: one byte short of 2 GiB shows as 2048 MB,
// but 2^30 - 1 of 2^31 - 1 bytes is 49 %. Only a complete file may show 100 %, so a single byte
// missing from 2^32 + 1 gives 99 % with 0 seconds left. The figures need 64-bit arithmetic
// throughout.
INSTANTIATE_TEST_SUITE_P(LargeFiles, ProgressDisplayTest, testing::Values(
    ProgressCase{{Edge31 - 1, 0, 1000, MiB}, 0, "文件大小: 2048 MB", "下载速度: 1024 KB/秒", "剩余时间: 2048 秒", "已完成: 0 %"},
    ProgressCase{{Edge31 - 1, Edge31 / 2 - 1, 1000, MiB}, 49,
                 "文件大小: 2048 MB", "下载速度: 1024 KB/秒", "剩余时间: 1024 秒", "已完成: 49 %"},
    ProgressCase{{Edge31 - 1, Edge31 - 1, 1000, MiB}, 100,
                 "文件大小: 2048 MB", "下载速度: 1024 KB/秒", "剩余时间: 0 秒", "已完成: 100 %"},
    ProgressCase{{Edge31, 0, 1000, MiB}, 0, "文件大小: 2048 MB", "下载速度: 1024 KB/秒", "剩余时间: 2048 秒", "已完成: 0 %"},
    ProgressCase{{Edge31, Edge31 / 2, 1000, MiB}, 50,
                 "文件大小: 2048 MB", "下载速度: 1024 KB/秒", "剩余时间: 1024 秒", "已完成: 50 %"},
    ProgressCase{{Edge31, Edge31, 1000, MiB}, 100,
                 "文件大小: 2048 MB", "下载速度: 1024 KB/秒", "剩余时间: 0 秒", "已完成: 100 %"},
    ProgressCase{{Edge32, 0, 1000, MiB}, 0, "文件大小: 4096 MB", "下载速度: 1024 KB/秒", "剩余时间: 4096 秒", "已完成: 0 %"},
    ProgressCase{{Edge32, Edge32 / 2, 1000, MiB}, 50,
                 "文件大小: 4096 MB", "下载速度: 1024 KB/秒", "剩余时间: 2048 秒", "已完成: 50 %"},
    ProgressCase{{Edge32, Edge32, 1000, MiB}, 100,
                 "文件大小: 4096 MB", "下载速度: 1024 KB/秒", "剩余时间: 0 秒", "已完成: 100 %"},
    ProgressCase{{Edge32 + 1, 0, 1000, MiB}, 0, "文件大小: 4096 MB", "下载速度: 1024 KB/秒", "剩余时间: 4096 秒", "已完成: 0 %"},
    ProgressCase{{Edge32 + 1, Edge32 / 2, 1000, MiB}, 49,
                 "文件大小: 4096 MB", "下载速度: 1024 KB/秒", "剩余时间: 2048 秒", "已完成: 49 %"},
    ProgressCase{{Edge32 + 1, Edge32 + 1, 1000, MiB}, 100,
                 "文件大小: 4096 MB", "下载速度: 1024 KB/秒", "剩余时间: 0 秒", "已完成: 100 %"},
    // Speeds figured from more than 2^31 bytes, with a length unknown and known.
    ProgressCase{{0, Edge32, 4096000, Edge32}, 0, "文件大小: ", "下载速度: 1024 KB/秒", "剩余时间: 0 秒", "已完成: 0 %"},
    ProgressCase{{Edge32 + 1, Edge32, 4096000, Edge32}, 99,
                 "文件大小: 4096 MB", "下载速度: 1024 KB/秒", "剩余时间: 0 秒", "已完成: 99 %"}));

TEST_F(UpdateWindowTest, ProgressAfterTheWindowIsGoneShowsNothing)
{
    // A late progress record must be dropped: this one would put the bar at 50.
    XWnd_CloseWindow(App.WindowHandle);
    SendProgress({MiB, MiB / 2, 1000, MiB / 2});
    EXPECT_EQ(0, XProgBar_GetPos(App.ProgressBar));
}

TEST_F(UpdateWindowTest, PaintsTrackThenFilledPart)
{
    // The filled width is cut to whole pixels: 430 * 37 / 100 is 159.1, so 159.
    const struct {
        int position;
        int32_t right;
    } cases[] = {{0, 0}, {37, 159}, {50, 215}, {100, 430}};
    // The corner is away from the origin on purpose: the fills must be relative to the bar, from 0
    // to 430 and down to 30, not placed at its position in the window.
    App.ProgressBar->Rect = XRect{5, 40, 435, 70}; // 430 wide
    for (const auto& c : cases) {
        XProgBar_SetPos(App.ProgressBar, c.position);
        CUiDraw draw;
        bool handled = false;
        App.OnDraw(App.ProgressBar, &draw, &handled);
        EXPECT_TRUE(handled);
        // The order matters, since the filled part is painted over the track. Position 0 also
        // gives two fills, the second one with no width.
        ASSERT_EQ(2u, draw.Fills.size());
        EXPECT_EQ(0xFFC8DCDCu, draw.Fills[0].second);
        EXPECT_EQ(430, draw.Fills[0].first.right);
        EXPECT_EQ(0xFF1FC38Fu, draw.Fills[1].second);
        EXPECT_EQ(0, draw.Fills[1].first.left);
        EXPECT_EQ(c.right, draw.Fills[1].first.right) << c.position;
        EXPECT_EQ(30, draw.Fills[1].first.bottom);
    }
}

TEST_F(UpdateWindowTest, StartButtonWithNothingToDoOnlyHides)
{
    // Result 1 shows the button even with both lists empty, which sets up a click that has no work
    // to start.
    Send(STATUS_CHECK_RESULT, 1);
    App.OnBtnClick(App.CloseButton, nullptr);
    EXPECT_TRUE(XWidget_IsShow(App.StartButton)) << "a click elsewhere is not the start button's";
    App.OnBtnClick(App.StartButton, nullptr);
    EXPECT_FALSE(XWidget_IsShow(App.StartButton));
    EXPECT_FALSE(App.WorkersRunning());
}

TEST_F(UpdateWindowTest, ClosingStartsTheClientAndPauses)
{
    CTempDir dir;
    PlaceClientStub(dir.Path());
    // Declared after the folder, this is destroyed first, so the process has left the folder
    // before it is removed.
    CWorkingDirectory inFolder(dir.Path());
    const auto start = std::chrono::steady_clock::now();
    XWnd_CloseWindow(App.WindowHandle);
    const auto paused = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(Open());
    // The pause happens inside the closing call, so the time that call takes measures it. A steady
    // clock is not disturbed by changes of the system time.
    EXPECT_GE(paused, std::chrono::milliseconds(500));
    // The client is a process of its own and may write its record later than the close returns,
    // hence the wait.
    const std::string record = WaitForClientRecord(dir.Path());
    EXPECT_NE(std::string::npos, record.find("--handle-update-request")) << record;
#ifdef _WIN32
    EXPECT_EQ("\"kq.exe\" --handle-update-request\n", record);
#endif
}

TEST(UpdateWindowLifetime, ClosingWhileTheCheckStillSendsIsHarmless)
{
    CUiSession session;
    // Where the check stands when the window closes depends on timing; repeating gives several
    // chances to meet a bad moment.
    for (int i = 0; i < 5; ++i) {
        CWinUpdate app(NoServer);
        ASSERT_TRUE(app.InitWindow());
        XWnd_CloseWindow(app.WindowHandle); // the check is still connecting, or waiting to show its failure
    } // each object waits here for its check thread, which finds the window gone
}

TEST(UpdateWindowLifetime, LoopShowsTheCheckFailureFromTheWorker)
{
    CUiSession session;
    CWinUpdate app(NoServer);
    ASSERT_TRUE(app.InitWindow());
    std::string shown;
    // The closer reads the status line while the same message is being handled, so the window's
    // own handler must already have set the text.
    XEventObject* closer = new XEventObject{"test", [&](const XEventArgs& a) {
        if (a.WParam == STATUS_CONNECT_FAILED) {
            shown = ShownText(app.StatusText);
            XWnd_CloseWindow(app.WindowHandle);
        }
        return 0;
    }};
    // Registering after InitWindow is early enough: the worker's message is handled on this
    // thread, which takes messages only once the loop below runs.
    ASSERT_NE(0, _XWnd_RegEvent(app.WindowHandle, WM_UPDATE_STATUS, closer));
    XRunXCGUI();
    EXPECT_EQ("连接更新服务器失败!", shown);
}

// A worker's send whose handler closes the window is still under way until the handler returns: the sender
// must not return before (the UI side writes the send's result back into the sender's frame).
TEST(UpdateWindowLifetime, HandlerClosingTheWindowEndsAWorkersSendAfterItself)
{
    CUiSession session;
    CWinUpdate app(NoServer);
    ASSERT_TRUE(CWinUpdateTestAccess::BuildWindow(app));
    // Atomic because the UI thread sets it and the worker reads it.
    std::atomic<bool> handled{false};
    XEventObject* closer = new XEventObject{"test", [&](const XEventArgs& a) {
        if (a.WParam == STATUS_TEXT) {
            // The window goes first and the flag is set last. A send released by the closing alone
            // would return during the sleep and read false.
            XWnd_CloseWindow(app.WindowHandle);
            // Time for a sender that leaves early to be gone; under the sanitizers its frame is then reported.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            handled = true;
        }
        return 0;
    }};
    ASSERT_NE(0, _XWnd_RegEvent(app.WindowHandle, WM_UPDATE_STATUS, closer));
    std::atomic<bool> sawHandled{false};
    std::thread worker([&] {
        app.Notify.SendText(L"x");
        sawHandled = handled.load();
    });
    // The loop has to run before the join: the worker's send waits for this thread to handle it,
    // so joining first would block both.
    XRunXCGUI();
    worker.join();
    EXPECT_TRUE(sawHandled) << "the send returned before its handler";
}

} // namespace
