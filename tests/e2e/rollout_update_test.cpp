// Releases under the studio's control, as twenty keyed installs against nginx see them: a release staged for a
// share of installs, halted, promoted and rolled back, and a beta line; then the runs' reports read back from
// nginx's access log with update-publish report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "e2e/updater_fixture.h"
#include "platform/module_path.h"
#include "publisher/command_line.h"
#include "support/file_bytes.h"
#include "support/json_document.h"

namespace {

namespace fs = std::filesystem;

const std::string BaseUrl = "http://127.0.0.1:7777/files";
using CFiles = std::map<std::string, std::string>;

class RolloutUpdateTest : public UpdateExeTest {
protected:
    void SetUp() override
    {
        UpdateExeTest::SetUp();
        fs::remove_all(Site());
        LoggedBefore = ReadBytes(AccessLog()).size();
        const std::string dll = Noise(256 << 10, 1);
        Eight = {{"kq.dll", dll}, {"data.pak", Noise(64 << 10, 2)}};
        Nine = Eight;
        Nine["kq.dll"] = dll.substr(0, 1000) + "nine" + dll.substr(1004);
        Nine["new.dat"] = "added in release 9";
        Beta = Nine;
        Beta["beta.txt"] = "the beta line";
    }
    static fs::path Site() { return fs::u8path(ExeDirectory()) / "nginx" / "site"; }
    static fs::path AccessLog() { return fs::u8path(ExeDirectory()) / "nginx" / "nginx-access.log"; }
    static std::string Key() { return ExeDirectory() + "\\signing\\private.hex"; }

    // update-publish with these arguments; false with its errors reported.
    static bool Publisher(const std::vector<std::string>& args)
    {
        std::ostringstream out, err;
        const int code = RunUpdatePublish(args, CConsole{out, err, false});
        EXPECT_EQ(0, code) << err.str();
        return code == 0;
    }
    bool Publish(const std::string& name, const CFiles& files, const std::vector<std::string>& options)
    {
        const fs::path folder = fs::u8path(Releases.Path()) / name;
        for (const auto& file : files)
            PutBytes(folder / file.first, file.second);
        std::vector<std::string> args = {"publish", folder.u8string(), BaseUrl, Site().u8string(), "--clean",
                                         "--layout", "content", "--key", Key()};
        args.insert(args.end(), options.begin(), options.end());
        return Publisher(args);
    }

    // A keyed install holding the files, with its rollout number (and line) set as the updater keeps them.
    fs::path Install(const std::string& name, int number, const CFiles& files, const std::string& channel = "")
    {
        const fs::path folder = fs::u8path(Installs.Path()) / name;
        fs::create_directories(folder);
        fs::copy_file(ExeDirectory() + "\\update_signed.exe", folder / "update.exe");
        PlaceClientStub(folder.string());
        for (const auto& file : files)
            PutBytes(folder / file.first, file.second);
        PutBytes(folder / "update.rollout", std::to_string(number));
        if (!channel.empty())
            PutBytes(folder / "update.channel", channel + "\n");
        return folder;
    }
    // Runs the updater in each folder, ten at a time: each with queued files is updated to the end, each with
    // none must close by itself.
    static void RunAll(const std::vector<fs::path>& folders, const std::vector<int>& queued)
    {
        for (size_t from = 0; from < folders.size(); from += 10) {
            std::vector<std::unique_ptr<CProcess>> updaters;
            for (size_t i = from; i < std::min(folders.size(), from + 10); ++i)
                updaters.push_back(std::make_unique<CProcess>((folders[i] / "update.exe").string(), folders[i].string()));
            for (size_t i = from; i < from + updaters.size(); ++i) {
                SCOPED_TRACE(folders[i].filename().string());
                CProcess& updater = *updaters[i - from];
                std::wstring last;
                const std::wstring count = std::to_wstring(queued[i]);
                if (queued[i] > 0)
                    RunToTheEnd(updater, L"检测到客户端有文件需要更新(0\\" + count + L")", &last);
                DWORD code = 1;
                EXPECT_TRUE(updater.WaitForExit(30000, &code));
                EXPECT_EQ(0u, code);
            }
        }
    }
    static void ExpectHolds(const fs::path& folder, const CFiles& files, const std::string& release,
                            const std::string& record = "update.release")
    {
        SCOPED_TRACE(folder.filename().string());
        for (const auto& file : files)
            EXPECT_TRUE(ReadBytes(folder / file.first) == file.second) << file.first;
        EXPECT_EQ(release, ReadBytes(folder / record));
    }
    // What update-publish report makes of the reports nginx logged since the test began; Group gets each
    // line and release's place in the document.
    void ReadReports(CJsonDocument* document)
    {
        const fs::path log = fs::u8path(Installs.Path()) / "access.log";
        PutBytes(log, ReadBytes(AccessLog()).substr(LoggedBefore));
        std::ostringstream out, err;
        EXPECT_EQ(0, RunUpdatePublish({"report", log.u8string(), "--json"}, CConsole{out, err, false})) << err.str();
        EXPECT_TRUE(document->Parse(out.str())) << out.str();
        for (int i = 0; i < document->GetArraySize("/groups"); ++i) {
            const std::string at = "/groups/" + std::to_string(i);
            Group[document->GetText(at + "/channel") + "/" + document->GetText(at + "/release")] = at;
        }
    }

