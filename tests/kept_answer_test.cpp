// The kept answer against nginx on loopback (tools/serve-site.sh runs this program): an unchanged answer asked
// for with its validators and read again from the kept copy, verified as a fetched one; a changed or damaged one
// fetched whole; a staged release's list kept the same way; and a release line switched back, which removes the
// files only the other line had.
#include <gtest/gtest.h>

#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/download_ahead.h"
#include "check/kept_answer.h"
#include "check/line_switch.h"
#include "check/list_expiry.h"
#include "platform/file_system.h"
#include "platform/module_path.h"
#include "publisher/expiry_date.h"
#include "publisher/gzip_text.h"
#include "publisher/release.h"
#include "support/file_digest.h"
#include "support/own_files.h"
#include "support/program_path.h"
#include "support/shaping_proxy.h"
#include "support/signature.h"
#include "support/status_recorder.h"
#include "support/temp_dir.h"
#include "support/ui_session.h"
#include "ui/worker_threads.h"

namespace {

namespace fs = std::filesystem;
using Summary = std::vector<std::string>;

const int NginxPort = 7777; // tools/nginx.conf
const std::string Nginx = "http://127.0.0.1:" + std::to_string(NginxPort);
const Summary Queued = {"text:开始处理更新信息...", "2:1"};
const Summary Current = {"text:开始处理更新信息...", "text:您的客户端版本为最新版本！", "2:0"};
const Summary Refused = {"5"};
// The goal for a start whose answer did not change: what a 304 and its headers take, with room to spare.
const int64_t UnchangedStartBytes = 2048;

// A signed list binds each file by its SHA-256 and size too.
std::string Sha256Hex(const std::string& content)
{
    std::string hex;
    CryptoPP::SHA256 hash;
    CryptoPP::StringSource(content, true,
                           new CryptoPP::HashFilter(hash, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false)));
    return hex;
}

std::string SiteFolder()
{
    return ExeDirectory() + PathSeparator + "nginx" + PathSeparator + "site";
}

