// HTTPS against nginx on loopback (tools/serve-site.sh runs this program): a check and a download run over
// TLS, and every certificate fault refused, with the test authority trusted only for this run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/http_download.h"
#include "platform/module_path.h"
#include "support/file_digest.h"
#include "support/status_recorder.h"
#include "support/temp_dir.h"
#include "support/test_authority.h"
#include "support/ui_session.h"
#include "ui/worker_threads.h"

namespace {

// nginx's ports (tools/nginx.conf): a good certificate, then one by an unknown authority, an expired one and
// one for another host.
const std::string Good = "https://localhost:7443";
const std::string Faults[] = {"https://localhost:7444", "https://localhost:7445", "https://localhost:7446"};
const std::string Plain = "http://127.0.0.1:7777";

std::string ServerFolder()
{
    return ExeDirectory() + PathSeparator + "nginx";
}

class TlsTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Authority = new CTrustedTestAuthority(ServerFolder() + PathSeparator + "tls" + PathSeparator + "ca.pem");
    }
    static void TearDownTestSuite() { delete Authority; }
    void SetUp() override { ASSERT_TRUE(Authority->Trusted()); }

    // Serves content at /tls/<name> on every port.
    void Serve(const std::string& name, const std::string& content)
    {
        const std::string folder = ServerFolder() + PathSeparator + "site" + PathSeparator + "tls";
        MakeDirectory(folder);
        WriteFile(folder + PathSeparator + name, content);
    }
    // The check's answer on every port: one file of this test's folder, served at /tls/<name>.
    void ServeAnswer(const std::string& base, const std::string& name, const std::string& content)
    {
        const std::string answer = R"({"BaseRequest":{"success":1},"ResultData":"{\"File\":[{\"MD5\":\")" +
                                   Md5Hex(content, false) + R"(\",\"Url\":\")" + base + "/tls/" + name +
                                   R"(\",\"Name\":\")" + name + R"(\",\"Path\":\")" + Dir.Name() + "/" + name +
                                   R"(\",\"Update\":0}]}"})";
        const std::string folder = ServerFolder() + PathSeparator + "site" + PathSeparator + "get" + PathSeparator +
                                   "update";
        MakeDirectory(ServerFolder() + PathSeparator + "site" + PathSeparator + "get");
        MakeDirectory(folder);
        WriteFile(folder + PathSeparator + "patch", answer);
        RemoveFile(folder + PathSeparator + "patch.gz"); // nginx would serve an earlier test's to the check
        Serve(name, content);
    }

    static CTrustedTestAuthority* Authority;
    CTempDir Dir{ExeDirectory()};
};

CTrustedTestAuthority* TlsTest::Authority = nullptr;

#ifdef _WIN32
// Every certificate the tests and the demo serve must verify under the system they run on: a signature the
// system's own code refuses fails every HTTPS test at once (seen with Wine and one ECDSA signature in 128).
TEST(TestCertificates, EverySignatureVerifiesUnderThisSystem)
{
    const std::string tls = ServerFolder() + PathSeparator + "tls" + PathSeparator;
    const struct {
        const char* certificate;
        const char* issuer;
    } links[] = {{"ca", "ca"},        {"rogue", "rogue"},         {"localhost", "ca"},
                 {"expired", "ca"},   {"wronghost", "ca"},        {"untrusted", "rogue"}};
    for (const auto& link : links)
        EXPECT_TRUE(SignatureVerifiesHere(tls + link.certificate + ".pem", tls + link.issuer + ".pem"))
            << link.certificate << ", signed by " << link.issuer;
    // A certificate of another issuer must not verify: the call is no yes-machine.
    EXPECT_FALSE(SignatureVerifiesHere(tls + "localhost.pem", tls + "rogue.pem"));
}
#endif

TEST_F(TlsTest, DownloadsOnlyFromTrustedServersAndNeverDownToHttp)
{
    Serve("a.bin", "payload");
    const struct {
        std::string url;
        int32_t result;
    } cases[] = {
        {Good + "/tls/a.bin", DOWNLOAD_OK},
        {Faults[0] + "/tls/a.bin", DOWNLOAD_URL_FAILED},
        {Faults[1] + "/tls/a.bin", DOWNLOAD_URL_FAILED},
        {Faults[2] + "/tls/a.bin", DOWNLOAD_URL_FAILED},
        {Plain + "/https/tls/a.bin", DOWNLOAD_OK},        // up to https: followed
        {Good + "/http/tls/a.bin", DOWNLOAD_URL_FAILED}, // down to http: refused
        {Good + "/http/https/tls/a.bin", DOWNLOAD_URL_FAILED}, // through http and back: refused too
    };
    CHttpSession session;
    for (const auto& c : cases) {
        const std::string file = Dir.File("a.bin");
        RemoveFile(file);
        CDownloadRequest request;
        request.Url = c.url;
        request.FilePath = file;
        CDownloadResponse response;
        EXPECT_EQ(c.result, session.Download(request, CDownloadEvents(), &response)) << c.url;
        if (c.result == DOWNLOAD_OK)
            EXPECT_EQ("payload", ReadFileText(file)) << c.url;
        else
            EXPECT_FALSE(PathExists(file)) << c.url << ": nothing of a refused server is stored";
    }
}

TEST_F(TlsTest, WholeUpdateOverHttps)
{
    WriteFile(Dir.File("kq.dll"), "old");
    ServeAnswer(Good, "kq.dll", "new over tls");
    CUiSession session;
    CWinUpdate app(Good);
    CStatusRecorder recorder(app);
    UpdateCheckThread(&app);
    EXPECT_EQ((std::vector<std::string>{"text:开始处理更新信息...", "2:1"}), recorder.Summary());
    RunDownloadBesideTheWindow(app);
    EXPECT_EQ("new over tls", ReadFileText(Dir.File("kq.dll")));
    EXPECT_EQ(1, app.UpdatedFileCount);
}

TEST_F(TlsTest, CheckRefusesEveryCertificateFault)
{
    WriteFile(Dir.File("kq.dll"), "old");
    for (const std::string& base : Faults) {
        ServeAnswer(base, "kq.dll", "from a server nobody can vouch for");
        CUiSession session;
        CWinUpdate app(base);
        CStatusRecorder recorder(app);
        UpdateCheckThread(&app);
        EXPECT_EQ((std::vector<std::string>{"1"}), recorder.Summary()) << base << ": connection failed";
        EXPECT_TRUE(app.DownloadList.empty()) << base;
    }
    EXPECT_EQ("old", ReadFileText(Dir.File("kq.dll")));
}

TEST_F(TlsTest, DownloadRunEndsAtACertificateFault)
{
    WriteFile(Dir.File("kq.dll"), "old");
    Serve("kq.dll", "new");
    for (const std::string& base : Faults) {
        CUiSession session;
        CWinUpdate app(Good);
        CStatusRecorder recorder(app);
        app.DownloadList.push_back({Md5Hex("new", false), base + "/tls/kq.dll", "kq.dll", Dir.Name() + "/kq.dll", 0});
        RunDownloadBesideTheWindow(app);
        ASSERT_FALSE(recorder.Messages.empty()) << base;
        EXPECT_EQ("更新文件失败！-2", recorder.Messages.back().Text) << base;
        EXPECT_EQ("old", ReadFileText(Dir.File("kq.dll"))) << base;
        EXPECT_FALSE(PathExists(Dir.File("kq.dll.tmp"))) << base;
    }
}

} // namespace
