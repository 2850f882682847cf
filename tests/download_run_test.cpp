// The download run on a network that fails: drops resumed in the same run and on the next start, a file that
// changed on the server started again, several files at once with a failure among them, and a disk too small.
#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <atomic>
#include <map>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "download/disk_space.h"
#include "download/patch_download.h"
#include "download/resume_record.h"
#include "notify/windowless_lists.h"
#include "platform/file_system.h"
#include "platform/module_path.h"
#include "support/file_digest.h"
#include "support/http_test_server.h"
#include "support/program_folder_records.h"
#include "support/program_path.h"
#include "support/status_recorder.h"
#include "support/temp_dir.h"
#include "support/ui_session.h"

namespace {

std::string Body(size_t size, char seed)
{
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>(seed + i % 31);
    return body;
}

// A server that honours Range under If-Range with its files' ETags, and cuts the first CutsLeft answers
// after CutAfter bytes of body.
class CRangedServer {
public:
    std::map<std::string, std::string> Files;
    std::atomic<int> CutsLeft{0};
    size_t CutAfter = 0;
    CHttpTestServer Server{[this](const CHttpRequest& request, CHttpConnection& c) { Answer(request, c); }};

    std::vector<CHttpRequest> RequestsFor(const std::string& path)
    {
        auto all = Server.Requests();
        all.erase(std::remove_if(all.begin(), all.end(), [&](const CHttpRequest& r) { return r.Target != path; }), all.end());
        return all;
    }

private:
    static std::string Header(const CHttpRequest& request, const std::string& name)
    {
        for (const std::string& line : request.HeaderLines)
            if (line.size() > name.size() && line.compare(0, name.size() + 1, name + ":") == 0)
                return line.substr(line.find_first_not_of(' ', name.size() + 1));
        return std::string();
    }

    void Answer(const CHttpRequest& request, CHttpConnection& c)
    {
        const auto file = Files.find(request.Target);
        if (file == Files.end())
            return c.Respond(404, "missing");
        const std::string etag = "\"" + Md5Hex(file->second, false) + "\"";
        const std::string range = Header(request, "Range");
        size_t from = 0;
        if (range.compare(0, 6, "bytes=") == 0 && Header(request, "If-Range") == etag)
            from = std::stoul(range.substr(6));
        const std::string body = file->second.substr(from);
        std::string head = from > 0 ? "HTTP/1.1 206 Partial\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                                          std::to_string(file->second.size() - 1) + "/" +
                                          std::to_string(file->second.size()) + "\r\n"
                                    : "HTTP/1.1 200 OK\r\n";
        head += "ETag: " + etag + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        if (CutsLeft.fetch_sub(1) > 0)
            c.Send(head + body.substr(0, std::min(CutAfter, body.size())));
        else
            c.Send(head + body);
    }
};

class DownloadRunTest : public testing::Test {
protected:
    void SetUp() override
    {
        App.DownloadSettings.FirstPauseMs = 10;
        auto* observer = new XEventObject{"&DownloadRunTest", [this](const XEventArgs& a) {
            if (a.WParam == STATUS_PROGRESS)
                LastProgress = *reinterpret_cast<const DownloadProgress*>(a.LParam);
            return 0;
        }};
        ASSERT_NE(0, _XWnd_RegEvent(App.WindowHandle, WM_UPDATE_STATUS, observer));
    }
    // Queues a file served at /<name>, with its size in the list when sized.
    void Queue(const std::string& name, const std::string& content, bool sized = true, int update = 0,
               const std::string& url = "")
    {
        Server.Files["/" + name] = content;
        UpdateFileEntry entry{Md5Hex(content, false), url.empty() ? Server.Server.Url("/" + name) : url, name,
                              Dir.Name() + "/" + name, update};
        entry.Size = sized ? static_cast<int64_t>(content.size()) : -1;
        App.DownloadList.push_back(entry);
    }
    std::string Disk(const std::string& name) const { return Dir.File(name); }
    std::vector<std::string> Texts() const { return Recorder.Texts(); }
    bool Finished() const { return Recorder.Finished(); }
    // Whether the request has a header line that starts with name and holds part.
    static bool HasHeader(const CHttpRequest& request, const std::string& name, const std::string& part)
    {
        return std::any_of(request.HeaderLines.begin(), request.HeaderLines.end(), [&](const std::string& l) {
            return l.rfind(name, 0) == 0 && l.find(part) != std::string::npos;
        });
    }