// The statuses nginx logged for a target since the object was made (the access log of tools/nginx.conf).
class CServedRequests {
public:
    CServedRequests() : Start(ReadFileText(Path()).size()) {}
    std::vector<int> StatusesOf(const std::string& target, size_t expected) const
    {
        // nginx writes its line as the answer goes out, a moment after the client may have read it.
        std::vector<int> statuses;
        for (int wait = 0; wait < 100 && (statuses = Read(target)).size() < expected; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return statuses;
    }

private:
    static std::string Path() { return ExeDirectory() + PathSeparator + "nginx" + PathSeparator + "nginx-access.log"; }
    std::vector<int> Read(const std::string& target) const
    {
        const std::string text = ReadFileText(Path());
        const std::string request = "\"GET " + target + " HTTP/1.1\" ";
        std::vector<int> statuses;
        for (size_t at = text.find(request, Start); at != std::string::npos; at = text.find(request, at + 1))
            statuses.push_back(std::stoi(text.substr(at + request.size(), 3)));
        return statuses;
    }
    size_t Start;
};

// What the proxy forwarded to the client once it is still: it counts a block after the client may have read it.
int64_t BytesToClient(const CShapingProxy& proxy)
{
    int64_t bytes = proxy.BytesToClient();
    for (int64_t before = -1; before != bytes; bytes = proxy.BytesToClient()) {
        before = bytes;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return bytes;
}

class KeptAnswerTest : public testing::Test {
protected:
    void SetUp() override { ClearRecords(); }
    void TearDown() override { ClearRecords(); }

    // The records of the program folder (the test program's) that carry over between starts.
    static void ClearRecords()
    {
        for (const std::string& name :
             {KeptAnswerName(EKeptList::Answer, ""), KeptAnswerName(EKeptList::Staged, ""),
              KeptAnswerName(EKeptList::Answer, "beta"), KeptAnswerName(EKeptList::Staged, "beta"),
              std::string(LinesRecordName), std::string("update.channel"), std::string("update.release"),
              std::string("update.release.beta")}) {
            RemoveFile(ProgramFilePath(name));
            RemoveFile(ProgramFilePath(name + ".tmp"));
        }
    }

    // A file of the test's folder as a list names it, served by its digest.
    struct CFile {
        std::string Path;
        std::string Content;
    };
    std::string Record(const CFile& file) const
    {
        const std::string md5 = Md5Hex(file.Content, false);
        WriteFile(SiteFolder() + PathSeparator + "kept" + PathSeparator + md5, file.Content);
        return R"({"MD5":")" + md5 + R"(","Url":")" + Nginx + "/kept/" + md5 + R"(","Name":"n","Path":")" +
               Dir.Name() + "/" + file.Path + R"(","Update":0,"Size":)" + std::to_string(file.Content.size()) +
               R"(,"SHA256":")" + Sha256Hex(file.Content) + R"("})";
    }
    // A file list; extra: members after "File" (a line, a staged release, an expiry).
    std::string ListOf(const std::vector<CFile>& files, const std::string& extra = "") const
    {
        MakeDirectory(SiteFolder() + PathSeparator + "kept");
        std::string list = R"({"File":[)";
        for (const CFile& file : files)
            list += (&file == &files.front() ? "" : ",") + Record(file);
        return list + "]" + extra + "}";
    }
    static std::string Answer(const std::string& list, int32_t release = 0)
    {
        return R"({"BaseRequest":{"success":1},"Release":)" + std::to_string(release) + R"(,"ResultData":)" + list + "}";
    }
    // Serves an answer below /get/update/ with its patch.gz beside it, as update-publish lays a site out. Each
    // publish gets a modification time of its own: nginx's validators are the time in seconds and the length,
    // and two answers of one length published within a second would look alike.
    void Publish(const std::string& relative, const std::string& answer)
    {
        const fs::path file = fs::u8path(SiteFolder()) / "get" / "update" / fs::u8path(relative);
        fs::create_directories(file.parent_path());
        WriteFile(file.string(), answer);
        WriteFile(file.string() + ".gz", GzipText(answer));
        const auto stamp = fs::last_write_time(file) - std::chrono::hours(1) + std::chrono::seconds(++Publishes);
        fs::last_write_time(file, stamp);
        fs::last_write_time(file.string() + ".gz", stamp);
    }

    // One start's check, as the window's thread runs it, against a base address.
    static Summary Check(const std::string& base, const std::string& publicKey = std::string())
    {
        CUiSession session;
        CWinUpdate app(base, publicKey);
        CStatusRecorder recorder(app);
        UpdateCheckThread(&app);
        return recorder.Summary();
    }
    // A whole start: the check and, when it found work, the run; what the check reported.
    static Summary Update(const std::string& base)
    {
        CUiSession session;
        CWinUpdate app(base);
        CStatusRecorder recorder(app);
        UpdateCheckThread(&app);
        const Summary checked = recorder.Summary();
        if (checked == Queued)
            RunDownloadBesideTheWindow(app);
        return checked;
    }
    static std::string Kept(EKeptList list = EKeptList::Answer, const std::string& channel = "")
    {
        CKeptHeader header;
        std::string body;
        const std::string why = ReadKeptFile(ProgramFilePath(KeptAnswerName(list, channel)), &header, &body);
        return why.empty() ? body : "(" + why + ")";
    }

    CTempDir Dir{ExeDirectory()};
    int Publishes = 0;
};

// Files the player does not have, so that every start queues them: the answer is the same work each time.
std::vector<std::pair<std::string, std::string>> MissingFiles(int count)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < count; ++i)
        files.emplace_back("data/part" + std::to_string(i) + ".pak", "content of part " + std::to_string(i));
    return files;
}

