// The real update.exe against nginx serving a release that update-publish's code laid out: the everyday
// updates, over HTTP and over HTTPS. tools/serve-site.sh runs these tests while nginx serves
// <test folder>/nginx/site on 127.0.0.1 (tools/nginx.conf has the ports).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "check/list_expiry.h"
#include "e2e/updater_fixture.h"
#include "platform/module_path.h"
#include "platform/text_encoding.h"
#include "publisher/expiry_date.h"
#include "publisher/release.h"
#include "publisher/site_staging.h"
#include "support/file_digest.h"
#include "support/signature.h"
#include "support/test_authority.h"

namespace {

namespace fs = std::filesystem;

const std::string BaseUrl = "http://127.0.0.1:7777/files";

// A point at the progress bar's left end, where the first per cent shows on screen.
POINT BarStart(HWND window)
{
    RECT bar;
    GetWindowRect(GetDlgItem(window, 6), &bar);
    return {bar.left + 3, (bar.top + bar.bottom) / 2};
}

class NginxUpdateTest : public UpdateExeTest {
protected:
    void SetUp() override
    {
        UpdateExeTest::SetUp();
        fs::copy_file(Updater(), ReleaseFile("update.exe"));
        fs::copy_file(Dir.File("kq.exe"), ReleaseFile("kq.exe"));
    }
    // A path in the release folder, from a UTF-8 relative path with "/" between folders.
    fs::path ReleaseFile(const std::string& relative) const
    {
        return fs::u8path(Release.Path()) / fs::u8path(relative);
    }
    fs::path ClientFile(const std::string& relative) const { return fs::u8path(Dir.Path()) / fs::u8path(relative); }
    void Put(const fs::path& file, const std::string& content)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }
    // Read through the wide path, so that any file name works whatever the code page.
    static std::string Read(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        std::string content(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
        in.seekg(0);
        in.read(&content[0], static_cast<std::streamsize>(content.size()));
        return content;
    }
    // Makes the release folder the server's current release, as update-publish would.
    void Publish(const std::string& baseUrl = BaseUrl)
    {
        PublishAnswer(BuildAnswer(ScanRelease(Release.Path(), nullptr), baseUrl, {}), baseUrl);
    }
    // The same with an answer of the test's own making.
    void PublishAnswer(const std::string& answer, const std::string& baseUrl = BaseUrl)
    {
        const std::string site = ExeDirectory() + "\\nginx\\site";
        fs::remove_all(site);
        std::string error;
        ASSERT_TRUE(LayOutRelease(Release.Path(), ScanRelease(Release.Path(), nullptr), answer, baseUrl, site, &error))
            << error;
    }

    CTempDir Release;
};

// An outdated library, a current config and a file in a folder the client does not have yet, named in Chinese:
// the Url arrives percent-encoded from UTF-8 and the local path in the ANSI code page. The library is large
// enough for the progress to be seen on screen while it downloads.
TEST_F(NginxUpdateTest, FullUpdateWithANewFolder)
{
    CRuntimeRegistration runtime;
    std::string library(32 << 20, '\0');
    for (size_t i = 0; i < library.size(); ++i)
        library[i] = static_cast<char>(i * 7919 >> 5);
    const std::string notes = "\xE6\x96\xB0\xE7\x9A\x84\xE8\xB5\x84\xE6\xBA\x90\n";
    const std::string notesPath = "res/\xE8\xAF\xB4\xE6\x98\x8E/notes 1.txt"; // res/说明/notes 1.txt
    Put(ReleaseFile("kq.dll"), library);
    Put(ReleaseFile("config.ini"), "server=127.0.0.1\n");
    Put(ReleaseFile(notesPath), notes);
    Put(ClientFile("kq.dll"), "old library");
    Put(ClientFile("config.ini"), "server=127.0.0.1\n");
    Publish("http://127.0.0.1:7777/slow/files"); // slow enough to watch the bar move

    CProcess updater(Updater(), Dir.Path());
    HWND window = WaitForCheckResult(updater, L"检测到客户端有文件需要更新(0\\2)");
    ASSERT_NE(nullptr, window);
    const POINT barStart = BarStart(window);
    Sleep(300);
    const COLORREF emptyBar = ScreenPixel(barStart);
    EXPECT_TRUE(SaveScreenshot(window, ArtifactDir() + "\\check-result.png"));
    PressStart(window);
    bool barSampled = false, barFilled = false, summarySeen = false;
    // Both files download at once: the line names the last one started, the figures are the run's.
    auto downloading = [&] { return ChildText(window, 1).rfind(L"正在下载补丁 (", 0) == 0; };
    for (int i = 0; i < 3000 && IsWindow(window) && !summarySeen; ++i) {
        if (!barSampled && downloading() && ChildText(window, 2).rfind(L"已完成: ", 0) == 0 &&
            ChildText(window, 2) != L"已完成: 0 %") {
            Sleep(300); // the screen follows the figures at the window's next repaint
            const COLORREF shown = ScreenPixel(barStart);
            SaveScreenshot(window, ArtifactDir() + "\\downloading.png");
            barSampled = downloading(); // still downloading, so the window was there
            barFilled = shown != emptyBar;
        }
        summarySeen = ChildText(window, 1) == L"文件更新完毕(2\\2)";
        Sleep(5);
    }
    EXPECT_TRUE(summarySeen);
    EXPECT_TRUE(barSampled) << "the 32 MiB download ended before its progress could be looked at";
    EXPECT_TRUE(barFilled) << "the progress bar did not move on screen during the download";
    DWORD code = 1;
    ASSERT_TRUE(updater.WaitForExit(30000, &code));
    EXPECT_EQ(0u, code);
    EXPECT_EQ(library, Read(ClientFile("kq.dll")));
    EXPECT_EQ(notes, Read(ClientFile(notesPath)));
    EXPECT_FALSE(fs::exists(ClientFile("kq.dll.tmp")));
    EXPECT_FALSE(fs::exists(ClientFile("update.kq")));
    EXPECT_EQ(ClientCommand, WaitForClientRecord(Dir.Path()));
    // The support desk's view of the same run.
    const std::string log = Read(ClientFile("update.log"));
    for (const char* event : {"started; code page 936;", "no hand-off is waiting",
                              "check: GET http://127.0.0.1:7777/get/update/patch: No error (0), HTTP 200,",
                              "check: answer accepted", "file list: 5 records", "current file",
                              "\"kq.dll\": outdated: queued for download",
                              "\"res\\\\\xE8\xAF\xB4\xE6\x98\x8E\\\\notes 1.txt\": missing: queued for download",
                              "/files/kq.dll\": result 0, 33554432 bytes, digest matches: installed",
                              "download run finished: 2 of 2 installed", "the window closed",
                              "client started: kq.exe --handle-update-request"})
        EXPECT_NE(std::string::npos, log.find(event)) << event;
}

// A run killed part-way leaves the bytes it had and their record; the next start goes on from them instead of
// downloading the file again from its first byte.
TEST_F(NginxUpdateTest, KilledRunGoesOnAtTheNextStart)
{
    CRuntimeRegistration runtime;
    std::string pak(48 << 20, '\0');
    for (size_t i = 0; i < pak.size(); ++i)
        pak[i] = static_cast<char>(i * 2654435761u >> 13);
    Put(ReleaseFile("data.pak"), pak);
    Publish("http://127.0.0.1:7777/slow/files");
    const fs::path temp = ClientFile("data.pak.tmp"), record = ClientFile("data.pak.tmp.resume");
    {
        CProcess updater(Updater(), Dir.Path());
        HWND window = WaitForCheckResult(updater, L"检测到客户端有文件需要更新(0\\1)");
        ASSERT_NE(nullptr, window);
        PressStart(window);
        std::error_code error;
        for (int i = 0; i < 400 && !(fs::exists(record) && fs::file_size(temp, error) > (8u << 20)); ++i)
            Sleep(25);
        DWORD code = 0;
        EXPECT_FALSE(updater.WaitForExit(0, &code)) << "killed while downloading";
    }
    ASSERT_TRUE(fs::exists(record));
    const auto kept = static_cast<int64_t>(fs::file_size(temp));
    ASSERT_GT(kept, 0);
    ASSERT_LT(kept, static_cast<int64_t>(pak.size()));

    CProcess updater(Updater(), Dir.Path());
    std::wstring last;
    RunToTheEnd(updater, L"检测到客户端有文件需要更新(0\\1)", &last);
    EXPECT_EQ(L"文件更新完毕(1\\1)", last);
    EXPECT_TRUE(Read(ClientFile("data.pak")) == pak);
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(record));
    const std::string log = Read(ClientFile("update.log"));
    EXPECT_NE(std::string::npos, log.find("bytes of its .tmp kept to go on from")) << log;
    const std::string resumed = "/files/data.pak\": goes on from byte ";
    ASSERT_NE(std::string::npos, log.find(resumed)) << log;
    const int64_t from = std::stoll(log.substr(log.find(resumed) + resumed.size()));
    EXPECT_GE(from, kept) << "the bytes written until the kill, at least";
    const std::string received = "/files/data.pak\": result 0, ";
    ASSERT_NE(std::string::npos, log.rfind(received));
    EXPECT_EQ(static_cast<int64_t>(pak.size()) - from, std::stoll(log.substr(log.rfind(received) + received.size())))
        << "only the rest was downloaded";
}

