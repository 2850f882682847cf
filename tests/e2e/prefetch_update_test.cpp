// The real update.exe --prefetch under Wine against nginx: what it downloads ahead waits verified in the .tmp
// files while every target stays as it was, a cut download ahead goes on where it stopped, and the next start
// installs what still matches its list without asking the server for it again. tools/serve-site.sh runs these
// tests while nginx serves <test folder>/nginx/site and logs each request in nginx-access.log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "e2e/published_site.h"
#include "platform/module_path.h"
#include "platform/text_encoding.h"
#include "publisher/publish_command.h"
#include "support/file_bytes.h"
#include "support/file_digest.h"
#include "support/json_document.h"
#include "support/run_report.h"

namespace {

namespace fs = std::filesystem;

const std::string CheckTarget = "/get/update/patch";
// A cap no test's files come near, and one that makes a download last long enough to be cut.
const std::string Uncapped = "--max-rate 1000000000";
const std::string Slow = "--max-rate 100000";
const std::string WaitsAhead = ", digest matches: downloaded ahead, waits in .tmp for the next start";

bool Has(const std::string& log, const std::string& text)
{
    return log.find(text) != std::string::npos;
}

// The number that follows the text in the log, or -1 when no line has it.
int64_t NumberAfter(const std::string& log, const std::string& text)
{
    const std::string rest = LineAfter(log, text);
    return rest == "(none)" ? -1 : std::atoll(rest.c_str());
}

// Watches the window of a start that ends by itself until it has gone; returns the last status line it showed.
std::wstring LastStatusUntilClosed(CProcess& updater)
{
    HWND window = WaitForWindow(updater.Id(), UpdaterWindowClass, UpdaterTitle, 20000);
    std::wstring last;
    for (int i = 0; window && i < 6000 && IsWindow(window); ++i, Sleep(5)) {
        const std::wstring text = ChildText(window, 1);
        if (!text.empty())
            last = text;
    }
    DWORD code = 1;
    EXPECT_TRUE(updater.WaitForExit(30000, &code));
    EXPECT_EQ(0u, code);
    return last;
}

// Presses the start button once the check shows it and watches the run to its end; the status lines shown with
// the button and last.
void RunFromTheButton(CProcess& updater, std::wstring* found, std::wstring* last)
{
    HWND window = WaitForWindow(updater.Id(), UpdaterWindowClass, UpdaterTitle, 20000);
    ASSERT_NE(nullptr, window);
    for (int i = 0; i < 1000 && !ChildVisible(window, 7); ++i)
        Sleep(20);
    ASSERT_TRUE(ChildVisible(window, 7)) << "no start button";
    *found = ChildText(window, 1);
    PressStart(window);
    *last = LastStatusUntilClosed(updater);
}

struct CRequest {
    std::string Target;
    int Status;
};

class PrefetchUpdateTest : public PublishedSiteTest {
protected:
    void SetUp() override
    {
        PublishedSiteTest::SetUp();
        TestStart = AccessLogMark();
    }
    static size_t AccessLogMark() { return ReadBytes(AccessLog()).size(); }
    std::string UpdateLog() const { return ReadBytes(ClientFile("update.log")); }
    // A member of the served list's record of a path, signed or not, as text.
    static std::string Listed(const std::string& relative, const std::string& member)
    {
        CJsonDocument envelope, list;
        EXPECT_TRUE(envelope.Parse(ReadBytes(Site() / "get" / "update" / "patch")));
        EXPECT_TRUE(list.Parse(envelope.GetString("/ResultData")));
        for (int i = 0; i < list.GetArraySize("/File"); ++i)
            if (list.GetText("/File/" + std::to_string(i) + "/Path") == ListPath(relative))
                return list.GetText("/File/" + std::to_string(i) + member);
        ADD_FAILURE() << relative << " is not listed";
        return std::string();
    }
    static std::string Target(const std::string& url) { return url.substr(SiteServer.size()); }
    // The requests nginx logged since the mark: each one's target and status.
    static std::vector<CRequest> RequestsSince(size_t mark)
    {
        const std::string log = ReadBytes(AccessLog());
        std::istringstream lines(log.substr(std::min(mark, log.size())));
        std::vector<CRequest> requests;
        for (std::string line; std::getline(lines, line);) {
            const size_t open = line.find('"'), close = line.find('"', open + 1);
            if (open == std::string::npos || close == std::string::npos)
                continue;
            const std::string request = line.substr(open + 1, close - open - 1);
            const size_t from = request.find(' '), to = request.rfind(' ');
            if (from == std::string::npos || to <= from)
                continue;
            requests.push_back({request.substr(from + 1, to - from - 1), std::atoi(line.c_str() + close + 1)});
        }
        return requests;
    }
    static std::vector<int> StatusesSince(size_t mark, const std::string& url)
    {
        std::vector<int> statuses;
        for (const CRequest& request : RequestsSince(mark))
            if (request.Target == Target(url))
                statuses.push_back(request.Status);
        return statuses;
    }
    // The field report a start sent since the mark, as nginx logged it.
    static CRunReport ReportSince(size_t mark)
    {
        CRunReport report;
        int sent = 0;
        for (const CRequest& request : RequestsSince(mark))
            sent += ReadRunReportTarget(request.Target, &report) ? 1 : 0;
        EXPECT_EQ(1, sent) << "one report per start";
        return report;
    }
    // The report of a start since the mark that asked nginx for the check answer and for no file or patch.
    static CRunReport ReportWithoutDownloads(size_t mark)
    {
        const std::vector<CRequest> requests = RequestsSince(mark);
        EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                                [](const CRequest& request) { return request.Target == CheckTarget; }));
        for (const CRequest& request : requests)
            EXPECT_EQ(0u, request.Target.rfind("/get/update/", 0)) << "the start asked for " << request.Target;
        const CRunReport report = ReportSince(mark);
        EXPECT_EQ(RESULT_UPDATED, report.Result);
        EXPECT_EQ(0, report.Bytes);
        return report;
    }
    // A download ahead with these options, from its start to its end, which it must reach by itself with no
    // window shown on the way; returns what it added to update.log.
    std::string Prefetch(const std::string& options)
    {
        const size_t logged = UpdateLog().size();
        CProcess ahead(Updater(), Dir.Path(), "--prefetch " + options);
        EXPECT_TRUE(ahead.Started());
        bool windowShown = false;
        DWORD code = 1;
        for (int i = 0; i < 1200 && !ahead.Ended(0, &code); ++i, Sleep(50))
            windowShown = windowShown || ShowsAWindow(ahead.Id());
        EXPECT_FALSE(ahead.Running()) << "the download ahead did not end within a minute";
        EXPECT_EQ(0u, code);
        EXPECT_FALSE(windowShown) << "a download ahead shows no window";
        return UpdateLog().substr(logged);
    }
    // Waits while the program runs until its download of the file has its resume record and at least that many
    // bytes; false when it does not come to that.
    bool WaitForBytes(const CProcess& program, const std::string& relative, uintmax_t bytes) const
    {
        const fs::path temp = ClientFile(relative + ".tmp"), record = ClientFile(relative + ".tmp.resume");
        for (int i = 0; i < 600 && program.Running(); ++i, Sleep(25)) {
            std::error_code none;
            if (fs::exists(record) && fs::file_size(temp, none) >= bytes && !none)
                return true;
        }
        return false;
    }
    // The .tmp's bytes kept beside their resume record, as a cut download leaves them.
    uintmax_t KeptBytes(const std::string& relative) const
    {
        EXPECT_TRUE(fs::exists(ClientFile(relative + ".tmp.resume"))) << relative;
        std::error_code none;
        return fs::file_size(ClientFile(relative + ".tmp"), none);
    }

    size_t TestStart = 0; // the access log's length when the test began
};