    CTempDir Dir{ExeDirectory()};
    CRangedServer Server;
    CUiSession Session;
    CWinUpdate App{"http://127.0.0.1:1"};
    CStatusRecorder Recorder{App};
    DownloadProgress LastProgress = {-1, -1, 0, 0};
};

// Each cut answer is followed by a request for the rest under the file's validator; the file arrives whole.
TEST_F(DownloadRunTest, CutDownloadGoesOnInTheSameRun)
{
    const std::string big = Body(300000, 'a');
    Queue("big.pak", big);
    Server.CutAfter = 120000;
    Server.CutsLeft = 2;
    RunDownloadBesideTheWindow(App);
    EXPECT_EQ(Md5Hex(big, false), FileMd5Hex(Disk("big.pak")));
    EXPECT_TRUE(Finished());
    EXPECT_EQ(1, App.UpdatedFileCount);
    const auto requests = Server.RequestsFor("/big.pak");
    ASSERT_EQ(3u, requests.size());
    for (size_t i = 1; i < requests.size(); ++i) {
        EXPECT_TRUE(HasHeader(requests[i], "Range", "bytes=" + std::to_string(120000 * i))) << i;
        EXPECT_TRUE(HasHeader(requests[i], "If-Range", Md5Hex(big, false))) << i;
    }
    EXPECT_FALSE(PathExists(ResumeRecordPath(Disk("big.pak.tmp"))));
}

// A start after a kill finds the .tmp and its record and asks only for the rest; one whose file changed on the
// server since (another validator) gets the whole new file, never the old bytes spliced with new ones.
TEST_F(DownloadRunTest, EarlierStartsBytesAreResumedOnlyUnderTheirValidator)
{
    const std::string same = Body(50000, 'a'), changed = Body(50000, 'k');
    Queue("same.pak", same);
    Queue("changed.pak", changed);
    for (const auto& earlier : {std::make_pair(std::string("same.pak"), same), std::make_pair(std::string("changed.pak"), changed)}) {
        const std::string temp = Disk(earlier.first + ".tmp");
        const std::string validator = "\"" + Md5Hex(earlier.first == "same.pak" ? same : "old content", false) + "\"";
        WriteFile(temp, earlier.first == "same.pak" ? same.substr(0, 20000) : Body(20000, 'z'));
        ASSERT_TRUE(WriteResumeRecord(temp, {Server.Server.Url("/" + earlier.first), Md5Hex(earlier.second, false),
                                             validator, 50000}));
    }
    RunDownloadBesideTheWindow(App);
    EXPECT_EQ(Md5Hex(same, false), FileMd5Hex(Disk("same.pak")));
    EXPECT_EQ(Md5Hex(changed, false), FileMd5Hex(Disk("changed.pak")));
    EXPECT_EQ(2, App.UpdatedFileCount);
    ASSERT_EQ(1u, Server.RequestsFor("/same.pak").size());
    EXPECT_TRUE(HasHeader(Server.RequestsFor("/same.pak")[0], "Range", "bytes=20000-"));
    ASSERT_EQ(1u, Server.RequestsFor("/changed.pak").size());
    EXPECT_TRUE(HasHeader(Server.RequestsFor("/changed.pak")[0], "Range", "bytes=20000-")) << "asked, answered whole";
}

// Several files at once: the deferred one and the updater's own copy wait in their .tmp as they would one at a
// time, a failure ends the run without a summary, and the window's figures describe the whole run.
TEST_F(DownloadRunTest, FilesInParallelKeepTheirOutcomes)
{
    const CProgramFolderRecords top;
    for (int i = 0; i < 8; ++i)
        Queue("f" + std::to_string(i) + ".dat", Body(40000 + i, static_cast<char>('a' + i)));
    Queue("later.dll", "later", true, 1);
    Queue("update.exe", "new updater");
    App.DownloadList.back().Path = "update.exe"; // the updater's own copy lies in the program folder itself
    RunDownloadBesideTheWindow(App);
    EXPECT_TRUE(Finished());
    EXPECT_EQ(8, App.UpdatedFileCount);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Md5Hex(Body(40000 + i, static_cast<char>('a' + i)), false), FileMd5Hex(Disk("f" + std::to_string(i) + ".dat")));
    EXPECT_EQ("later", ReadFileText(Disk("later.dll.tmp")));
    EXPECT_EQ(std::vector<std::string>{Disk("later.dll")}, App.DeferredFilePaths);
    EXPECT_EQ("new updater", ReadFileText(top.File("update.exe.tmp")));
    EXPECT_TRUE(PathExists(top.File("update.kq")));