// A file beyond 4 GiB, sparse on the server: the window shows its size, a growing percentage and the bar from the
// first chunks on. The test closes the window once the figures are seen rather than wait for 4 GiB.
TEST_F(NginxUpdateTest, FileBeyond4GiBShowsItsFigures)
{
    CRuntimeRegistration runtime;
    Put(ReleaseFile("big.bin"), "a placeholder, grown on the server");
    Publish();
    const fs::path site = fs::u8path(ExeDirectory()) / "nginx" / "site";
    const fs::path served = site / "files" / "big.bin";
    fs::resize_file(served, (uintmax_t{1} << 32) + 1);
    // The list gives the grown size, as a publisher that saw the whole file would.
    const fs::path answer = site / "get" / "update" / "patch";
    std::string text = Read(answer.string());
    const std::string placeholder = "\"Size\":34,";
    ASSERT_NE(std::string::npos, text.find(placeholder)) << text;
    text.replace(text.find(placeholder), placeholder.size(), "\"Size\":4294967297,");
    Put(answer.string(), text);
    fs::remove(answer.string() + ".gz");

    CProcess updater(Updater(), Dir.Path());
    HWND window = WaitForCheckResult(updater, L"检测到客户端有文件需要更新(0\\1)");
    ASSERT_NE(nullptr, window);
    const POINT barStart = BarStart(window);
    Sleep(300);
    const COLORREF emptyBar = ScreenPixel(barStart);
    PressStart(window);
    std::wstring done;
    for (int i = 0; i < 2400 && IsWindow(window); ++i, Sleep(50)) {
        done = ChildText(window, 2);
        if (done.rfind(L"已完成: ", 0) == 0 && done != L"已完成: 0 %")
            break;
    }
    EXPECT_EQ(L"文件大小: 4096 MB", ChildText(window, 3));
    const int percent = done.size() > 5 ? std::stoi(done.substr(5)) : -1;
    EXPECT_TRUE(percent >= 1 && percent < 100) << WideToUtf8(done);
    Sleep(300); // the screen follows the figures at the window's next repaint
    EXPECT_NE(emptyBar, ScreenPixel(barStart)) << "the bar shows the percentage on screen";
    SaveScreenshot(window, ArtifactDir() + "\\beyond-4GiB.png");
    fs::remove(served);
    CloseAsTheUser(updater, window, Dir.Path());
}

