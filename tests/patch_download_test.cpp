// The download run on real files, against a loopback server, with the window receiving its messages.
#include <gtest/gtest.h>

#include <map>

#include "download/directory_tree.h"
#include "platform/file_system.h"
#include "platform/module_path.h"
#include "platform/process.h"
#include "platform/text_encoding.h"
#include "support/content_digest.h"
#include "support/file_digest.h"
#include "support/http_test_server.h"
#include "support/status_recorder.h"
#include "support/temp_dir.h"
#include "support/program_folder_records.h"
#include "support/ui_session.h"
#include "ui/worker_threads.h"

namespace {

// Each test fills DownloadList, runs the download and then checks the disk, the recorded texts and
// the requests. The members depend on their order: Server's handler reads Files, and Recorder and
// FastRetries need App, so each is declared after what it uses and is destroyed before it.
class PatchDownloadTest : public testing::Test {
protected:
    // Queues a file at a path inside this test's folder, served at /<name>.
    void Queue(const std::string& name, const std::string& content, const std::string& md5 = "", int update = 0)
    {
        // The key has the leading slash because the handler looks files up by the request target.
        // An empty md5 means the digest of the content itself, so such an entry passes the check;
        // a test that wants a mismatch gives its own.
        Files["/" + name] = content;
        App.DownloadList.push_back({md5.empty() ? Md5Hex(content, false) : md5, Server.Url("/" + name),
                                    name, Dir.Name() + "/" + name, update});
    }
    // Queues the updater's own new copy, which lies in the program folder itself.
    void QueueUpdater(const std::string& content)
    {
        Queue("update.exe", content);
        // Without the test folder in front, the path names a file directly in the program folder.
        App.DownloadList.back().Path = "update.exe";
    }
    std::string Disk(const std::string& name) const { return Dir.File(name); }
    std::vector<std::string> Texts() const { return Recorder.Texts(); }
    bool Finished() const { return Recorder.Finished(); }
    size_t RequestsFor(const std::string& path)
    {
        // The list is held in a local so that begin and end belong to the same sequence.
        auto requests = Server.Requests();
        return static_cast<size_t>(std::count_if(requests.begin(), requests.end(),
                                                 [&](const CHttpRequest& r) { return r.Target == path; }));
    }

