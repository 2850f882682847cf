// update-publish upload against a real object store: Ceph's S3 gateway on loopback (tests/s3/ceph_gateway.sh,
// started once for the suite), the bucket "game" readable by anyone, as players would read it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/json_document.h"
#include "publisher/s3_bucket.h"
#include "publisher/s3_session.h"
#include "publisher/served_site.h"
#include "publisher/upload_plan.h"
#include "support/file_bytes.h"
#include "support/publisher_run.h"
#include "support/temp_dir.h"

namespace {

std::map<std::string, std::string> GatewaySettings()
{
    std::map<std::string, std::string> settings;
    std::ifstream in(std::getenv("S3_GATEWAY_ENV") ? std::getenv("S3_GATEWAY_ENV") : "");
    for (std::string line; std::getline(in, line);)
        if (line.find('=') != std::string::npos)
            settings[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    return settings;
}

struct CToolRun {
    int Code;
    std::string Output;
};

class S3GatewayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings = GatewaySettings();
        ASSERT_FALSE(Settings["S3_ENDPOINT"].empty()) << "the gateway did not start (tests/s3/ceph_gateway.sh)";
        Endpoint = Settings["S3_ENDPOINT"];
    }

    // update-publish as its own process (a stop seam ends it abruptly), with the gateway's keys.
    CToolRun Tool(const std::string& args, const std::string& environment = "")
    {
        const std::string output = Work.File("tool.out");
        const std::string command = "env AWS_ACCESS_KEY_ID=" + Settings["AWS_ACCESS_KEY_ID"] +
                                    " AWS_SECRET_ACCESS_KEY=" + Settings["AWS_SECRET_ACCESS_KEY"] + " " + environment +
                                    " " + UPDATE_PUBLISH + " " + args + " >" + output + " 2>&1";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadBytes(output)};
    }
    CToolRun Upload(const std::string& site, const std::string& prefix, const std::string& extra = "",
                    const std::string& environment = "")
    {
        return Tool("upload " + site + " s3://game/" + prefix + " --endpoint " + Endpoint + " " + extra, environment);
    }
    // A content site of the release folder, its files' addresses below the prefix's public address.
    std::string Publish(const std::string& release, const std::string& prefix, const std::string& site,
                        const std::string& extra = "")
    {
        const CRun run = RunTool({"publish", release, Endpoint + "/game/" + prefix + "/files", site, "--layout",
                                  "content", "--clean"});
        EXPECT_EQ(run.Code, 0) << run.Err << extra;
        return site;
    }
    std::string Served(const std::string& prefix)
    {
        std::string answer, error;
        return FetchServedAnswer(Endpoint + "/game/" + prefix + "/get/update/patch", EAnswerEncoding::Plain, &answer,
                                 &error)
                   ? answer
                   : "";
    }
    // Whether every file and patch the answer lists is served with its size and MD5.
    static ::testing::AssertionResult ServedWhole(const std::string& answer)
    {
        CJsonDocument envelope, list;
        if (!envelope.Parse(answer) || !list.Parse(envelope.GetString("/ResultData")))
            return ::testing::AssertionFailure() << "not a file list: " << answer.substr(0, 200);
        std::vector<std::string> records;
        for (int i = 0, count = list.GetArraySize("/File"); i < count; ++i) {
            const std::string at = "/File/" + std::to_string(i);
            records.push_back(at);
            for (int k = 0, patches = list.GetArraySize(at + "/Patches"); k < patches; ++k)
                records.push_back(at + "/Patches/" + std::to_string(k));
        }
        for (const std::string& at : records) {
            std::string md5, error;
            uint64_t size = 0;
            const std::string url = list.GetText(at + "/Url");
            if (!FetchServedDigest(url, &md5, &size, &error) ||
                size != static_cast<uint64_t>(list.GetCount(at + "/Size")) || md5 != list.GetText(at + "/MD5"))
                return ::testing::AssertionFailure() << url << ": " << error << " " << size << " bytes, MD5 " << md5;
        }
        return ::testing::AssertionSuccess();
    }
    void MakeRelease(const std::string& folder, int version)
    {
        std::filesystem::create_directories(folder + "/data");
        WriteFile(folder + "/kq.exe", "client " + std::to_string(version));
        WriteFile(folder + "/data/shared.pak", std::string(200000, 's'));
        WriteFile(folder + "/data/level" + std::to_string(version) + ".pak", std::string(50000 + version, 'l'));
    }

    std::map<std::string, std::string> Settings;
    std::string Endpoint;
    CTempDir Work;
};

