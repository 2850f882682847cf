// Files fetched as delta patches in a real download run against a loopback server: the patch applied to the
// version on disk, every way a patch can fail ending with the whole file, and the files that left the release.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "download/removed_files.h"
#include "platform/file_system.h"
#include "platform/module_path.h"
#include "publisher/delta_maker.h"
#include "support/delta_format.h"
#include "support/file_digest.h"
#include "support/http_test_server.h"
#include "support/program_path.h"
#include "support/status_recorder.h"
#include "support/temp_dir.h"
#include "support/ui_session.h"
#include "support/update_log.h"
#include "ui/worker_threads.h"

namespace {

std::string RandomBytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// A version and the next: a block replaced, a block inserted, a block removed; the data after each shifts.
const std::string Earlier = RandomBytes(300000, 1);
const std::string Next = Earlier.substr(0, 50000) + RandomBytes(4000, 2) + Earlier.substr(54000, 100000) +
                         RandomBytes(3000, 3) + Earlier.substr(154000, 100000) + Earlier.substr(264000);

class DeltaDownloadTest : public testing::Test {
protected:
    void SetUp() override
    {
        App.DownloadSettings.FirstPauseMs = 10;
        auto* observer = new XEventObject{"&DeltaDownloadTest", [this](const XEventArgs& a) {
            if (a.WParam == STATUS_PROGRESS)
                LastProgress = *reinterpret_cast<const DownloadProgress*>(a.LParam);
            return 0;
        }};
        ASSERT_NE(0, _XWnd_RegEvent(App.WindowHandle, WM_UPDATE_STATUS, observer));
    }

    // The patch that rebuilds to from from, as the publisher makes it.
    std::string Patch(const std::string& from, const std::string& to) const
    {
        WriteFile(Dir.File("from.src"), from);
        WriteFile(Dir.File("to.src"), to);
        std::string error;
        EXPECT_TRUE(MakeDelta(Dir.File("from.src"), Dir.File("to.src"), Dir.File("made.patch"), nullptr, &error)) << error;
        return ReadFileText(Dir.File("made.patch"));
    }

    // b.dat on disk holds Earlier; the list has Next with a patch from Earlier served as given and listed with
    // the digest given.
    void QueuePatched(const std::string& served, const std::string& listedMd5, int update = 0)
    {
        WriteFile(Dir.File("b.dat"), Earlier);
        Files["/b.dat"] = Next;
        Files["/b.patch"] = served;
        UpdateFileEntry entry{Md5Hex(Next, false), Server.Url("/b.dat"), "b.dat", Dir.Name() + "/b.dat", update};
        entry.Size = static_cast<int64_t>(Next.size());
        entry.Patches.push_back({Md5Hex(Earlier, false), Server.Url("/b.patch"), listedMd5,
                                 static_cast<int64_t>(served.size())});
        App.DownloadList.push_back(entry);
    }

    size_t RequestsFor(const std::string& path)
    {
        auto requests = Server.Requests();
        return static_cast<size_t>(std::count_if(requests.begin(), requests.end(),
                                                 [&](const CHttpRequest& r) { return r.Target == path; }));
    }
    // The log's lines since the test began that hold the text.
    std::vector<std::string> LogLines(const std::string& text) const
    {
        std::string log = ReadFileText(ProgramFilePath("update.log"));
        if (log.size() < LogStart) // rotated meanwhile: the new lines begin in update.log.1
            log = ReadFileText(ProgramFilePath("update.log.1")) + log;
        log.erase(0, LogStart);
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
            if (log.substr(at, end - at).find(text) != std::string::npos)
                lines.push_back(log.substr(at, end - at));
        return lines;
    }

