// The real update.exe updating from object storage: a signed content site put into Ceph's S3 gateway by
// update-publish upload, the answer fetched through the caching edge in front of it (the twin's update server),
// the files and patches from the bucket's own public addresses through the gateway.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "e2e/updater_fixture.h"
#include "platform/module_path.h"
#include "support/file_bytes.h"
#include "support/publisher_run.h"

namespace {

namespace fs = std::filesystem;
using CFiles = std::map<std::string, std::string>;

class BucketUpdateTest : public UpdateExeTest {
protected:
    void SetUp() override
    {
        UpdateExeTest::SetUp();
        std::ifstream in(fs::u8path(ExeDirectory()) / "s3-gateway" / "gateway.env");
        for (std::string line; std::getline(in, line);) {
            const auto equals = line.find('=');
            if (equals == std::string::npos)
                continue;
            const std::string name = line.substr(0, equals), value = line.substr(equals + 1);
            if (name == "S3_ENDPOINT")
                Endpoint = value;
            else
                _putenv_s(name.c_str(), value.c_str()); // the keys, for the upload
        }
        ASSERT_FALSE(Endpoint.empty()) << "the gateway did not start (tests/s3/ceph_gateway.sh)";
        fs::copy_file(ExeDirectory() + "\\update_bucket.exe", Updater(), fs::copy_options::overwrite_existing);
    }
    static std::string Key() { return ExeDirectory() + "\\signing\\private.hex"; }
    static bool Publisher(const std::vector<std::string>& args)
    {
        const CRun run = RunTool(args);
        EXPECT_EQ(0, run.Code) << run.Err;
        return run.Code == 0;
    }
    // Publishes the files as the release over the site, its files at the bucket's public address, and uploads
    // the site below the edge's prefix.
    bool PublishAndUpload(const std::string& release, const CFiles& files)
    {
        const fs::path folder = fs::u8path(Releases.Path()) / release;
        for (const auto& file : files)
            PutBytes(folder / file.first, file.second);
        const std::string site = Releases.File("site");
        return Publisher({"publish", folder.u8string(), Endpoint + "/game/edge/files", site, "--clean", "--layout",
                          "content", "--key", Key(), "--release", release}) &&
               Publisher({"upload", site, "s3://game/edge", "--endpoint", Endpoint, "--answer-max-age", "1"});
    }
    // Runs the updater through the update of that many files; returns what it added to update.log.
    std::string Update(int queued)
    {
        const size_t logged = ReadBytes(Dir.File("update.log")).size();
        CProcess updater(Updater(), Dir.Path());
        std::wstring last;
        RunToTheEnd(updater, L"检测到客户端有文件需要更新(0\\" + std::to_wstring(queued) + L")", &last);
        DWORD code = 1;
        EXPECT_TRUE(updater.WaitForExit(30000, &code));
        EXPECT_EQ(0u, code);
        const std::string log = ReadBytes(Dir.File("update.log"));
        return log.size() >= logged ? log.substr(logged) : log;
    }
    void ExpectHolds(const CFiles& files, const std::string& release)
    {
        for (const auto& file : files)
            EXPECT_TRUE(ReadBytes(fs::u8path(Dir.File(file.first))) == file.second) << file.first;
        EXPECT_EQ(release, ReadBytes(fs::u8path(Dir.File("update.release"))));
    }

    std::string Endpoint;
    CTempDir Releases;
};

TEST_F(BucketUpdateTest, UpdatesFromTheBucketWithPatchesAndRemovedFiles)
{
    CRuntimeRegistration runtime;
    const std::string dll = Noise(256 << 10, 1);
    const CFiles one = {{"kq.dll", dll}, {"data/level.pak", Noise(64 << 10, 2)}, {"old.txt", "left in release 2"}};
    CFiles two = one;
    two.erase("old.txt");
    two["kq.dll"] = dll.substr(0, 1000) + "two!" + dll.substr(1004);
    two["new.dat"] = "added in release 2";

    ASSERT_TRUE(PublishAndUpload("1", one));
    Update(3);
    ExpectHolds(one, "1");

    ASSERT_TRUE(PublishAndUpload("2", two));
    std::this_thread::sleep_for(std::chrono::milliseconds(2100)); // the edge keeps the answer a second
    const std::string log = Update(2);
    ExpectHolds(two, "2");
    EXPECT_FALSE(fs::exists(fs::u8path(Dir.File("old.txt"))));
    EXPECT_NE(LineAfter(log, "file \"kq.dll\": outdated").find("patched from its version"), std::string::npos) << log;
    EXPECT_NE(log.find("applied, digest matches: installed"), std::string::npos) << log;
}

} // namespace