TEST_F(S3GatewayTest, UploadsAContentSiteAndSendsNothingTheSecondTime)
{
    MakeRelease(Work.File("r1"), 1);
    const std::string site = Publish(Work.File("r1"), "twice", Work.File("site"));
    const CToolRun first = Upload(site, "twice");
    ASSERT_EQ(first.Code, 0) << first.Output;
    EXPECT_NE(first.Output.find("objects 3 sent, 0 already there; lists 2 sent"), std::string::npos) << first.Output;
    EXPECT_EQ(Served("twice"), ReadBytes(site + "/get/update/patch"));
    EXPECT_TRUE(ServedWhole(Served("twice")));

    const CToolRun second = Upload(site, "twice");
    ASSERT_EQ(second.Code, 0) << second.Output;
    // Two listings and the check of what the lists name: nothing sent.
    EXPECT_NE(second.Output.find("objects 0 sent, 3 already there; lists 0 sent, 2 unchanged; 0 bytes"),
              std::string::npos)
        << second.Output;
    EXPECT_NE(second.Output.find("; 3 requests"), std::string::npos) << second.Output;
}

TEST_F(S3GatewayTest, RefusedKeyAndMissingBucketAreToldAndChangeNothing)
{
    MakeRelease(Work.File("r1"), 1);
    const std::string site = Publish(Work.File("r1"), "refused", Work.File("site"));
    const CToolRun wrongSecret = Tool("upload " + site + " s3://game/refused --endpoint " + Endpoint,
                                      "AWS_SECRET_ACCESS_KEY=not-the-secret");
    EXPECT_EQ(wrongSecret.Code, 2);
    EXPECT_NE(wrongSecret.Output.find("the secret key is not the access key's"), std::string::npos)
        << wrongSecret.Output;
    EXPECT_EQ(wrongSecret.Output.find("not-the-secret"), std::string::npos) << wrongSecret.Output;
    const CToolRun missing = Tool("upload " + site + " s3://nosuch/x --endpoint " + Endpoint);
    EXPECT_EQ(missing.Code, 2);
    EXPECT_NE(missing.Output.find("the bucket nosuch does not exist at " + Endpoint + "; nothing was uploaded"),
              std::string::npos)
        << missing.Output;
    EXPECT_EQ(Served("refused"), "");
}

// Over HTTPS the store's certificate is checked: taken when the test authority is trusted, refused otherwise.
TEST_F(S3GatewayTest, HttpsChecksTheStoresCertificate)
{
    MakeRelease(Work.File("r1"), 1);
    const std::string site = Publish(Work.File("r1"), "secure", Work.File("site"));
    const std::string upload = "upload " + site + " s3://game/secure --endpoint " + Settings["S3_TLS_ENDPOINT"];
    const CToolRun untrusted = Tool(upload);
    EXPECT_EQ(untrusted.Code, 2);
    EXPECT_NE(untrusted.Output.find("its certificate is not trusted or names another host"), std::string::npos)
        << untrusted.Output;
    const CToolRun trusted = Tool(upload, "UPDATER_CA_FILE=" + Settings["S3_CA"]);
    EXPECT_EQ(trusted.Code, 0) << trusted.Output;
    EXPECT_EQ(Served("secure"), ReadBytes(site + "/get/update/patch"));
}

} // namespace

