// update-publish against nginx on loopback (tools/serve-site.sh runs this program): a site published with the
// command line and checked as it is served, a stale or missing served file found, the precompressed answer
// served to clients that accept gzip, and every failure to reach the answer told apart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <curl/curl.h>

#include "platform/curl_handle.h"
#include "platform/file_system.h"
#include "platform/module_path.h"
#include "publisher/gzip_text.h"
#include "publisher/release.h"
#include "support/publisher_run.h"
#include "support/temp_dir.h"
#include "support/test_authority.h"

namespace {

namespace fs = std::filesystem;

const std::string Answer = "http://127.0.0.1:7777/get/update/patch";

class ServedSiteTest : public testing::Test {
protected:
    // Trusted before any secure connection of the process: the system's store of roots is read once.
    static void SetUpTestSuite()
    {
        Authority = new CTrustedTestAuthority(ExeDirectory() + PathSeparator + "nginx" + PathSeparator + "tls" +
                                              PathSeparator + "ca.pem");
    }
    static void TearDownTestSuite() { delete Authority; }
    void SetUp() override
    {
        ASSERT_TRUE(Authority->Trusted());
        WriteFile(Release.File("kq.dll"), "client");
        MakeDirectory(Release.File("bin"));
        WriteFile(Release.File("bin") + PathSeparator + "a.dll", "library");
        fs::remove_all(Site);
        const CRun run = RunTool({"publish", Release.Path(), "http://127.0.0.1:7777/files", Site.u8string()});
        ASSERT_EQ(0, run.Code) << run.Err;
    }
    CRun CheckServed(const std::string& answerUrl = Answer) const
    {
        return RunTool({"check", answerUrl, Release.Path(), "--served-files"});
    }

    static CTrustedTestAuthority* Authority;
    CTempDir Release;
    const fs::path Site = fs::u8path(ExeDirectory()) / "nginx" / "site";
};

CTrustedTestAuthority* ServedSiteTest::Authority = nullptr;

TEST_F(ServedSiteTest, StaleAndMissingServedFilesAreFound)
{
    CRun run = CheckServed();
    EXPECT_EQ(0, run.Code) << run.Out << run.Err;
    EXPECT_EQ("no problems found\n", run.Out);

    std::ofstream(Site / "files" / "kq.dll", std::ios::binary) << "client, an older build";
    fs::remove(Site / "files" / "bin" / "a.dll");
    run = CheckServed();
    EXPECT_EQ(1, run.Code) << run.Err;
    EXPECT_EQ("record 0 (bin\\a.dll): cannot fetch http://127.0.0.1:7777/files/bin/a.dll: the server answered HTTP "
              "404 instead of 200\n"
              "record 1 (kq.dll): the server serves other content at http://127.0.0.1:7777/files/kq.dll (a stale or "
              "partly uploaded file?)\n",
              run.Out);
    EXPECT_EQ(0, RunTool({"check", Answer, Release.Path()}).Code) << "served files are fetched only when asked";
}

// Each reason the answer cannot be had reads differently, and the check writes nothing anywhere.
TEST_F(ServedSiteTest, EveryFailureToReachTheAnswerIsToldApart)
{
    const std::pair<std::string, const char*> cases[] = {
        {"http://127.0.0.1:7777/get/update/missing", "the server answered HTTP 404 instead of 200"},
        {"http://127.0.0.1:1/get/update/patch", "the connection was refused"},
        {"http://no-such-host.invalid/get/update/patch", "the host name is unknown"},
        {"https://localhost:7444/get/update/patch", "the server's certificate is not trusted"},
    };
    const CTempDir cwd;
    const fs::path before = fs::current_path();
    fs::current_path(fs::u8path(cwd.Path()));
    for (const auto& c : cases) {
        const CRun run = CheckServed(c.first);
        EXPECT_EQ(2, run.Code) << c.first;
        EXPECT_NE(std::string::npos, run.Err.find("cannot fetch " + c.first + ": " + c.second)) << run.Err;
    }
    EXPECT_TRUE(fs::is_empty(fs::u8path(cwd.Path())));
    fs::current_path(before);
}

size_t AppendBytes(char* data, size_t size, size_t count, void* text)
{
    static_cast<std::string*>(text)->append(data, size * count);
    return size * count;
}

// nginx (gzip_static) hands a client that accepts gzip the published patch.gz as it lies on disk, and check,
// asking as the updater does and plainly, names a patch.gz on the server that is not the answer gzipped.
TEST_F(ServedSiteTest, GzipAcceptingClientsGetThePrecompressedAnswer)
{
    CCurlHandle curl(curl_easy_init());
    ASSERT_TRUE(curl);
    std::string body, head;
    curl_easy_setopt(curl.get(), CURLOPT_URL, Answer.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(curl.get(), CURLOPT_HTTP_CONTENT_DECODING, 0L); // the bytes as served
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendBytes);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, AppendBytes);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &head);
    ASSERT_EQ(CURLE_OK, curl_easy_perform(curl.get()));
    EXPECT_NE(std::string::npos, head.find("Content-Encoding: gzip")) << head;
    EXPECT_EQ(ReadUtf8PathText((Site / "get" / "update" / "patch.gz").u8string()), body);

    std::ofstream(Site / "get" / "update" / "patch.gz", std::ios::binary)
        << GzipText(R"({"BaseRequest":{"success":1},"ResultData":{"File":[]}})");
    const CRun run = CheckServed();
    EXPECT_EQ(1, run.Code) << run.Out << run.Err;
    EXPECT_EQ(0u, run.Out.find("the server answers a client that accepts gzip (the updater) with other bytes"))
        << run.Out;
}

TEST_F(ServedSiteTest, ChecksOverHttpsWithATrustedCertificate)
{
    const CRun run = RunTool({"check", "https://localhost:7443/get/update/patch", Release.Path()});
    EXPECT_EQ(0, run.Code) << run.Out << run.Err;
}

} // namespace