// A log that cannot be written (here a folder in its place) changes nothing the updater does.
TEST_F(NginxUpdateTest, UnwritableLogChangesNothing)
{
    CRuntimeRegistration runtime;
    fs::create_directory(ClientFile("update.log"));
    Put(ReleaseFile("kq.dll"), "library");
    Put(ClientFile("kq.dll"), "old library");
    Publish();
    CProcess updater(Updater(), Dir.Path());
    std::wstring last;
    RunToTheEnd(updater, L"检测到客户端有文件需要更新(0\\1)", &last);
    EXPECT_EQ(L"文件更新完毕(1\\1)", last);
    EXPECT_EQ("library", Read(ClientFile("kq.dll")));
    EXPECT_TRUE(fs::is_directory(ClientFile("update.log")));
    EXPECT_EQ(ClientCommand, WaitForClientRecord(Dir.Path()));
}

TEST_F(NginxUpdateTest, EverythingCurrentClosesAndStartsTheClient)
{
    CRuntimeRegistration runtime;
    Put(ReleaseFile("kq.dll"), "library");
    Put(ClientFile("kq.dll"), "library");
    Publish();
    CProcess updater(Updater(), Dir.Path());
    DWORD code = 1;
    ASSERT_TRUE(updater.WaitForExit(30000, &code));
    EXPECT_EQ(0u, code);
    EXPECT_EQ(ClientCommand, WaitForClientRecord(Dir.Path()));
    EXPECT_EQ("library", Read(ClientFile("kq.dll")));
}