    std::map<std::string, std::string> Files;
    CHttpTestServer Server{[this](const CHttpRequest& request, CHttpConnection& c) {
        // A target that was never queued gets a 404 with a body.
        auto file = Files.find(request.Target);
        c.Respond(file == Files.end() ? 404 : 200, file == Files.end() ? "missing" : file->second);
    }};
    // The folder lies inside the program folder because entry paths are relative to that one:
    // Dir.Name() + "/a.dll" has to lead here.
    CTempDir Dir{ExeDirectory()};
    CUiSession Session;
    // Entries carry complete URLs of the test servers, so the downloads don't depend on this base
    // address.
    CWinUpdate App{"http://127.0.0.1:1"};
    CStatusRecorder Recorder{App};
    // A member only so that its initializer runs after App is built and before any test body. The
    // short first pause keeps the tests with failing downloads quick.
    const bool FastRetries = [this] {
        App.DownloadSettings.FirstPauseMs = 10;
        return true;
    }();
};

TEST_F(PatchDownloadTest, CountsOnlyFilesMovedIntoPlace)
{
    Queue("a.dll", "first");
    Queue("busy.dll", "second");
    Queue("c.dll", "third");
    MakeDirectory(Disk("busy.dll")); // a folder in the target's place: the move fails
    // A folder with something in it can't be removed as an empty one could, so the target stays
    // blocked.
    WriteFile(Disk("busy.dll") + PathSeparator + "inside", "x");
    RunDownloadBesideTheWindow(App);
    // The number is the entry's place in the list, not the count of successes, so c.dll is still 3
    // of 3 after busy.dll could not be moved.
    EXPECT_EQ((std::vector<std::string>{"正在下载补丁 (1\\3) a.dll", "正在下载补丁 (2\\3) busy.dll",
                                        "正在下载补丁 (3\\3) c.dll"}),
              Texts());
    EXPECT_EQ(2, App.UpdatedFileCount);
    EXPECT_EQ("first", ReadFileText(Disk("a.dll")));
    EXPECT_EQ("third", ReadFileText(Disk("c.dll")));
    // The download itself was complete, so its content stays under the temporary name when the
    // move fails.
    EXPECT_EQ("second", ReadFileText(Disk("busy.dll.tmp")));
    EXPECT_FALSE(PathExists(Disk("a.dll.tmp")));
    EXPECT_EQ(L"0分0秒", App.TotalTimeText);
    EXPECT_TRUE(Finished());
    // The summary counts files moved into place against entries in the list: 2 of 3.
    EXPECT_EQ("文件更新完毕(2\\3)", ShownText(App.StatusText));
    EXPECT_FALSE(XC_IsHWINDOW(App.WindowHandle)) << "the summary closes the window";
}

TEST_F(PatchDownloadTest, FailedDownloadEndsTheRun)
{
    Queue("a.dll", "first");
    // Nothing listens on this port, so the connection fails before the digest "x" could matter.
    App.DownloadList.push_back({"x", "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/b", "b.dll",
                                Dir.Name() + "/b.dll", 0});
    Queue("c.dll", "third");
    RunDownloadBesideTheWindow(App);
    EXPECT_EQ((std::vector<std::string>{"正在下载补丁 (1\\3) a.dll", "正在下载补丁 (2\\3) b.dll", "更新文件失败！-2"}),
              Texts());
    EXPECT_EQ("first", ReadFileText(Disk("a.dll")));
    // The run stops at the failed entry and never asks for the one after it.
    EXPECT_EQ(0u, RequestsFor("/c.dll"));
    EXPECT_FALSE(Finished());
    // a.dll is already in place here, yet the count stays 0: it is stored only when a run gets to
    // its end.
    EXPECT_EQ(0, App.UpdatedFileCount) << "nothing is stored by a failed run";
}

TEST_F(PatchDownloadTest, DigestDecidesWhatIsInstalled)
{
    WriteFile(Disk("wrong.dll"), "old");
    // The server answers 200, so only the digest shows that this body is not the wanted file.
    Queue("wrong.dll", "error page", Md5Hex("the real file", false));
    // The digest is in upper case here; the comparison must not depend on the case of its letters.
    Queue("upper.dll", "content", Md5Hex("content", true));
    RunDownloadBesideTheWindow(App);
    EXPECT_EQ("old", ReadFileText(Disk("wrong.dll")));
    // The refused body is left in the temporary, and the old target is not touched.
    EXPECT_EQ("error page", ReadFileText(Disk("wrong.dll.tmp")));
    EXPECT_EQ("content", ReadFileText(Disk("upper.dll")));
    EXPECT_EQ(1, App.UpdatedFileCount);
}

// An entry of a signed list is installed only with its SHA-256 and size: an MD5 alone (a colliding twin has it)
// is not enough.
TEST_F(PatchDownloadTest, SignedEntryIsInstalledOnlyWithItsSha256)
{
    // Queue fills in the right MD5 and the size below is right too (7 bytes), so the SHA-256 is
    // the one thing that can refuse this entry.
    Queue("twin.dll", "content");
    App.DownloadList.back().SHA256 = std::string(64, 'e');
    App.DownloadList.back().Size = 7;
    Queue("good.dll", "content");
    // The digest helper reads files, so the same content goes to a side file to get its SHA-256.
    WriteFile(Disk("probe"), "content");
    App.DownloadList.back().SHA256 = FileContentDigest(Disk("probe"), true).Sha256;
    App.DownloadList.back().Size = 7;
    RunDownloadBesideTheWindow(App);
    EXPECT_FALSE(PathExists(Disk("twin.dll")));
    EXPECT_EQ("content", ReadFileText(Disk("twin.dll.tmp")));
    EXPECT_EQ("content", ReadFileText(Disk("good.dll")));
    EXPECT_EQ(1, App.UpdatedFileCount);
}

TEST_F(PatchDownloadTest, CreatesMissingFolders)
{
    Files["/x.dll"] = "x";
    // The path mixes both separators and needs two new folders, bin and deep inside it.
    App.DownloadList.push_back({Md5Hex("x", false), Server.Url("/x.dll"), "x.dll", Dir.Name() + "/bin/deep\\x.dll", 0});
    RunDownloadBesideTheWindow(App);
    EXPECT_EQ("x", ReadFileText(Disk("bin") + PathSeparator + "deep" + PathSeparator + "x.dll"));
}

// 乗's second byte in code page 936 is the backslash's: the folder it ends is still the one created.
TEST_F(PatchDownloadTest, DoubleByteNamesKeepTheirFolders)
{
    std::string name;
    ASSERT_TRUE(Utf8ToNarrow("\xE4\xB9\x97", &name));
    Files["/x.dll"] = "x";
    // The character names both the folder and the file, so a path split at its second byte would
    // go wrong at either place.
    App.DownloadList.push_back({Md5Hex("x", false), Server.Url("/x.dll"), name, Dir.Name() + "/" + name + "/" + name, 0});
    RunDownloadBesideTheWindow(App);
    EXPECT_EQ("x", ReadFileText(Disk(name) + PathSeparator + name));
    EXPECT_EQ(1, App.UpdatedFileCount);
}

TEST_F(PatchDownloadTest, DeferredAndOwnExecutableStayInTheirTemporaries)
{
    const CProgramFolderRecords top;
    // The last argument, 1, marks the entry as deferred: it is downloaded but not moved, and its
    // target is noted in DeferredFilePaths.
    Queue("later.dll", "later", "", 1);
    QueueUpdater("new updater");
    RunDownloadBesideTheWindow(App);
    EXPECT_EQ(0, App.UpdatedFileCount);
    EXPECT_EQ("later", ReadFileText(Disk("later.dll.tmp")));
    EXPECT_FALSE(PathExists(Disk("later.dll")));
    ASSERT_EQ(1u, App.DeferredFilePaths.size());
    // The noted path is the full final target, without .tmp.
    EXPECT_EQ(Disk("later.dll"), App.DeferredFilePaths[0]);
    EXPECT_EQ("new updater", ReadFileText(top.File("update.exe.tmp")));

    // Writes a path as a JSON string by doubling each backslash: C:\a becomes "C:\\a". Quotes need
    // no care, as Windows file names can't contain them.
    auto quoted = [](const std::string& text) {
        std::string escaped;
        for (char c : text)
            escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return "\"" + escaped + "\"";
    };
    // The record is compared as exact text, so the order of its keys and the process id being a
    // string both count.
    const std::string expected = "{\"source\":" + quoted(top.File("update.exe.tmp")) + ",\"target\":" +
                                 quoted(top.File("update.exe")) + ",\"md5\":" + quoted(Md5Hex("new updater", false)) +
                                 ",\"process_id\":" + quoted(std::to_string(CurrentProcessId())) + "}";
    EXPECT_EQ(expected, ReadFileText(top.File("update.kq")));
    EXPECT_FALSE(PathExists(top.File("update.kq.tmp")));
}

// The record is written whole under another name and renamed into place. One that cannot be written leaves the
// earlier record as it was, and the new copy goes with it: a complete copy without its record would never be
// handed to the client, nor downloaded again.
TEST_F(PatchDownloadTest, HandOffRecordAppearsWholeOrNotAtAll)
{
    const CProgramFolderRecords top;
    WriteFile(top.File("update.kq"), "{\"earlier\":1}");
    // A folder under the temporary name makes writing the new record fail.
    MakeDirectory(top.File("update.kq.tmp"));
    QueueUpdater("new updater");
    RunDownloadBesideTheWindow(App);
    EXPECT_EQ("{\"earlier\":1}", ReadFileText(top.File("update.kq")));
    EXPECT_FALSE(PathExists(top.File("update.exe.tmp")));
}

TEST_F(PatchDownloadTest, EscapingPathsAreSkipped)
{
    Files["/x.dll"] = "x";
    // A climbing path, a rooted one, one with a drive, and one that starts inside the test folder:
    // there the first ".." leads back to the program folder and the second one out of it.
    for (const std::string& path : {std::string("../x.dll"), std::string("/x.dll"), std::string("C:\\x.dll"),
                                    Dir.Name() + "\\..\\..\\x.dll"})
        App.DownloadList.push_back({Md5Hex("x", false), Server.Url("/x.dll"), "x.dll", path, 0});
    RunDownloadBesideTheWindow(App);
    EXPECT_TRUE(Texts().empty());
    // Skipped entries are neither requested nor announced, and the run still finishes normally.
    EXPECT_EQ(0u, RequestsFor("/x.dll"));
    EXPECT_TRUE(Finished());
    EXPECT_EQ(0, App.UpdatedFileCount);
}

TEST_F(PatchDownloadTest, OnlyDeferredWorkFinishesAtOnce)
{
    // DownloadList stays empty, so there is nothing to fetch and the run goes straight to its end.
    App.DeferredFilePaths.push_back("earlier");
    RunDownloadBesideTheWindow(App);
    EXPECT_TRUE(Texts().empty());
    EXPECT_TRUE(Finished());
    EXPECT_EQ(L"0分0秒", App.TotalTimeText);
}

TEST_F(PatchDownloadTest, ClosedWindowEndsTheRunAtOnce)
{
    // A large body, so that there is progress to report before the file is complete.
    Queue("a.dll", std::string(2000000, 'a'));
    Queue("b.dll", "b");
    // Closes the window at the first progress message; the window check keeps later ones from
    // closing it again.
    auto* closer = new XEventObject{"close on progress", [this](const XEventArgs& a) {
        if (a.WParam == STATUS_PROGRESS && XC_IsHWINDOW(App.WindowHandle))
            XWnd_CloseWindow(App.WindowHandle);
        return 0;
    }};
    ASSERT_NE(0, _XWnd_RegEvent(App.WindowHandle, WM_UPDATE_STATUS, closer));
    RunDownloadBesideTheWindow(App);
    EXPECT_FALSE(PathExists(Disk("a.dll"))) << "the entry under way stops, nothing installed";
    EXPECT_EQ(0u, RequestsFor("/b.dll"));
    EXPECT_FALSE(Finished());
}

} // namespace