TEST_F(KeptAnswerTest, UnchangedAnswerIsReadFromTheKeptOne)
{
    std::vector<CFile> files;
    for (const auto& file : MissingFiles(1000))
        files.push_back({file.first, file.second});
    const std::string answer = Answer(ListOf(files));
    Publish("patch", answer);
    // One address for every start: the kept answer is the address's.
    CShapingProxy proxy(NginxPort);
    const std::string base = "http://127.0.0.1:" + std::to_string(proxy.Port());
    CServedRequests served;

    EXPECT_EQ(Queued, Check(base));
    const int64_t first = BytesToClient(proxy);
    EXPECT_EQ(answer, Kept());
    // What a start ended before it kept its answer leaves: the next goes on without it, and removes it.
    const std::string pending = ProgramFilePath(KeptAnswerName(EKeptList::Answer, "") + ".tmp");
    WriteFile(pending, answer.substr(0, answer.size() / 2));
    EXPECT_EQ(Queued, Check(base));
    EXPECT_FALSE(PathExists(pending));
    const int64_t unchanged = BytesToClient(proxy) - first;
    EXPECT_EQ((std::vector<int>{200, 304}), served.StatusesOf("/get/update/patch", 2));
    EXPECT_LE(unchanged, UnchangedStartBytes) << "the first start took " << first << " bytes";
    EXPECT_GT(first, 10 * UnchangedStartBytes);
    std::printf("[ figures  ] an answer of %zu bytes: the first start downloaded %lld bytes (gzip), an unchanged start "
                "%lld\n", answer.size(), static_cast<long long>(first), static_cast<long long>(unchanged));
}

TEST_F(KeptAnswerTest, ChangedAnswerReplacesTheKeptOne)
{
    WriteFile(Dir.File("a.txt"), "new a");
    const std::string outdated = Answer(ListOf({{"a.txt", "newer a"}}));
    const std::string current = Answer(ListOf({{"a.txt", "new a"}}));
    CServedRequests served;
    Publish("patch", outdated);
    EXPECT_EQ(Queued, Check(Nginx));
    Publish("patch", current);
    EXPECT_EQ(Current, Check(Nginx)) << "the new answer, not the kept one";
    EXPECT_EQ(current, Kept());
    EXPECT_EQ(Current, Check(Nginx));
    EXPECT_EQ((std::vector<int>{200, 200, 304}), served.StatusesOf("/get/update/patch", 3));
}

// Whatever became of the kept answer, the check takes the server's: a damaged one offered is found out at the
// 304 and the answer asked for again whole; one that is no whole kept answer of the address is not offered.
TEST_F(KeptAnswerTest, DamagedKeptAnswerIsAskedForWhole)
{
    const std::string answer = Answer(ListOf({{"a.txt", "a"}}));
    Publish("patch", answer);
    const std::string path = ProgramFilePath(KeptAnswerName(EKeptList::Answer, ""));
    const auto flipped = [](std::string bytes, size_t from_end) {
        bytes[bytes.size() - from_end] ^= 0x20;
        return bytes;
    };
    const struct {
        const char* Damage;
        std::function<std::string(const std::string&)> Make;
        std::vector<int> Statuses;
    } cases[] = {
        {"a byte of the answer changed", [&](const std::string& kept) { return flipped(kept, 10); }, {304, 200}},
        {"cut short", [](const std::string& kept) { return kept.substr(0, kept.size() - 1); }, {200}},
        {"a byte too many", [](const std::string& kept) { return kept + " "; }, {200}},
        {"the header's first line changed", [&](const std::string& kept) { return flipped(kept, kept.size()); }, {200}},
        {"the length changed", [](const std::string& kept) {
             std::string other = kept;
             other.replace(other.find("\nlength ") + 8, 1, "9");
             return other;
         }, {200}},
        {"empty", [](const std::string&) { return std::string(); }, {200}},
        {"another address's", [](const std::string& kept) {
             std::string other = kept;
             return other.replace(other.find("127.0.0.1"), 9, "127.0.0.2");
         }, {200}},
    };
    for (const auto& c : cases) {
        ClearRecords();
        ASSERT_EQ(Queued, Check(Nginx));
        WriteFile(path, c.Make(ReadFileText(path)));
        CServedRequests served;
        EXPECT_EQ(Queued, Check(Nginx)) << c.Damage;
        EXPECT_EQ(c.Statuses, served.StatusesOf("/get/update/patch", c.Statuses.size())) << c.Damage;
        EXPECT_EQ(answer, Kept()) << c.Damage << ": the kept answer is whole again";
    }
}