    std::map<std::string, std::string> Files;
    CHttpTestServer Server{[this](const CHttpRequest& request, CHttpConnection& c) {
        auto file = Files.find(request.Target);
        c.Respond(file == Files.end() ? 404 : 200, file == Files.end() ? "missing" : file->second);
    }};
    CTempDir Dir{ExeDirectory()};
    CUiSession Session;
    CWinUpdate App{"http://127.0.0.1:1"};
    CStatusRecorder Recorder{App};
    const size_t LogStart = ReadFileText(ProgramFilePath("update.log")).size();
    DownloadProgress LastProgress = {-1, -1, 0, 0};
};

TEST_F(DeltaDownloadTest, PatchRebuildsTheFileFromTheVersionOnDisk)
{
    const std::string patch = Patch(Earlier, Next);
    ASSERT_LT(patch.size(), Next.size() / 10);
    QueuePatched(patch, Md5Hex(patch, false));
    RunDownloadBesideTheWindow(App);
    EXPECT_TRUE(ReadFileText(Dir.File("b.dat")) == Next);
    EXPECT_EQ(1, App.UpdatedFileCount);
    EXPECT_EQ(0u, RequestsFor("/b.dat"));
    EXPECT_FALSE(PathExists(Dir.File("b.dat.tmp.patch")));
    EXPECT_EQ(1u, LogLines(", applied, digest matches: installed").size());
    // The window's figures are the patch's bytes, the ones actually downloaded.
    EXPECT_EQ(static_cast<int64_t>(patch.size()), LastProgress.totalBytes);
    EXPECT_EQ(static_cast<int64_t>(patch.size()), LastProgress.receivedBytes);
}

TEST_F(DeltaDownloadTest, DeferredFileIsRebuiltIntoItsTemporary)
{
    const std::string patch = Patch(Earlier, Next);
    QueuePatched(patch, Md5Hex(patch, false), 1);
    RunDownloadBesideTheWindow(App);
    EXPECT_TRUE(ReadFileText(Dir.File("b.dat")) == Earlier);
    EXPECT_TRUE(ReadFileText(Dir.File("b.dat.tmp")) == Next);
    EXPECT_EQ(std::vector<std::string>{Dir.File("b.dat")}, App.DeferredFilePaths);
}

// Whatever goes wrong with the patch, the run fetches the whole file and the log says why.
enum class EPatchFault { Damaged, NotAPatch, DamagedAsListed, OverBudget, RebuildsAnother, RebuildsLonger };

class PatchFaultTest : public DeltaDownloadTest, public testing::WithParamInterface<EPatchFault> {
protected:
    // What the server sends for the patch, and the digest the list gives it.
    std::pair<std::string, std::string> Served()
    {
        const std::string patch = Patch(Earlier, Next);
        std::string damaged = patch;
        damaged[damaged.size() / 2] ^= 0x55;
        CDeltaHeader greedy;
        greedy.EarlierLength = 200u << 20;
        greedy.NewLength = Next.size();
        greedy.Segments.push_back({0, MaxDeltaWindowBytes + 1, static_cast<uint32_t>(Next.size()), 0});
        switch (GetParam()) {
        case EPatchFault::Damaged:
            return {damaged, Md5Hex(patch, false)};
        case EPatchFault::NotAPatch:
            return {"<html>not found</html>", Md5Hex("<html>not found</html>", false)};
        case EPatchFault::DamagedAsListed:
            return {damaged, Md5Hex(damaged, false)};
        case EPatchFault::OverBudget:
            return {EncodeDeltaHeader(greedy), Md5Hex(EncodeDeltaHeader(greedy), false)};
        case EPatchFault::RebuildsAnother: {
            const std::string elsewhere = Patch(Earlier, Next.substr(1) + "!");
            return {elsewhere, Md5Hex(elsewhere, false)};
        }
        case EPatchFault::RebuildsLonger: {
            const std::string longer = Patch(Earlier, Next + std::string(100000, 'x'));
            return {longer, Md5Hex(longer, false)};
        }
        }
        return {};
    }
};

TEST_P(PatchFaultTest, FallsBackToTheWholeFile)
{
    static const std::map<EPatchFault, std::string> why = {
        {EPatchFault::Damaged, "its digest differs from the list's"},
        {EPatchFault::NotAPatch, "it does not apply: not a delta patch"},
        {EPatchFault::DamagedAsListed, "it does not apply: segment 0: it does not decode"},
        {EPatchFault::OverBudget, "it does not apply: segment 0 needs more memory than the budget"},
        {EPatchFault::RebuildsAnother, "the file it rebuilt has another digest than the list's"},
        {EPatchFault::RebuildsLonger, "it does not apply: it rebuilds a file of " + std::to_string(Next.size() + 100000) +
                                          " bytes, not the list's " + std::to_string(Next.size())}};
    const auto served = Served();
    QueuePatched(served.first, served.second);
    RunDownloadBesideTheWindow(App);
    EXPECT_TRUE(ReadFileText(Dir.File("b.dat")) == Next);
    EXPECT_EQ(1u, RequestsFor("/b.dat"));
    EXPECT_FALSE(PathExists(Dir.File("b.dat.tmp.patch")));
    const std::vector<std::string> fallbacks = LogLines("the whole file is downloaded instead");
    ASSERT_EQ(1u, fallbacks.size());
    EXPECT_NE(std::string::npos, fallbacks[0].find(why.at(GetParam()))) << fallbacks[0];
    // Both downloads count: the patch's bytes and the whole file's.
    EXPECT_EQ(static_cast<int64_t>(served.first.size() + Next.size()), LastProgress.totalBytes);
    EXPECT_EQ(LastProgress.totalBytes, LastProgress.receivedBytes);
}

INSTANTIATE_TEST_SUITE_P(Faults, PatchFaultTest,
                         testing::Values(EPatchFault::Damaged, EPatchFault::NotAPatch, EPatchFault::DamagedAsListed,
                                         EPatchFault::OverBudget, EPatchFault::RebuildsAnother,
                                         EPatchFault::RebuildsLonger));

// Without sizes the figures are the file's under way: after a failed patch they start again with the whole file.
TEST_F(DeltaDownloadTest, FiguresPerFileStartAgainAfterAFailedPatch)
{
    const std::string patch = Patch(Earlier, Next);
    std::string damaged = patch;
    damaged[damaged.size() / 2] ^= 0x55;
    QueuePatched(damaged, Md5Hex(patch, false));
    App.DownloadList.back().Size = -1;
    RunDownloadBesideTheWindow(App);
    EXPECT_TRUE(ReadFileText(Dir.File("b.dat")) == Next);
    EXPECT_EQ(static_cast<int64_t>(Next.size()), LastProgress.totalBytes);
    EXPECT_EQ(static_cast<int64_t>(Next.size()), LastProgress.receivedBytes);
}

// Only content a release had goes; anything else named stays, and each decision is in the log.
TEST_F(DeltaDownloadTest, LeftFilesGoOnlyAsReleased)
{
    const std::string released = "old plugin";
    WriteFile(Dir.File("old.dll"), released);
    WriteFile(Dir.File("mine.dll"), "the player's own");
    WriteFile(Dir.File("twice.dll"), "second version");
    const auto left = [](const std::string& path, std::vector<std::string> md5) {
        return RemovedFileEntry{path, std::move(md5)};
    };
    RemoveLeftFiles({left(Dir.Name() + "/old.dll", {Md5Hex(released, false)}),
                     left(Dir.Name() + "/mine.dll", {Md5Hex("shipped once", false)}),
                     left(Dir.Name() + "/twice.dll", {Md5Hex("first version", false), Md5Hex("second version", true)}),
                     left(Dir.Name() + "/absent.dll", {Md5Hex("x", false)}),
                     left("update.log", {FileMd5Hex(ProgramFilePath("update.log"))}),
                     left("../outside.dll", {Md5Hex("x", false)})});
    EXPECT_FALSE(PathExists(Dir.File("old.dll")));
    EXPECT_TRUE(PathExists(Dir.File("mine.dll")));
    EXPECT_FALSE(PathExists(Dir.File("twice.dll")));
    EXPECT_EQ(1u, LogLines("mine.dll\": left the release, kept: its content is no release's").size());
    EXPECT_EQ(1u, LogLines("update.log\": left the release, kept: it is one of the updater's own files").size());
    EXPECT_EQ(1u, LogLines("outside.dll\": left the release, kept: the path leaves the program folder").size());
    EXPECT_EQ(2u, LogLines(": left the release, removed").size());
}

// Removal waits for the run's success: a failed run leaves every file where it was.
TEST_F(DeltaDownloadTest, LeftFilesStayWhenTheRunFails)
{
    const std::string released = "old plugin";
    for (const bool succeeds : {false, true}) {
        WriteFile(Dir.File("old.dll"), released);
        App.RemovedFiles = {RemovedFileEntry{Dir.Name() + "/old.dll", {Md5Hex(released, false)}}};
        App.DownloadList = {{Md5Hex("x", false), Server.Url(succeeds ? "/x.dll" : "/absent"), "x.dll",
                             Dir.Name() + "/x.dll", 0}};
        Files["/x.dll"] = "x";
        if (!succeeds)
            App.DownloadList.front().Url = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/x.dll";
        RunDownloadBesideTheWindow(App);
        EXPECT_EQ(!succeeds, PathExists(Dir.File("old.dll"))) << (succeeds ? "succeeded" : "failed");
    }
}

} // namespace