// One file of the mixed release: the player's version (empty when the player lacks it) and the release's.
struct CMixedFile {
    std::string Path, Player, New;
};

// A signed release with a patched pak, a changed and a new file, a deferred plugin and the updater's own new
// copy, downloaded ahead: no target changes, no window, no hand-off or release record, each .tmp is the listed
// file. The next start installs them all from the .tmp files without asking the server for any file or patch,
// the client completes the updater's copy, and the file that left the release goes only then.
TEST_F(PrefetchUpdateTest, PrefetchedFilesWaitUntouchedAndTheNextStartInstallsThemWithoutDownloading)
{
    CRuntimeRegistration runtime;
    fs::remove(Updater());
    fs::copy_file(ExeDirectory() + "\\update_signed.exe", Updater());
    const std::string key = ExeDirectory() + "\\signing\\private.hex";
    const std::string pak = Noise(256 << 10, 21);
    const std::string updater = ReadBytes(Updater());
    const CMixedFile files[] = {
        {"data/big.pak", pak, pak.substr(0, 100 << 10) + Noise(4 << 10, 22) + pak.substr(104 << 10)},
        {"game.dll", "game library, release 1", "game library, release 2, with a new feature"},
        {"maps/new.map", "", Noise(32 << 10, 23)},
        {"plugin.dll", "plugin, release 1", "plugin, release 2, which the client installs itself"},
        {"update.exe", updater, updater + std::string(64, '\0') + "the updater's next version"},
    };
    std::map<std::string, std::string> earlier = {{"old.dll", "a library release 2 drops"}}, release;
    for (const CMixedFile& file : files) {
        release[file.Path] = file.New;
        // The player's updater is in place already, and in no earlier release: its copy comes whole.
        if (!file.Player.empty() && file.Path != "update.exe") {
            earlier[file.Path] = file.Player;
            PutBytes(ClientFile(file.Path), file.Player);
        }
    }
    PutBytes(ClientFile("old.dll"), earlier["old.dll"]);
    ASSERT_TRUE(Publish(Release("r1", earlier), {"--key", key, "--release", "1"}));
    ASSERT_TRUE(Publish(Release("r2", release), {"--key", key, "--release", "2", "--deferred", "plugin.dll"}));
    ASSERT_EQ("1", Listed("plugin.dll", "/Update")) << "the plugin is deferred";
    ASSERT_EQ(Md5Hex(pak, false), Listed("data/big.pak", "/Patches/0/From"));
    const std::string patchUrl = Listed("data/big.pak", "/Patches/0/Url");

    const std::string ahead = Prefetch(Uncapped);
    EXPECT_TRUE(Has(ahead, std::string("update.exe ") + UPDATER_VERSION +
                               " started to download ahead: at most 1000000000 bytes per second over 2 connections"))
        << ahead;
    EXPECT_TRUE(Has(ahead, "download ahead: release 2, 5 files to download")) << ahead;
    const int64_t patchBytes = static_cast<int64_t>(fs::file_size(Site() / fs::u8path(Target(patchUrl).substr(1))));
    EXPECT_EQ(std::to_string(patchBytes) + " bytes, applied" + WaitsAhead,
              LineAfter(ahead, "patch \"" + patchUrl + "\" of \"" + LogPath("data/big.pak") + "\": "));
    int64_t received = patchBytes;
    for (const CMixedFile& file : files) {
        SCOPED_TRACE(file.Path);
        const std::string url = Listed(file.Path, "/Url");
        const bool patched = file.Path == "data/big.pak";
        if (!patched) {
            received += static_cast<int64_t>(file.New.size());
            EXPECT_EQ("result 0, " + std::to_string(file.New.size()) + " bytes" + WaitsAhead,
                      LineAfter(ahead, "download \"" + url + "\": "));
        }
        EXPECT_EQ(patched ? 0u : 1u, StatusesSince(TestStart, url).size()) << "the whole file, when no patch serves";
        EXPECT_TRUE(ReadBytes(ClientFile(file.Path)) == file.Player) << "the target is untouched";
        EXPECT_EQ(!file.Player.empty(), fs::exists(ClientFile(file.Path)));
        const std::string waiting = ReadBytes(ClientFile(file.Path + ".tmp"));
        EXPECT_TRUE(waiting == file.New) << "the .tmp holds the release's file";
        EXPECT_EQ(Listed(file.Path, "/MD5"), Md5Hex(waiting, false));
        for (const char* leftover : {".tmp.resume", ".tmp.patch", ".tmp.patch.resume"})
            EXPECT_FALSE(fs::exists(ClientFile(file.Path + leftover))) << leftover;
    }
    EXPECT_EQ(1u, StatusesSince(TestStart, patchUrl).size());
    EXPECT_TRUE(Has(ahead, "download ahead finished: 5 of 5 files wait in .tmp for the next start, " +
                               std::to_string(received) + " bytes received"))
        << ahead;
    EXPECT_TRUE(Has(ahead, "update.exe ended (download ahead)"));
    EXPECT_FALSE(Has(ahead, "file \"old.dll\": left the release")) << ahead;
    EXPECT_EQ(earlier["old.dll"], ReadBytes(ClientFile("old.dll")));
    for (const char* record : {"update.kq", "update.release", "kq_started.txt"})
        EXPECT_FALSE(fs::exists(ClientFile(record))) << record;

    const size_t logged = UpdateLog().size(), served = AccessLogMark();
    {
        CProcess start(Updater(), Dir.Path());
        std::wstring found, last;
        RunFromTheButton(start, &found, &last);
        // Four files installed; the updater's own copy is the one left, for the client.
        EXPECT_EQ(L"已安装预先下载的文件4个，检测到客户端有文件需要更新(0\\1)", found) << WideToUtf8(found);
        EXPECT_EQ(0u, last.rfind(L"文件更新完毕(", 0)) << WideToUtf8(last);
    }
    EXPECT_EQ(ClientCommand, WaitForClientRecord(Dir.Path()));
    EXPECT_EQ("hand-off completed\n", WaitForHandOff(Dir.Path()));
    const std::string log = UpdateLog().substr(logged);
    for (const CMixedFile& file : files) {
        SCOPED_TRACE(file.Path);
        EXPECT_TRUE(ReadBytes(ClientFile(file.Path)) == file.New);
        EXPECT_FALSE(fs::exists(ClientFile(file.Path + ".tmp")));
        const std::string placed = file.Path != "update.exe" ? "its complete .tmp was moved into place"
                                                             : "its complete .tmp is the updater's own new copy: "
                                                               "hand-off record update.kq written";
        EXPECT_EQ(placed, LineAfter(log, "file \"" + LogPath(file.Path) + "\": ")) << log;
    }
    EXPECT_FALSE(fs::exists(ClientFile("old.dll"))) << "a file that left the release goes with the start";
    EXPECT_FALSE(fs::exists(ClientFile("update.kq")));
    EXPECT_EQ("2", ReadFileText(Dir.File("update.release")));
    ReportWithoutDownloads(served);
}