// The run leaves update.exe.tmp and update.kq, the client completes the replacement once the updater has
// ended, and the next start runs the new updater, which finds itself current and closes.
TEST_F(NginxUpdateTest, SelfUpdateCompletedByTheClient)
{
    CRuntimeRegistration runtime;
    const std::string newUpdater = ReadFileText(Updater()) + std::string(64, '\0') + "next version";
    Put(ReleaseFile("update.exe"), newUpdater);
    Publish();
    {
        CProcess updater(Updater(), Dir.Path());
        std::wstring last;
        RunToTheEnd(updater, L"检测到客户端有文件需要更新(0\\1)", &last);
    }
    EXPECT_EQ("hand-off completed\n", WaitForHandOff(Dir.Path()));
    EXPECT_EQ(newUpdater, ReadFileText(Updater()));
    EXPECT_FALSE(fs::exists(Dir.File("update.kq")));
    EXPECT_FALSE(fs::exists(Dir.File("update.exe.tmp")));

    std::remove(Dir.File("kq_started.txt").c_str());
    CProcess next(Updater(), Dir.Path());
    DWORD code = 1;
    ASSERT_TRUE(next.WaitForExit(30000, &code));
    EXPECT_EQ(0u, code);
    EXPECT_EQ(ClientCommand, WaitForClientRecord(Dir.Path()));
}

// The updater built with the public key of this build tree's signing key (tests/signing, made when the tree was
// configured): it takes only file lists that key signed, and no release older than the newest it accepted.
class SignedUpdateTest : public NginxUpdateTest {
protected:
    void SetUp() override
    {
        NginxUpdateTest::SetUp();
        fs::remove(Updater());
        fs::remove(ReleaseFile("update.exe"));
        fs::copy_file(ExeDirectory() + "\\update_signed.exe", Updater());
        fs::copy_file(Updater(), ReleaseFile("update.exe"));
        PrivateKey = ReadFileText(ExeDirectory() + "\\signing\\private.hex").substr(0, 64);
        Put(ReleaseFile("kq.dll"), "signed library");
        Put(ClientFile("kq.dll"), "old library");
        Put(ClientFile("kq.dll.tmp"), "half a download");
    }
    std::string FileList() const
    {
        return BuildFileList(ScanRelease(Release.Path(), nullptr), BaseUrl, {}, {},
                             UtcText(ExpiryAfter(NowSeconds(), DefaultExpiryDays)));
    }
    std::string Signed(int32_t release, const std::string& list, const std::string& key) const
    {
        std::string answer;
        EXPECT_TRUE(BuildSignedAnswer(list, release, key, &answer));
        return answer;
    }
    // Runs the updater against the answer until it ends or shows the refusal; then closes it.
    void RunAgainst(const std::string& answer, const std::wstring& shown)
    {
        PublishAnswer(answer);
        CProcess updater(Updater(), Dir.Path());
        if (shown == L"文件更新完毕(1\\1)") {
            std::wstring last;
            RunToTheEnd(updater, L"检测到客户端有文件需要更新(0\\1)", &last);
            EXPECT_EQ(shown, last);
            EXPECT_EQ(ClientCommand, WaitForClientRecord(Dir.Path()));
            fs::remove(Dir.File("kq_started.txt"));
            return;
        }
        HWND window = WaitForWindow(updater.Id(), UpdaterWindowClass, UpdaterTitle, 20000);
        ASSERT_NE(nullptr, window);
        EXPECT_TRUE(WaitForChildText(window, 1, shown, 20000));
        CloseAsTheUser(updater, window, Dir.Path());
    }
    void ExpectUntouched(const std::string& what)
    {
        EXPECT_EQ("old library", Read(ClientFile("kq.dll"))) << what;
        EXPECT_EQ("half a download", Read(ClientFile("kq.dll.tmp"))) << what;
    }