// A 304 hands the kept bytes to the same verdict as a fetched answer: a signed list that has expired since it
// was kept is refused, as the server's own copy would be, and the release record stays.
TEST_F(KeptAnswerTest, KeptSignedListPastItsExpiryIsRefused)
{
    std::string privateKey, publicKey;
    ASSERT_TRUE(MakeSigningKeys(&privateKey, &publicKey));
    const auto signedAnswer = [&](int64_t expires) {
        std::string answer;
        const std::string list = ListOf({{"a.txt", "a"}}, R"(,"Expires":")" + UtcText(expires) + "\"");
        EXPECT_TRUE(BuildSignedAnswer(list, 4, privateKey, &answer));
        return answer;
    };
    Publish("patch", signedAnswer(NowSeconds() + 30 * 24 * 3600));
    EXPECT_EQ(Queued, Check(Nginx, publicKey));
    // The same list as kept a month later: its expiry (and a day's grace) has passed meanwhile.
    const std::string path = ProgramFilePath(KeptAnswerName(EKeptList::Answer, ""));
    CKeptHeader header;
    ASSERT_EQ("", ReadKeptFile(path, &header, nullptr));
    const std::string expired = signedAnswer(NowSeconds() - 2 * 24 * 3600);
    header.Length = expired.size();
    header.Md5 = Md5Hex(expired, false);
    ASSERT_TRUE(WriteKeptFile(path, header, expired));
    CServedRequests served;
    EXPECT_EQ(Refused, Check(Nginx, publicKey));
    EXPECT_EQ((std::vector<int>{304}), served.StatusesOf("/get/update/patch", 1));
    EXPECT_EQ("4", ReadFileText(ProgramFilePath("update.release")));
}

// A staged release's list is kept beside the answer: an unchanged start asks for both and downloads neither.
TEST_F(KeptAnswerTest, StagedListIsKeptToo)
{
    WriteFile(Dir.File("a.txt"), "release 8");
    Publish("patch", Answer(ListOf({{"a.txt", "release 8"}}, R"(,"Rollout":{"Release":9,"Percent":100})"), 8));
    Publish("releases/9", Answer(ListOf({{"a.txt", "release 9"}}), 9));
    CShapingProxy proxy(NginxPort);
    const std::string base = "http://127.0.0.1:" + std::to_string(proxy.Port());
    CServedRequests served;
    EXPECT_EQ(Queued, Check(base)) << "the staged release's file";
    const int64_t first = BytesToClient(proxy);
    EXPECT_EQ(Queued, Check(base));
    EXPECT_LE(BytesToClient(proxy) - first, UnchangedStartBytes);
    EXPECT_EQ((std::vector<int>{200, 304}), served.StatusesOf("/get/update/patch", 2));
    EXPECT_EQ((std::vector<int>{200, 304}), served.StatusesOf("/get/update/releases/9", 2));
    EXPECT_NE(std::string::npos, Kept(EKeptList::Staged).find(Md5Hex("release 9", false)));
}