namespace {

// A body cut short or longer than announced never reaches its target: the download fails, or its digest does.
TEST_F(PatchDownloadTest, BrokenBodiesLeaveTargetsIntact)
{
    const std::string good(10000, 'g');
    CHttpTestServer broken([&](const CHttpRequest& request, CHttpConnection& c) {
        // /cut announces 10000 bytes and sends 4000. /long announces 5000 and sends 10004, so a
        // reader that stops at the announced length holds half of the expected content and its
        // digest differs.
        if (request.Target == "/cut")
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + good.substr(0, 4000));
        else
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + good + "tail");
    });
    WriteFile(Disk("cut.dll"), "old cut");
    WriteFile(Disk("long.dll"), "old long");
    // /long goes first because a failed download ends the run while a digest mismatch lets it go
    // on; the other way round /long might never be tried.
    App.DownloadList.push_back({Md5Hex(good, false), broken.Url("/long"), "long.dll", Dir.Name() + "/long.dll", 0});
    App.DownloadList.push_back({Md5Hex(good, false), broken.Url("/cut"), "cut.dll", Dir.Name() + "/cut.dll", 0});
    RunDownloadBesideTheWindow(App);
    EXPECT_EQ("old long", ReadFileText(Disk("long.dll")));
    EXPECT_EQ("old cut", ReadFileText(Disk("cut.dll")));
    EXPECT_EQ(0, App.UpdatedFileCount);
}

} // namespace