// A download ahead killed mid-download, then one that ends with its client, each leave their bytes beside the
// resume record; each next one goes on from exactly those bytes by a range request, the last completes the file
// verified, and the next start installs it with no download and says so before its window closes by itself.
TEST_F(PrefetchUpdateTest, CutDownloadAheadGoesOnWhereItStopped)
{
    CRuntimeRegistration runtime;
    const std::string pak = Noise(2 << 20, 31);
    ASSERT_TRUE(Publish(Release("r1", {{"data.pak", pak}}), {}));
    const std::string url = Listed("data.pak", "/Url");
    const size_t logged = UpdateLog().size();
    uintmax_t killedAt = 0, stoppedAt = 0;
    {
        CProcess killed(Updater(), Dir.Path(), "--prefetch " + Slow);
        ASSERT_TRUE(WaitForBytes(killed, "data.pak", 64 << 10));
        killed.Kill();
        killedAt = KeptBytes("data.pak");
    }
    ASSERT_LT(killedAt, pak.size());
    {
        // A process that never runs a line of its own: the client, as far as the download ahead can tell.
        CProcess client(Dir.File("kq.exe"), Dir.Path(), "", CREATE_SUSPENDED);
        ASSERT_TRUE(client.Started());
        CProcess ahead(Updater(), Dir.Path(),
                              "--prefetch " + Slow + " --client-pid " + std::to_string(client.Id()));
        ASSERT_TRUE(WaitForBytes(ahead, "data.pak", killedAt + (64 << 10)));
        client.Kill();
        DWORD code = 1;
        ASSERT_TRUE(ahead.Ended(10000, &code)) << "the download ahead went on after its client had ended";
        EXPECT_EQ(0u, code);
        stoppedAt = KeptBytes("data.pak");
    }
    ASSERT_LT(stoppedAt, pak.size());
    const std::string cut = UpdateLog().substr(logged);
    EXPECT_EQ(static_cast<int64_t>(killedAt), NumberAfter(cut, "download \"" + url + "\": goes on from byte ")) << cut;
    EXPECT_TRUE(Has(cut, "download ahead: the client has ended: it stops")) << cut;
    EXPECT_TRUE(Has(LineAfter(cut, "download \"" + url + "\": result "),
                    ": stopped with the run, its bytes kept for the next start"))
        << cut;
    EXPECT_TRUE(Has(cut, "download ahead ended early: 0 of 1 files wait in .tmp for the next start")) << cut;
    EXPECT_FALSE(fs::exists(ClientFile("kq_started.txt"))) << "the client stand-in never ran";

    const std::string done = Prefetch(Uncapped);
    EXPECT_EQ("missing, the " + std::to_string(stoppedAt) + " bytes of its .tmp kept to go on from: queued for "
              "download",
              LineAfter(done, "file \"data.pak\": "));
    EXPECT_EQ(static_cast<int64_t>(stoppedAt), NumberAfter(done, "download \"" + url + "\": goes on from byte "));
    const std::string rest = std::to_string(pak.size() - stoppedAt);
    EXPECT_EQ("0, " + rest + " bytes" + WaitsAhead, LineAfter(done, "download \"" + url + "\": result "));
    EXPECT_TRUE(Has(done, "download ahead finished: 1 of 1 files wait in .tmp for the next start, " + rest +
                              " bytes received"))
        << done;
    EXPECT_TRUE(ReadBytes(ClientFile("data.pak.tmp")) == pak);
    EXPECT_FALSE(fs::exists(ClientFile("data.pak.tmp.resume")));
    EXPECT_FALSE(fs::exists(ClientFile("data.pak")));
    std::vector<int> statuses = StatusesSince(TestStart, url);
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ((std::vector<int>{200, 206, 206}), statuses) << "the first download, then two ranges";

    const size_t served = AccessLogMark();
    {
        CProcess start(Updater(), Dir.Path());
        EXPECT_EQ(L"已安装预先下载的更新(1\\1)", LastStatusUntilClosed(start));
    }
    EXPECT_EQ(ClientCommand, WaitForClientRecord(Dir.Path()));
    EXPECT_TRUE(ReadBytes(ClientFile("data.pak")) == pak);
    EXPECT_FALSE(fs::exists(ClientFile("data.pak.tmp")));
    EXPECT_EQ(1, ReportWithoutDownloads(served).Files);
}

