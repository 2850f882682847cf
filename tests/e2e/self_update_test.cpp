// The updater's own new copy end to end under Wine, where a running program cannot be replaced: a complete copy
// always reaches the client with its record, and a copy the client cannot install is given up after a few starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "download/pending_update_record.h"
#include "e2e/updater_fixture.h"
#include "support/file_digest.h"
#include "support/http_test_server.h"

namespace {

const std::string NewCopy = "the updater's next version";

// What the client stand-in said of its hand-offs so far, once it has said something new.
std::string WaitForHandOffs(const std::string& folder, size_t lines)
{
    std::string text;
    for (int i = 0; i < 300; ++i, Sleep(100)) {
        text = ReadFileText(folder + "\\kq_handoff.txt");
        if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines)
            break;
    }
    return text;
}

// A complete update.exe.tmp whose record an earlier start could not write (the disk was full, the record's file
// was held): the check writes the record, and the client started at the end installs the copy.
TEST_F(UpdateExeTest, CompleteCopyWithoutItsRecordReachesTheClient)
{
    CRuntimeRegistration runtime;
    WriteFile(Dir.File("update.exe.tmp"), NewCopy);
    CHttpTestServer server(Serve(Answer({{"update.exe", NewCopy}}), {{"update.exe", NewCopy}}), DefaultPort);
    CProcess updater(Updater(), Dir.Path());
    HWND window = WaitForCheckResult(updater, L"检测到客户端有文件需要更新(0\\1)");
    ASSERT_NE(nullptr, window);
    EXPECT_TRUE(std::filesystem::exists(Dir.File("update.kq")));
    CloseAsTheUser(updater, window, Dir.Path());
    EXPECT_EQ("hand-off completed\n", WaitForHandOffs(Dir.Path(), 1));
    EXPECT_EQ(NewCopy, ReadFileText(Updater()));
    EXPECT_FALSE(std::filesystem::exists(Dir.File("update.kq")));
}

// update.exe held by another program, as an antivirus may: each start hands the copy to the client, which cannot
// replace it; after a few such starts the copy and its record go, and the start opens the window to check again.
TEST_F(UpdateExeTest, HandOffThatCannotCompleteIsGivenUp)
{
    CRuntimeRegistration runtime;
    WriteFile(Dir.File("update.exe.tmp"), NewCopy);
    ASSERT_TRUE(WritePendingUpdateRecord(Dir.Path(), Dir.File("update.exe.tmp"), Updater(), Md5Hex(NewCopy, false)));
    HANDLE held = CreateFileA(Updater().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    CHttpTestServer server(Serve(Answer({}), {}), DefaultPort);
    for (size_t start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        CProcess updater(Updater(), Dir.Path());
        DWORD code = 1;
        ASSERT_TRUE(updater.WaitForExit(20000, &code)); // handed over: no window
        std::string expected;
        for (size_t i = 0; i < start; ++i)
            expected += "move failed\n";
        EXPECT_EQ(expected, WaitForHandOffs(Dir.Path(), start));
    }
    CProcess updater(Updater(), Dir.Path()); // checks: nothing to do, so its window closes by itself
    DWORD code = 1;
    EXPECT_TRUE(updater.WaitForExit(30000, &code));
    CloseHandle(held);
    EXPECT_EQ("move failed\nmove failed\nmove failed\nno record\n", WaitForHandOffs(Dir.Path(), 4));
    EXPECT_FALSE(std::filesystem::exists(Dir.File("update.kq")));
    EXPECT_FALSE(std::filesystem::exists(Dir.File("update.exe.tmp")));
    EXPECT_NE(std::string::npos, ReadFileText(Dir.File("update.log")).find("the client has not replaced update.exe in 4 hand-offs"));
}

} // namespace