    CTempDir Releases, Installs;
    size_t LoggedBefore = 0;
    CFiles Eight, Nine, Beta;
    std::map<std::string, std::string> Group;
};

TEST_F(RolloutUpdateTest, StagedHaltedPromotedRolledBackAndBeta)
{
    CRuntimeRegistration runtime;
    ASSERT_TRUE(Publish("r8", Eight, {"--release", "8"}));
    ASSERT_TRUE(Publish("r9", Nine, {"--release", "9", "--rollout", "25"}));
    std::vector<fs::path> installs;
    std::vector<int> queued;
    for (int number = 0; number < 100; number += 5) {
        installs.push_back(Install("install-" + std::to_string(number), number, Eight));
        queued.push_back(number < 25 ? 2 : 0);
    }
    RunAll(installs, queued);
    for (size_t i = 0; i < installs.size(); ++i)
        if (i < 5)
            ExpectHolds(installs[i], Nine, "9");
        else
            ExpectHolds(installs[i], Eight, "8");

    // Halted: a new install within the former share stays on 8, one that took 9 stays on it.
    ASSERT_TRUE(Publisher({"rollout", Site().u8string(), "--percent", "0", "--key", Key()}));
    const fs::path late = Install("late-10", 10, Eight);
    RunAll({late, installs[0]}, {0, 0});
    ExpectHolds(late, Eight, "8");
    ExpectHolds(installs[0], Nine, "9");

    // Promoted: every install goes to 9.
    ASSERT_TRUE(Publisher({"rollout", Site().u8string(), "--percent", "100"}));
    for (size_t i = 0; i < installs.size(); ++i)
        queued[i] = i < 5 ? 0 : 2;
    RunAll(installs, queued);
    for (const fs::path& install : installs)
        ExpectHolds(install, Nine, "9");

    // Rolled back: 8's content as release 10, its library by patch from 9's, the file 9 added removed.
    ASSERT_TRUE(Publisher({"rollback", Site().u8string(), "--key", Key()}));
    RunAll(installs, std::vector<int>(installs.size(), 1));
    for (const fs::path& install : installs) {
        ExpectHolds(install, Eight, "10");
        EXPECT_FALSE(fs::exists(install / "new.dat"));
    }

    // The beta line beside the default one, whose answer stays.
    ASSERT_TRUE(Publish("beta1", Beta, {"--release", "1", "--channel", "beta"}));
    const fs::path tester = Install("beta-tester", 50, Eight, "beta");
    RunAll({tester}, {3});
    ExpectHolds(tester, Beta, "1", "update.release.beta");
    EXPECT_FALSE(fs::exists(tester / "update.release"));
    RunAll({installs[7]}, {0});

    CJsonDocument report;
    ReadReports(&report);
    const struct {
        const char* Group;
        int Runs, Successes, Files, Patches;
    } expected[] = {
        {"stable/8", 16, 16, 0, 0},   // 15 current at the rollout, the late install after the halt
        {"stable/9", 26, 26, 40, 20}, // 5 within the share, the halted one, 20 at the promotion (15 updated)
        {"stable/10", 21, 21, 20, 20}, // the rollback, each library by patch; one current run after the beta
        {"beta/1", 1, 1, 3, 0},       // the line's first list: no earlier one to patch from
    };
    for (const auto& group : expected) {
        SCOPED_TRACE(group.Group);
        ASSERT_EQ(1u, Group.count(group.Group));
        const std::string at = Group[group.Group];
        EXPECT_EQ(group.Runs, report.GetInt(at + "/runs"));
        EXPECT_EQ(group.Successes, report.GetInt(at + "/successes"));
        EXPECT_EQ(group.Files, report.GetInt(at + "/files"));
        EXPECT_EQ(group.Patches, report.GetInt(at + "/patches"));
    }
}

} // namespace
