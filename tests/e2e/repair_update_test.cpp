// The digest record as players meet it: an unchanged start reads no file, and --repair reads every one.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e/desktop.h"
#include "e2e/updater_fixture.h"
#include "platform/file_system.h"
#include "platform/win32/kernel_handle.h"
#include "support/file_digest.h"
#include "support/http_test_server.h"
#include "support/temp_dir.h"

namespace {

// Sets a file's creation and last write times, as a copy that keeps them or a program that sets them back would.
void SetFileTimes(const std::string& path, const FILETIME& time)
{
    const HANDLE opened = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const CKernelHandle file(opened == INVALID_HANDLE_VALUE ? nullptr : opened);
    ASSERT_TRUE(file && SetFileTime(file.get(), &time, nullptr, &time)) << path;
}

FILETIME HourAgo()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER value{{now.dwLowDateTime, now.dwHighDateTime}};
    value.QuadPart -= 3600ull * 10000000ull;
    return FILETIME{value.LowPart, value.HighPart};
}

// A start that finds nothing to do ends by itself; its log lines.
std::string RunCurrent(const std::string& updater, const std::string& folder)
{
    const size_t before = ReadFileText(folder + "\\update.log").size();
    CProcess process(updater, folder);
    DWORD code = 1;
    EXPECT_TRUE(process.WaitForExit(60000, &code));
    EXPECT_EQ(0u, code);
    const std::string log = ReadFileText(folder + "\\update.log");
    return log.size() > before ? log.substr(before) : log;
}

// A file changed behind the updater's back keeping its size and times is the record's documented limit: a start
// takes it on trust, a repair reads it and mends it.
TEST_F(UpdateExeTest, UnchangedStartReadsNoFileAndRepairReadsEvery)
{
    CRuntimeRegistration runtime;
    const std::vector<std::pair<std::string, std::string>> files = {{"a.dll", "release a"}, {"b.pak", "release b"}};
    const FILETIME settled = HourAgo();
    for (const auto& file : files) {
        WriteFile(Dir.File(file.first), file.second);
        SetFileTimes(Dir.File(file.first), settled);
    }
    CHttpTestServer server(Serve(Answer(files), files), DefaultPort);
    std::string log = RunCurrent(Updater(), Dir.Path());
    EXPECT_NE(std::string::npos, log.find("check: no digest record: every file is read")) << log;
    EXPECT_NE(std::string::npos, log.find("check: 0 files taken from the digest record unread, 2 read")) << log;
    RemoveFile(Dir.File("kq_started.txt"));

    log = RunCurrent(Updater(), Dir.Path());
    EXPECT_NE(std::string::npos, log.find("check: 2 files taken from the digest record unread, 0 read")) << log;
    RemoveFile(Dir.File("kq_started.txt"));

    WriteFile(Dir.File("a.dll"), "damaged a"); // the same size, then the same times
    SetFileTimes(Dir.File("a.dll"), settled);
    log = RunCurrent(Updater(), Dir.Path());
    EXPECT_NE(std::string::npos, log.find("check: 2 files taken from the digest record unread, 0 read")) << log;
    EXPECT_EQ("damaged a", ReadFileText(Dir.File("a.dll")));
    RemoveFile(Dir.File("kq_started.txt"));

    CProcess repair(Updater(), Dir.Path(), "--repair");
    std::wstring last;
    RunToTheEnd(repair, L"检测到客户端有文件需要更新(0\\1)", &last);
    EXPECT_EQ(L"文件更新完毕(1\\1)", last);
    EXPECT_EQ("release a", ReadFileText(Dir.File("a.dll")));
    log = ReadFileText(Dir.File("update.log"));
    EXPECT_NE(std::string::npos, log.find("check: a repair: every file is read, whatever the digest record says"));
}

} // namespace