// A file downloaded ahead that a newer release changed again is stale: the start removes its .tmp and downloads
// the newer file; the other file, which the newer release kept, is installed from its .tmp without a request.
TEST_F(PrefetchUpdateTest, NewerReleaseMakesAPrefetchedFileStale)
{
    CRuntimeRegistration runtime;
    const std::map<std::string, std::string> first = {{"a.dat", "a, release 1"}, {"b.dat", "b, release 1"}};
    for (const auto& file : first)
        PutBytes(ClientFile(file.first), file.second);
    ASSERT_TRUE(Publish(Release("r1", first), {}));
    ASSERT_TRUE(Publish(Release("r2", {{"a.dat", "a, release 2"}, {"b.dat", "b, release 2"}}), {}));
    const std::string ahead = Prefetch(Uncapped);
    EXPECT_TRUE(Has(ahead, "download ahead finished: 2 of 2 files wait in .tmp for the next start")) << ahead;
    ASSERT_EQ("a, release 2", ReadBytes(ClientFile("a.dat.tmp")));
    const std::string newest = "a, release 3, published after the download ahead";
    ASSERT_TRUE(Publish(Release("r3", {{"a.dat", newest}, {"b.dat", "b, release 2"}}), {}));

    const size_t logged = UpdateLog().size(), served = AccessLogMark();
    {
        CProcess start(Updater(), Dir.Path());
        std::wstring last;
        RunToTheEnd(start, L"已安装预先下载的文件1个，检测到客户端有文件需要更新(0\\1)", &last);
        EXPECT_EQ(L"文件更新完毕(1\\1)", last);
    }
    EXPECT_EQ(ClientCommand, WaitForClientRecord(Dir.Path()));
    EXPECT_EQ(newest, ReadBytes(ClientFile("a.dat")));
    EXPECT_EQ("b, release 2", ReadBytes(ClientFile("b.dat")));
    for (const char* temp : {"a.dat.tmp", "b.dat.tmp"})
        EXPECT_FALSE(fs::exists(ClientFile(temp))) << temp;
    const std::string log = UpdateLog().substr(logged);
    EXPECT_EQ("outdated, its stale .tmp removed: queued for download", LineAfter(log, "file \"a.dat\": "));
    EXPECT_EQ("its complete .tmp was moved into place", LineAfter(log, "file \"b.dat\": "));
    const std::string url = Listed("a.dat", "/Url");
    EXPECT_EQ("0, " + std::to_string(newest.size()) + " bytes, digest matches: installed",
              LineAfter(log, "download \"" + url + "\": result "));
    EXPECT_EQ(std::vector<int>{200}, StatusesSince(served, url));
    EXPECT_TRUE(StatusesSince(served, Listed("b.dat", "/Url")).empty());
    const CRunReport report = ReportSince(served);
    EXPECT_EQ(static_cast<int64_t>(newest.size()), report.Bytes);
    EXPECT_EQ(2, report.Files) << "the file installed from its .tmp is one the start installed too";
}