    std::string PrivateKey;
};

TEST_F(SignedUpdateTest, RefusesWhatTheKeyDidNotSignThenInstallsWhatItDid)
{
    CRuntimeRegistration runtime;
    std::string otherKey, otherPublic;
    ASSERT_TRUE(MakeSigningKeys(&otherKey, &otherPublic));
    const std::string list = FileList();
    const std::string good = Signed(7, list, PrivateKey);
    std::string flipped = good;
    flipped[flipped.find("kq.dll")] = 'x';
    const std::string otherList = Signed(7, list + " ", PrivateKey);
    std::string borrowed = good.substr(0, good.find("\"Signature\"")) + otherList.substr(otherList.find("\"Signature\""));
    const std::pair<const char*, std::string> forgeries[] = {
        {"unsigned", BuildAnswer(ScanRelease(Release.Path(), nullptr), BaseUrl, {})},
        {"one flipped byte", flipped},
        {"another key", Signed(7, list, otherKey)},
        {"another list's signature", borrowed},
    };
    for (const auto& forgery : forgeries) {
        RunAgainst(forgery.second, L"解析更新数据失败!");
        ExpectUntouched(forgery.first);
        EXPECT_FALSE(fs::exists(Dir.File("update.release"))) << forgery.first;
    }
    RunAgainst(good, L"文件更新完毕(1\\1)");
    EXPECT_EQ("signed library", Read(ClientFile("kq.dll")));
    EXPECT_EQ("7", ReadFileText(Dir.File("update.release")));
}

TEST_F(SignedUpdateTest, OlderReleaseReplayedAfterANewerOneIsRefused)
{
    CRuntimeRegistration runtime;
    const std::string older = Signed(6, FileList(), PrivateKey);
    RunAgainst(Signed(7, FileList(), PrivateKey), L"文件更新完毕(1\\1)");
    Put(ClientFile("kq.dll"), "old library");
    Put(ClientFile("kq.dll.tmp"), "half a download");
    RunAgainst(older, L"解析更新数据失败!");
    ExpectUntouched("release 6 after 7");
    EXPECT_EQ("7", ReadFileText(Dir.File("update.release")));
}

// The everyday updater, built without a key, takes a signed answer as it takes any other.
TEST_F(SignedUpdateTest, KeylessBuildIgnoresSignatures)
{
    CRuntimeRegistration runtime;
    fs::remove(Updater());
    fs::remove(ReleaseFile("update.exe"));
    fs::copy_file(BuiltUpdater(), Updater());
    fs::copy_file(Updater(), ReleaseFile("update.exe"));
    std::string otherKey, otherPublic;
    ASSERT_TRUE(MakeSigningKeys(&otherKey, &otherPublic));
    RunAgainst(Signed(7, FileList(), otherKey), L"文件更新完毕(1\\1)");
    EXPECT_EQ("signed library", Read(ClientFile("kq.dll")));
}