    std::vector<std::string> counted;
    for (const CStatusMessage& m : Recorder.Messages)
        if (m.Code == STATUS_TEXT)
            counted.push_back(m.Text.substr(0, m.Text.find(')') + 1));
    ASSERT_EQ(10u, counted.size());
    for (int i = 1; i <= 10; ++i)
        EXPECT_NE(counted.end(), std::find(counted.begin(), counted.end(), "正在下载补丁 (" + std::to_string(i) + "\\10)"));
    int64_t total = 0;
    for (const UpdateFileEntry& e : App.DownloadList)
        total += e.Size;
    EXPECT_EQ(total, LastProgress.totalBytes);
    EXPECT_EQ(total, LastProgress.receivedBytes) << "the last figures are always sent";
}

// Two records for one file never download into one .tmp at once: one after the other, the later record's file
// is the one left.
TEST_F(DownloadRunTest, RecordsForOneFileTakeTurns)
{
    const std::string first = Body(300000, 'a'), second = Body(300000, 'q');
    Queue("one.dat", first);
    Server.Files["/second"] = second;
    UpdateFileEntry again{Md5Hex(second, false), Server.Server.Url("/second"), "one.dat", Dir.Name() + "/one.dat", 0};
    again.Size = static_cast<int64_t>(second.size());
    App.DownloadList.push_back(again);
    RunDownloadBesideTheWindow(App);
    EXPECT_TRUE(Finished());
    EXPECT_EQ(2, App.UpdatedFileCount);
    EXPECT_EQ(Md5Hex(second, false), FileMd5Hex(Disk("one.dat")));
}

TEST_F(DownloadRunTest, FailureAmongParallelFilesEndsTheRun)
{
    for (int i = 0; i < 4; ++i)
        Queue("f" + std::to_string(i) + ".dat", Body(1000, 'a'));
    Queue("gone.dat", "x", true, 0, "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/gone.dat");
    WriteFile(Disk("gone.dat"), "installed before");
    RunDownloadBesideTheWindow(App);
    EXPECT_FALSE(Finished());
    const auto texts = Texts();
    EXPECT_EQ(1, std::count(texts.begin(), texts.end(), "更新文件失败！-2"));
    EXPECT_EQ("installed before", ReadFileText(Disk("gone.dat")));
}

TEST_F(DownloadRunTest, DiskTooSmallTouchesNothing)
{
    Queue("huge.pak", "small on the server");
    App.DownloadList.back().Size = int64_t{1} << 60;
    WriteFile(Disk("huge.pak"), "old");
    RunDownloadBesideTheWindow(App);
    EXPECT_TRUE(Server.Server.Requests().empty());
    EXPECT_EQ("old", ReadFileText(Disk("huge.pak")));
    EXPECT_FALSE(PathExists(Disk("huge.pak.tmp")));
    EXPECT_FALSE(Finished());
    ASSERT_EQ(1u, Texts().size());
    EXPECT_EQ(0u, Texts()[0].find("磁盘空间不足，无法更新：需要 ")) << Texts()[0];
}

// A download ahead keeps each file's .tmp beside the installed one, so it needs room for every byte where an
// update needs room for what the files grow by. Targets as large as the new files, made sparse, show the two.
TEST_F(DownloadRunTest, AheadNeedsRoomForEveryByteOfItsFiles)
{
    const int64_t free = FreeDiskBytes(Dir.Path());
    ASSERT_GT(free, 0);
    const int64_t each = free / 10 * 6;
    for (const char* name : {"a.pak", "b.pak"}) {
        Queue(name, "served");
        App.DownloadList.back().Size = each;
        WriteFile(Disk(name), "");
        std::filesystem::resize_file(std::filesystem::u8path(Disk(name)), static_cast<uintmax_t>(each));
    }
    CWindowlessLists lists;
    EXPECT_TRUE(RoomForDownloads(lists.Notify, App.DownloadList)) << "an update replaces the files it fetches";
    EXPECT_FALSE(RoomForDownloads(lists.Notify, App.DownloadList, true));
}

// Sizes whose sum a 64-bit count cannot hold are held at its largest, never wrapped into a negative that would
// pass for room.
TEST_F(DownloadRunTest, SizesPastAnyCountAreRefusedToo)
{
    Queue("huge.pak", "small on the server");
    Queue("huger.pak", "small on the server too");
    for (UpdateFileEntry& entry : App.DownloadList)
        entry.Size = std::numeric_limits<int64_t>::max();
    RunDownloadBesideTheWindow(App);
    EXPECT_TRUE(Server.Server.Requests().empty());
    ASSERT_EQ(1u, Texts().size());
    EXPECT_EQ(0u, Texts()[0].find("磁盘空间不足，无法更新：需要 ")) << Texts()[0];
}