namespace {

// An upload of a new release stopped between any two of its requests leaves the served answer the old one or the
// new one, every file it lists served whole, and the next run completes it.
TEST_F(S3GatewayTest, UploadKilledAnywhereServesAWholeReleaseAndTheNextRunCompletes)
{
    MakeRelease(Work.File("r1"), 1);
    MakeRelease(Work.File("r2"), 2);
    const std::string site1 = Publish(Work.File("r1"), "count", Work.File("site1"));
    ASSERT_EQ(Upload(site1, "count").Code, 0);
    const std::string site2 = Publish(Work.File("r2"), "count", Work.File("site2"));
    const CToolRun counted = Upload(site2, "count");
    ASSERT_EQ(counted.Code, 0) << counted.Output;
    const auto at = counted.Output.rfind("; ") + 2;
    const int requests = std::stoi(counted.Output.substr(at));
    ASSERT_GT(requests, 5) << counted.Output;

    for (int stop = 1; stop <= requests; stop += std::max(1, requests / 8)) {
        const std::string prefix = "kill" + std::to_string(stop);
        const std::string old = ReadBytes(Publish(Work.File("r1"), prefix, Work.File("old" + prefix)) +
                                          "/get/update/patch");
        ASSERT_EQ(Upload(Work.File("old" + prefix), prefix).Code, 0);
        const std::string site = Publish(Work.File("r2"), prefix, Work.File("new" + prefix));
        const CToolRun killed = Upload(site, prefix, "--connections 1",
                                       "UPDATE_PUBLISH_STOP_AT_REQUEST=" + std::to_string(stop));
        EXPECT_EQ(killed.Code, 137) << "stopped before request " << stop << ": " << killed.Output;
        const std::string served = Served(prefix);
        EXPECT_TRUE(served == old || served == ReadBytes(site + "/get/update/patch")) << "stopped at " << stop;
        EXPECT_TRUE(ServedWhole(served)) << "stopped at " << stop;
        const CToolRun next = Upload(site, prefix);
        ASSERT_EQ(next.Code, 0) << next.Output;
        EXPECT_EQ(Served(prefix), ReadBytes(site + "/get/update/patch"));
    }
}

// A large object goes in parts; a run killed after its first part leaves an unfinished upload that the next run
// takes up (the part the store holds is not sent again) and completes, leaving nothing unfinished behind.
TEST_F(S3GatewayTest, PartsOfAKilledUploadAreTakenUp)
{
    const uint64_t part = 5u << 20;
    PutBytes(Work.File("r1") + "/data/big.pak", Noise(2 * part + 1000, 7));
    const std::string site = Publish(Work.File("r1"), "parts", Work.File("site"));
    // The listing, the unfinished uploads, the upload begun, the first part; stopped before the second.
    const CToolRun killed = Upload(site, "parts", "--connections 1 --multipart-threshold 5242880",
                                   "UPDATE_PUBLISH_STOP_AT_REQUEST=5");
    ASSERT_EQ(killed.Code, 137) << killed.Output;
    const CToolRun next = Upload(site, "parts", "--multipart-threshold 5242880");
    ASSERT_EQ(next.Code, 0) << next.Output;
    // The second and last parts and the two answers: the first part stayed in the store.
    EXPECT_NE(next.Output.find("; " + std::to_string(part + 1000 + ReadBytes(site + "/get/update/patch").size() +
                                                     ReadBytes(site + "/get/update/patch.gz").size()) +
                               " bytes;"),
              std::string::npos)
        << next.Output;
    EXPECT_TRUE(ServedWhole(Served("parts")));

    CS3Session session({Endpoint, "us-east-1", "game", true},
                       {Settings["AWS_ACCESS_KEY_ID"], Settings["AWS_SECRET_ACCESS_KEY"], ""}, nullptr);
    std::vector<CPendingUpload> pending;
    std::string error;
    ASSERT_TRUE(ListPendingUploads(session, "parts/", &pending, &error)) << error;
    EXPECT_TRUE(pending.empty());
}

// Objects that no served list names go, once past the grace; everything the served lists name stays.
TEST_F(S3GatewayTest, DeletesOnlyUnreferencedObjectsPastTheGrace)
{
    MakeRelease(Work.File("r1"), 1);
    MakeRelease(Work.File("r2"), 2);
    const std::string site = Work.File("site");
    Publish(Work.File("r1"), "retire", site);
    ASSERT_EQ(Upload(site, "retire").Code, 0);
    Publish(Work.File("r2"), "retire", site); // kq.exe and level1.pak are no longer named
    const CToolRun young = Upload(site, "retire", "--delete-unreferenced --grace 1");
    ASSERT_EQ(young.Code, 0) << young.Output;
    EXPECT_NE(young.Output.find("; 0 unreferenced object(s) deleted"), std::string::npos) << young.Output;

    const CToolRun planned = Upload(site, "retire", "--delete-unreferenced --grace 0 --dry-run");
    ASSERT_EQ(planned.Code, 0) << planned.Output;
    EXPECT_NE(planned.Output.find("2 unreferenced object(s) to delete"), std::string::npos) << planned.Output;
    const CToolRun old = Upload(site, "retire", "--delete-unreferenced --grace 0");
    ASSERT_EQ(old.Code, 0) << old.Output;
    EXPECT_NE(old.Output.find("; 2 unreferenced object(s) deleted"), std::string::npos) << old.Output;
    EXPECT_TRUE(ServedWhole(Served("retire")));
}

} // namespace