// A player tries the beta line and goes back, as a new user would: the files only beta had go, those the player
// changed or made stay, and once nothing is left to do the install follows the default line alone.
TEST_F(KeptAnswerTest, LineSwitchedBackRemovesTheFilesOnlyThatLineHad)
{
    WriteFile(Dir.File("common.dat"), "common 1");
    WriteFile(Dir.File("mine.txt"), "the player's own notes");
    Publish("patch", Answer(ListOf({{"common.dat", "common 1"}, {"default.dat", "default only"}})));
    Publish("beta/patch", Answer(ListOf({{"common.dat", "common 2"}, {"beta.dat", "beta only"},
                                         {"beta-config.ini", "beta settings"}},
                                        R"(,"Channel":"beta")")));
    EXPECT_EQ(Queued, Update(Nginx)) << "default.dat";
    WriteFile(ProgramFilePath("update.channel"), "beta\n");
    EXPECT_EQ(Queued, Update(Nginx));
    EXPECT_EQ("common 2", ReadFileText(Dir.File("common.dat")));
    EXPECT_EQ("beta only", ReadFileText(Dir.File("beta.dat")));
    WriteFile(Dir.File("beta-config.ini"), "beta settings, changed by the player");

    RemoveFile(ProgramFilePath("update.channel"));
    EXPECT_EQ(Queued, Update(Nginx)) << "common.dat back to the default line's";
    EXPECT_EQ("common 1", ReadFileText(Dir.File("common.dat")));
    EXPECT_EQ("default only", ReadFileText(Dir.File("default.dat")));
    EXPECT_FALSE(PathExists(Dir.File("beta.dat"))) << "only the beta line had it";
    EXPECT_EQ("beta settings, changed by the player", ReadFileText(Dir.File("beta-config.ini")));
    EXPECT_EQ("the player's own notes", ReadFileText(Dir.File("mine.txt")));
    EXPECT_EQ("(default)\nbeta\n", ReadFileText(ProgramFilePath(LinesRecordName))) << "until a start finds all done";

    EXPECT_EQ(Current, Update(Nginx));
    EXPECT_EQ("(default)\n", ReadFileText(ProgramFilePath(LinesRecordName)));
    EXPECT_FALSE(PathExists(ProgramFilePath(KeptAnswerName(EKeptList::Answer, "beta")))) << "of no more use";
    EXPECT_EQ("beta settings, changed by the player", ReadFileText(Dir.File("beta-config.ini")));
}

// A line left before its run ended: the files the beta run had installed go at the next start on the default
// line, with nothing left to download there.
TEST_F(KeptAnswerTest, LineLeftBeforeItsRunEndedRemovesWhatItInstalled)
{
    WriteFile(Dir.File("common.dat"), "common");
    Publish("patch", Answer(ListOf({{"common.dat", "common"}})));
    Publish("beta/patch", Answer(ListOf({{"common.dat", "common"}, {"beta.dat", "beta only"}}, R"(,"Channel":"beta")")));
    WriteFile(ProgramFilePath("update.channel"), "beta\n");
    EXPECT_EQ(Queued, Check(Nginx)) << "the window closed before the run";
    WriteFile(Dir.File("beta.dat"), "beta only"); // as a download ahead or an earlier run left it
    RemoveFile(ProgramFilePath("update.channel"));
    EXPECT_EQ(Current, Check(Nginx));
    EXPECT_FALSE(PathExists(Dir.File("beta.dat")));
}

TEST(KeptAnswerNames, AreTheUpdatersOwn)
{
    for (const char* name : {"update.answer", "UPDATE.ANSWER.tmp", "update.staged", "update.beta.answer",
                             "update.beta.staged.tmp", "update.lines", "update.lines.tmp"})
        EXPECT_NE("", OwnFileRefusal(name)) << name;
    for (const char* name : {"update.answers.txt", "data/update.answer.bak", "answer", "my.answer"})
        EXPECT_EQ("", OwnFileRefusal(name)) << name;
}

// Last: a download ahead lowers the whole test program's priority. It keeps the answer it took, so the start
// after it asks only whether the answer changed.
TEST_F(KeptAnswerTest, DownloadAheadKeepsTheAnswerForTheNextStart)
{
    WriteFile(Dir.File("a.txt"), "a");
    const std::string answer = Answer(ListOf({{"a.txt", "a"}}));
    Publish("patch", answer);
    CServedRequests served;
    EXPECT_EQ(0, RunDownloadAhead(Nginx, "", CUpdaterOptions()));
    EXPECT_EQ(answer, Kept());
    EXPECT_EQ(0, RunDownloadAhead(Nginx, "", CUpdaterOptions()));
    EXPECT_EQ(Current, Check(Nginx));
    EXPECT_EQ((std::vector<int>{200, 304, 304}), served.StatusesOf("/get/update/patch", 3));
}

} // namespace