// A start while a download ahead runs: a second download ahead gives way at once, the start asks the first to
// stop, which it does by itself within the 2 s the start gives it; the start then claims the folder, and its run
// goes on from the bytes the download ahead left.
TEST_F(PrefetchUpdateTest, AStartStopsARunningPrefetchAndGoesOnFromItsBytes)
{
    CRuntimeRegistration runtime;
    const std::string pak = Noise(2 << 20, 41);
    ASSERT_TRUE(Publish(Release("r1", {{"data.pak", pak}}), {}));
    const std::string url = Listed("data.pak", "/Url");
    const size_t logged = UpdateLog().size();
    CProcess ahead(Updater(), Dir.Path(), "--prefetch " + Slow);
    ASSERT_TRUE(WaitForBytes(ahead, "data.pak", 64 << 10));
    const std::string pid = std::to_string(ahead.Id());
    {
        CProcess second(Updater(), Dir.Path(), "--prefetch " + Uncapped);
        DWORD code = 1;
        EXPECT_TRUE(second.Ended(10000, &code)) << "a second download ahead in the folder ends at once";
        EXPECT_EQ(0u, code);
    }
    ASSERT_TRUE(ahead.Running());
    const uintmax_t before = fs::file_size(ClientFile("data.pak.tmp"));
    CProcess start(Updater(), Dir.Path());
    DWORD code = 1;
    EXPECT_TRUE(ahead.Ended(10000, &code)) << "the start ends the download ahead";
    EXPECT_EQ(0u, code);
    std::wstring last;
    RunToTheEnd(start, L"检测到客户端有文件需要更新(0\\1)", &last);
    EXPECT_EQ(L"文件更新完毕(1\\1)", last);
    EXPECT_EQ(ClientCommand, WaitForClientRecord(Dir.Path()));
    EXPECT_TRUE(ReadBytes(ClientFile("data.pak")) == pak);
    EXPECT_FALSE(fs::exists(ClientFile("data.pak.tmp")));

    const std::string log = UpdateLog().substr(logged);
    EXPECT_TRUE(Has(log, "download ahead: another updater runs in this folder (process " + pid + "): it ends")) << log;
    EXPECT_TRUE(Has(log, "download ahead: a start of the updater asks it to stop")) << log;
    EXPECT_FALSE(Has(log, "did not stop within 2 s")) << log;
    const std::string took = "a download ahead (process " + pid + ") was running in this folder: it stopped after ";
    const size_t claimed = log.find(took);
    ASSERT_NE(std::string::npos, claimed) << log;
    EXPECT_TRUE(Has(LineAfter(log, took), " ms, its downloads kept")) << log;
    EXPECT_LT(log.find("update.exe ended (download ahead)"), claimed)
        << "the start went on before the download ahead had ended";
    const std::string started = log.substr(claimed);
    const int64_t from = NumberAfter(started, "download \"" + url + "\": goes on from byte ");
    EXPECT_GE(from, static_cast<int64_t>(before)) << started;
    EXPECT_EQ("0, " + std::to_string(static_cast<int64_t>(pak.size()) - from) + " bytes, digest matches: installed",
              LineAfter(started, "download \"" + url + "\": result "));
    const std::vector<int> statuses = StatusesSince(TestStart, url);
    EXPECT_NE(statuses.end(), std::find(statuses.begin(), statuses.end(), 206)) << "a range request";
}

} // namespace