// The updater built for nginx's HTTPS port, with the test authority trusted in the Wine prefix's root store as
// a real install trusts a real authority; twins of it ask servers with a faulty certificate.
class TlsUpdateTest : public NginxUpdateTest {
protected:
    void SetUp() override
    {
        NginxUpdateTest::SetUp();
        ASSERT_TRUE(Authority.Trusted());
        PutUpdater("update_https.exe");
    }
    // The client's updater, and the same in the release, so that only the files a test puts there differ.
    void PutUpdater(const std::string& twin)
    {
        // Replaced by removing first: MinGW's copy_file refuses to overwrite some existing files.
        fs::remove(Updater());
        fs::remove(ReleaseFile("update.exe"));
        fs::copy_file(ExeDirectory() + "\\" + twin, Updater());
        fs::copy_file(Updater(), ReleaseFile("update.exe"));
    }
    // Runs the updater, pressing start when the check finds the one file, until its status line shows the text;
    // then closes it as the user would.
    void RunUntilShown(const std::wstring& text)
    {
        CProcess updater(Updater(), Dir.Path());
        HWND window = WaitForWindow(updater.Id(), UpdaterWindowClass, UpdaterTitle, 20000);
        ASSERT_NE(nullptr, window);
        std::wstring shown;
        for (int i = 0; i < 2000 && shown != text; ++i, Sleep(10)) {
            shown = ChildText(window, 1);
            if (shown == L"检测到客户端有文件需要更新(0\\1)" && ChildVisible(window, 7))
                PressStart(window);
        }
        EXPECT_EQ(text, shown);
        CloseAsTheUser(updater, window, Dir.Path());
    }

    CTrustedTestAuthority Authority{ExeDirectory() + "\\nginx\\tls\\ca.pem"};
};

const char* const FaultyServers[] = {"https://localhost:7444", "https://localhost:7445", "https://localhost:7446"};

TEST_F(TlsUpdateTest, WholeUpdateOverHttps)
{
    CRuntimeRegistration runtime;
    Put(ReleaseFile("kq.dll"), "library over tls");
    Put(ClientFile("kq.dll"), "old library");
    Publish("https://localhost:7443/files");
    CProcess updater(Updater(), Dir.Path());
    std::wstring last;
    RunToTheEnd(updater, L"检测到客户端有文件需要更新(0\\1)", &last);
    EXPECT_EQ(L"文件更新完毕(1\\1)", last);
    EXPECT_EQ("library over tls", Read(ClientFile("kq.dll")));
    EXPECT_EQ(ClientCommand, WaitForClientRecord(Dir.Path()));
}

// A check server whose certificate fails: the connection-failed text, and nothing downloaded.
TEST_F(TlsUpdateTest, CheckRefusesEveryCertificateFault)
{
    CRuntimeRegistration runtime;
    Put(ReleaseFile("kq.dll"), "library from a server nobody vouches for");
    Put(ClientFile("kq.dll"), "old library");
    Publish("https://localhost:7443/files");
    for (const char* twin : {"update_untrusted.exe", "update_expired.exe", "update_wronghost.exe"}) {
        PutUpdater(twin);
        RunUntilShown(L"连接更新服务器失败!");
        EXPECT_EQ("old library", Read(ClientFile("kq.dll"))) << twin;
        EXPECT_FALSE(fs::exists(ClientFile("kq.dll.tmp"))) << twin;
    }
}

// Files listed on a server whose certificate fails: the run ends with the download's failure, every target
// intact.
TEST_F(TlsUpdateTest, DownloadRefusesEveryCertificateFault)
{
    CRuntimeRegistration runtime;
    Put(ReleaseFile("kq.dll"), "library from a server nobody vouches for");
    Put(ClientFile("kq.dll"), "old library");
    for (const char* server : FaultyServers) {
        Publish(std::string(server) + "/files");
        RunUntilShown(L"更新文件失败！-2");
        EXPECT_EQ("old library", Read(ClientFile("kq.dll"))) << server;
        EXPECT_FALSE(fs::exists(ClientFile("kq.dll.tmp"))) << server;
    }
}

} // namespace