namespace {

// Players fetching through a caching edge (nginx, its origin the prefix edge/) while a new release is uploaded and
// switched: every answer they get is one release's whole, every file it lists served with its bytes; once the
// answer's age has passed, the edge serves the new release.
TEST_F(S3GatewayTest, PlayersThroughACachingEdgeMeetNoHalfRelease)
{
    const std::string edge = Settings["S3_EDGE"];
    MakeRelease(Work.File("r1"), 1);
    MakeRelease(Work.File("r2"), 2);
    const std::string site = Work.File("site");
    const auto publish = [&](const std::string& release) {
        const CRun run = RunTool({"publish", release, edge + "/files", site, "--layout", "content", "--clean"});
        ASSERT_EQ(run.Code, 0) << run.Err;
    };
    const auto fetch = [&edge](std::string* answer) {
        std::string error;
        return FetchServedAnswer(edge + "/get/update/patch", EAnswerEncoding::Plain, answer, &error);
    };
    publish(Work.File("r1"));
    const std::string first = ReadBytes(site + "/get/update/patch");
    ASSERT_EQ(Upload(site, "edge", "--answer-max-age 2").Code, 0);
    publish(Work.File("r2"));
    const std::string second = ReadBytes(site + "/get/update/patch");

    std::atomic<bool> uploaded{false};
    std::atomic<int> runs{0};
    std::mutex lock;
    std::vector<std::string> faults;
    bool sawSecond = false;
    std::thread players([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline && !(uploaded && sawSecond)) {
            std::string answer;
            ++runs;
            std::lock_guard<std::mutex> hold(lock);
            if (!fetch(&answer) || (answer != first && answer != second))
                faults.push_back("an answer of neither release: " + answer.substr(0, 100));
            else if (::testing::AssertionResult whole = ServedWhole(answer); !whole)
                faults.push_back(whole.message());
            sawSecond = sawSecond || (uploaded && answer == second);
        }
    });
    const CToolRun upload = Upload(site, "edge", "--answer-max-age 2");
    uploaded = true;
    players.join();
    ASSERT_EQ(upload.Code, 0) << upload.Output;
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults in " << runs << " runs, the first: " << faults[0];
    EXPECT_TRUE(sawSecond) << "the edge still served the first release after its age had passed";
}

} // namespace
