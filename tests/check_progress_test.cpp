// A long check's progress: when the evaluation's figures reach the window (a quiet first second, then a few
// updates a second, the last always), and how the window shows them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notify/check_progress.h"
#include "platform/ui/ui_backend.h"
#include "support/status_recorder.h"
#include "support/ui_session.h"

namespace {

const int64_t MiB = 1024 * 1024;
const int64_t GiB = 1024 * MiB;
const char* const Untouched = "正在连接更新服务器...";

uint32_t Now = 0;
uint32_t TestClock()
{
    return Now;
}

// Records with these sizes (-1: the list gives none).
std::vector<UpdateFileEntry> Records(const std::vector<int64_t>& sizes)
{
    std::vector<UpdateFileEntry> records(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i)
        records[i].Size = sizes[i];
    return records;
}

class CheckProgressTest : public testing::Test {
protected:
    // How many figures reached the window.
    size_t Sent() const
    {
        size_t sent = 0;
        for (const CStatusMessage& message : Recorder.Messages)
            sent += message.Code == STATUS_CHECK_PROGRESS;
        return sent;
    }
    std::string Shown() const { return ShownText(App.StatusText); }

    CUiSession Session;
    CWinUpdate App{"http://127.0.0.1:1"};
    CStatusRecorder Recorder{App};
};

// Ten records of 1 MiB, one without a size, decided as the clock goes, from a start at 0 and from one just before
// the tick counter wraps: nothing in the first second, then the figures at most once per interval, and the last.
TEST_F(CheckProgressTest, QuietFirstSecondThenThrottledThenTheLastFigures)
{
    const std::vector<UpdateFileEntry> records = Records({MiB, MiB, MiB, MiB, -1, MiB, MiB, MiB, MiB, MiB});
    const struct {
        uint32_t At; // ms after the start
        const char* Status; // what the status line shows after the record's decision
        int Bar;
    } steps[] = {
        {0, Untouched, 0},
        {500, Untouched, 0},
        {999, Untouched, 0},
        {1000, "正在检查本地文件 (4\\10) 4/9 MB", 44},
        {1100, "正在检查本地文件 (4\\10) 4/9 MB", 44},   // within the interval
        {1149, "正在检查本地文件 (4\\10) 4/9 MB", 44},
        {1150, "正在检查本地文件 (7\\10) 6/9 MB", 66},   // the record without a size counts in the files only
        {1200, "正在检查本地文件 (7\\10) 6/9 MB", 66},
        {1250, "正在检查本地文件 (7\\10) 6/9 MB", 66},
        {1260, "正在检查本地文件 (10\\10) 9/9 MB", 100}, // the last record's, within the interval all the same
    };
    for (const uint32_t start : {0u, 0xFFFFFFFFu - 500u}) {
        SCOPED_TRACE("clock starting at " + std::to_string(start));
        XShapeText_SetText(App.StatusText, L"正在连接更新服务器...");
        XProgBar_SetPos(App.ProgressBar, 0);
        Recorder.Messages.clear();
        Now = start;
        CCheckProgress progress(App.Notify, records, TestClock);
        for (size_t i = 0; i < records.size(); ++i) {
            Now = start + steps[i].At;
            EXPECT_EQ(i % 2 == 0, progress.Decided(i, i % 2 == 0)) << "the decision passes through";
            EXPECT_EQ(steps[i].Status, Shown()) << "record " << i;
            EXPECT_EQ(steps[i].Bar, XProgBar_GetPos(App.ProgressBar)) << "record " << i;
        }
        EXPECT_EQ(3u, Sent());
    }
}

// A check that decides every record within its first second shows nothing, its last figures neither.
TEST_F(CheckProgressTest, ACheckUnderASecondShowsNothing)
{
    const std::vector<UpdateFileEntry> records = Records(std::vector<int64_t>(1000, 4096));
    Now = 5000;
    CCheckProgress progress(App.Notify, records, TestClock);
    for (size_t i = 0; i < records.size(); ++i) {
        Now = 5000 + static_cast<uint32_t>(i * 999 / records.size());
        progress.Decided(i, false);
    }
    EXPECT_EQ(0u, Sent());
    EXPECT_EQ(Untouched, Shown());
}

// A long list decided over ten seconds reaches the window at most once per interval, and ends on its totals.
TEST_F(CheckProgressTest, ALongCheckIsShownAFewTimesASecond)
{
    const std::vector<UpdateFileEntry> records = Records(std::vector<int64_t>(100000, 200 * 1024));
    Now = 0;
    CCheckProgress progress(App.Notify, records, TestClock);
    for (size_t i = 0; i < records.size(); ++i) {
        Now = static_cast<uint32_t>(i / 10); // 10 s in all
        progress.Decided(i, false);
    }
    EXPECT_LE(Sent(), size_t{9000 / CCheckProgress::IntervalMs + 2});
    EXPECT_GE(Sent(), size_t{9000 / CCheckProgress::IntervalMs});
    EXPECT_EQ("正在检查本地文件 (100000\\100000) 19531.25/19531.25 MB", Shown());
    EXPECT_EQ(100, XProgBar_GetPos(App.ProgressBar));
}

struct CheckProgressCase {
    CheckProgress Figures;
    const char* Status;
    int Bar;
};

class CheckProgressDisplayTest : public testing::TestWithParam<CheckProgressCase> {
protected:
    void SetUp() override { ASSERT_TRUE(CWinUpdateTestAccess::BuildWindow(App)); }
    CUiSession Session;
    CWinUpdate App{"http://127.0.0.1:1"};
};

// The download's words and figures: counts as "(checked\total)", sizes in MB with at most two decimals; the bar
// by bytes, or by files for a list without sizes; never a division by zero.
TEST_P(CheckProgressDisplayTest, ShowsFilesAndBytes)
{
    CheckProgress figures = GetParam().Figures;
    App.OnWndOther(STATUS_CHECK_PROGRESS, reinterpret_cast<intptr_t>(&figures), nullptr);
    EXPECT_EQ(GetParam().Status, ShownText(App.StatusText));
    EXPECT_EQ(GetParam().Bar, XProgBar_GetPos(App.ProgressBar));
    EXPECT_EQ("已完成：0%", ShownText(App.DoneText)) << "the download's figures are left alone";
}

INSTANTIATE_TEST_SUITE_P(Figures, CheckProgressDisplayTest, testing::Values(
    CheckProgressCase{{1, 4, MiB / 2, 3 * MiB / 2}, "正在检查本地文件 (1\\4) 0.5/1.5 MB", 33},
    CheckProgressCase{{51234, 100000, 10 * GiB + 256 * MiB, 20 * GiB}, "正在检查本地文件 (51234\\100000) 10496/20480 MB", 51},
    CheckProgressCase{{3, 4, 5 * GiB, 5 * GiB + 1}, "正在检查本地文件 (3\\4) 5120/5120 MB", 99},
    CheckProgressCase{{7, 10, 0, 0}, "正在检查本地文件 (7\\10)", 70},
    CheckProgressCase{{0, 0, 0, 0}, "正在检查本地文件 (0\\0)", 0}));

// Once the check has ended the bar is the download's again, and the status line tells what the check found.
TEST(CheckProgressDisplay, TheCheckResultTakesTheBarBack)
{
    CUiSession session;
    CWinUpdate app("http://127.0.0.1:1");
    ASSERT_TRUE(CWinUpdateTestAccess::BuildWindow(app));
    CheckProgress figures{10, 10, MiB, MiB};
    app.OnWndOther(STATUS_CHECK_PROGRESS, reinterpret_cast<intptr_t>(&figures), nullptr);
    ASSERT_EQ(100, XProgBar_GetPos(app.ProgressBar));
    app.DownloadList.resize(2);
    app.OnWndOther(STATUS_CHECK_RESULT, 1, nullptr);
    EXPECT_EQ(0, XProgBar_GetPos(app.ProgressBar));
    EXPECT_EQ("检测到客户端有文件需要更新(0\\2)", ShownText(app.StatusText));
}

// The longest figures a list can give (750,000 records, 40 GiB) fit the status line.
TEST(CheckProgressDisplay, TheLongestTextFitsTheStatusLine)
{
    CUiSession session;
    CWinUpdate app("http://127.0.0.1:1");
    ASSERT_TRUE(CWinUpdateTestAccess::BuildWindow(app));
    CheckProgress figures{749999, 750000, 40 * GiB - 10 * MiB - 10 * 1024, 40 * GiB + 10 * MiB + 10 * 1024};
    app.OnWndOther(STATUS_CHECK_PROGRESS, reinterpret_cast<intptr_t>(&figures), nullptr);
    ASSERT_EQ("正在检查本地文件 (749999\\750000) 40949.99/40970.01 MB", ShownText(app.StatusText));
    int width = 0, height = 0;
    BackendMeasureText(app.StatusText->Text, app.WindowHandle->Dpi, &width, &height);
    const XRect box = ElementTextBox(*app.StatusText);
    EXPECT_LE(width, box.right - box.left);
}

} // namespace