// A disk that fills up during the run, with a list that gives no sizes to check first: the download ends with a
// code and a text of its own, and the installed file is untouched. The test command mounts the small volume.
TEST_F(DownloadRunTest, FullDiskEndsTheRunSayingSo)
{
    const std::string volume = "small-volume";
    const int64_t room = FreeDiskBytes(ProgramFilePath(volume));
    if (room < 0 || room > (int64_t{1} << 20))
        GTEST_SKIP() << "no small volume at " << ProgramFilePath(volume) << " (tools/with-small-volume.sh mounts one)";
    const std::string kept = ProgramFilePath(volume + "/keep.dat");
    WriteFile(kept, "old");
    Queue("keep.dat", Body(512 * 1024, 'k'), false);
    App.DownloadList.back().Path = volume + "/keep.dat";
    RunDownloadBesideTheWindow(App);
    EXPECT_FALSE(Finished());
    ASSERT_FALSE(Texts().empty());
    EXPECT_EQ("磁盘空间已满，更新文件失败！", Texts().back());
    EXPECT_EQ("old", ReadFileText(kept));
    EXPECT_NE(std::string::npos, ReadFileText(ProgramFilePath("update.log")).rfind("result -6"));
    for (const std::string& file : {kept, kept + ".tmp", kept + ".tmp.resume"})
        RemoveFile(file);
}

// A download ahead fetches and verifies as a run does but installs nothing: every target stays as it was, each
// file waits verified in its .tmp (the deferred one and the updater's own copy too, with no hand-off record),
// a wrong body stays unverified, and the run keeps under its cap over all files at once.
TEST_F(DownloadRunTest, AheadLeavesEveryVerifiedFileInItsTmp)
{
    const CProgramFolderRecords top;
    CWindowlessLists ahead;
    const std::atomic<bool> stop{false};
    ahead.Notify.WorkWithoutWindow(&stop);
    const auto queue = [&](const std::string& name, const std::string& content, int update = 0) {
        Queue(name, content, true, update);
        ahead.DownloadList.push_back(App.DownloadList.back());
    };
    for (int i = 0; i < 3; ++i)
        queue("f" + std::to_string(i) + ".dat", Body(100000, static_cast<char>('a' + i)));
    queue("later.dll", "later", 1);
    queue("update.exe", "new updater");
    ahead.DownloadList.back().Path = "update.exe";
    queue("wrong.dat", "listed");
    Server.Files["/wrong.dat"] = "an error page";
    WriteFile(Disk("f0.dat"), "installed before");
    CDownloadSettings settings;
    settings.ParallelFiles = 2;
    settings.MaxBytesPerSecond = 600000;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(5, RunPatchDownloadAhead(ahead.Notify, settings));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 0.4) << "300 KB at 600 KB/s, less the limiter's slack";
    EXPECT_EQ("installed before", ReadFileText(Disk("f0.dat")));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Md5Hex(Body(100000, static_cast<char>('a' + i)), false),
                  FileMd5Hex(Disk("f" + std::to_string(i) + ".dat.tmp")));
    EXPECT_FALSE(PathExists(Disk("f1.dat")));
    EXPECT_EQ("later", ReadFileText(Disk("later.dll.tmp")));
    EXPECT_TRUE(ahead.DeferredFilePaths.empty());
    EXPECT_EQ("new updater", ReadFileText(top.File("update.exe.tmp")));
    EXPECT_FALSE(PathExists(top.File("update.kq")));
    EXPECT_FALSE(PathExists(Disk("wrong.dat")));
    EXPECT_FALSE(PathExists(ResumeRecordPath(Disk("f2.dat.tmp"))));
}

// Told to stop, a download ahead ends within its cap's wait and keeps what it has for the next start.
TEST_F(DownloadRunTest, AheadToldToStopKeepsItsBytes)
{
    CWindowlessLists ahead;
    std::atomic<bool> stop{false};
    ahead.Notify.WorkWithoutWindow(&stop);
    Queue("big.pak", Body(4000000, 'b'));
    ahead.DownloadList = App.DownloadList;
    CDownloadSettings settings;
    settings.MaxBytesPerSecond = 200000; // twenty seconds for the file
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, RunPatchDownloadAhead(ahead.Notify, settings));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stopper.join();
    EXPECT_LT(seconds, 10.0) << "it stopped, and did not run to the end";
    const int64_t kept = FileLength(Disk("big.pak.tmp"));
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 4000000);
    EXPECT_TRUE(PathExists(ResumeRecordPath(Disk("big.pak.tmp"))));
}

} // namespace
