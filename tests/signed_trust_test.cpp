// What a keyed updater asks of a signed list beyond its signature: every file bound by SHA-256 and size, an expiry
// not long past, any of its trusted keys, and a release record it can keep.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "check/list_expiry.h"
#include "check/signed_list.h"
#include "platform/file_system.h"
#include "platform/module_path.h"
#include "support/content_digest.h"
#include "support/file_digest.h"
#include "support/program_path.h"
#include "support/signature.h"
#include "support/status_recorder.h"
#include "support/temp_dir.h"
#include "support/ui_session.h"
#include "support/update_log.h"
#include "ui/worker_threads.h"

namespace {

using Summary = std::vector<std::string>;
const Summary Refused = {"5"}; // 解析更新数据失败!
const Summary Accepted = {"text:开始处理更新信息...", "2:1"};
const Summary NothingToDo = {"text:开始处理更新信息...", "text:您的客户端版本为最新版本！", "2:0"};

std::string Sha256Of(const std::string& path)
{
    return FileContentDigest(path, true).Sha256;
}

std::string JsonString(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    return quoted + "\"";
}

// The events update.log gained since the object was made that hold a text.
class CLogSince {
public:
    CLogSince() : Start(ReadFileText(ProgramFilePath("update.log")).size()) {}
    bool Has(const std::string& text) const
    {
        std::string log = ReadFileText(ProgramFilePath("update.log"));
        if (log.size() < Start) // rotated meanwhile: the new lines begin in update.log.1
            log = ReadFileText(ProgramFilePath("update.log.1")) + log;
        return log.find(text, Start) != std::string::npos;
    }

private:
    size_t Start;
};

class SignedTrustTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MakeSigningKeys(&PrivateKey, &PublicKey));
        ASSERT_TRUE(MakeSigningKeys(&NextPrivateKey, &NextPublicKey));
        RemoveFile(RecordPath());
        WriteFile(Dir.File("a.dat"), "the player's a.dat");
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove(RecordPath(), ignored); // a file, or the folder a test put in its place
    }
    static std::string RecordPath() { return ProgramFilePath("update.release"); }

    // A list with one record for a.dat and the expiry given ("" for none).
    std::string List(const std::string& md5, const std::string& sha256, int64_t size, const std::string& expires) const
    {
        std::string record = R"({"MD5":")" + md5 + R"(","Url":"http://127.0.0.1:1/a","Name":"a.dat","Path":")" +
                             Dir.Name() + R"(/a.dat","Size":)" + std::to_string(size);
        if (!sha256.empty())
            record += R"(,"SHA256":")" + sha256 + "\"";
        return "{" + (expires.empty() ? std::string() : R"("Expires":")" + expires + "\",") + R"("File":[)" + record +
               "}]}";
    }
    // a.dat as it is on disk, the list expiring in a week.
    std::string CurrentList() const
    {
        return List(FileMd5Hex(Dir.File("a.dat")), Sha256Of(Dir.File("a.dat")),
                    static_cast<int64_t>(ReadFileText(Dir.File("a.dat")).size()), InDays(7));
    }
    static std::string InDays(double days)
    {
        return UtcText(static_cast<int64_t>(std::time(nullptr)) + static_cast<int64_t>(days * 86400));
    }
    static std::string Answer(const std::string& list, int32_t release, const std::string& privateKey)
    {
        std::string signature;
        EXPECT_TRUE(SignMessageText(privateKey, SignedListText(release, list), &signature));
        return R"({"BaseRequest":{"success":1},"ResultData":)" + JsonString(list) +
               R"(,"Release":)" + std::to_string(release) + R"(,"Signature":")" + signature + "\"}";
    }
    Summary Check(const std::string& answer, const std::string& keys)
    {
        CUiSession session;
        CWinUpdate app("http://127.0.0.1:1", keys);
        CStatusRecorder recorder(app);
        ReportCheckAnswer(&app, true, answer);
        Queued = app.DownloadList.size();
        return recorder.Summary();
    }

    CTempDir Dir{ExeDirectory()};
    std::string PrivateKey, PublicKey, NextPrivateKey, NextPublicKey;
    size_t Queued = 0;
};

// A file whose MD5 is the record's but whose bytes are another's (a colliding twin stands for it here) is never
// current; nor is one of another length. A signed record without SHA-256 or size makes the list malformed: it is
// refused whole, and its release is not recorded.
TEST_F(SignedTrustTest, FilesAreBoundBySha256AndSize)
{
    const std::string md5 = FileMd5Hex(Dir.File("a.dat"));
    const std::string sha256 = Sha256Of(Dir.File("a.dat"));
    const int64_t size = static_cast<int64_t>(ReadFileText(Dir.File("a.dat")).size());
    const std::string twin(64, 'e'); // the SHA-256 of the bytes the record was made for
    const Summary malformed = {"text:开始处理更新信息...", "text:解析更新数据失败!", "2:-1"};
    const struct {
        std::string Sha256;
        int64_t Size;
        Summary Verdict;
        std::string Event;
    } cases[] = {
        {sha256, size, NothingToDo, "current"},
        {twin, size, Accepted, "outdated: queued for download"},
        {sha256, size + 1, Accepted, "outdated: queued for download"},
        {"", size, malformed, "refused: the signed list gives no SHA-256 and size"},
        {sha256, -1, malformed, "refused: the signed list gives no SHA-256 and size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Event + " " + std::to_string(c.Size));
        RemoveFile(RecordPath());
        const CLogSince log;
        std::string list = List(md5, c.Sha256, c.Size, InDays(7));
        if (c.Size < 0)
            list.replace(list.find(R"("Size":-1,)"), 10, "");
        EXPECT_EQ(c.Verdict, Check(Answer(list, 1, PrivateKey), PublicKey));
        EXPECT_TRUE(c.Event == "current" ? log.Has("file list: 1 current file:") : log.Has("a.dat\": " + c.Event));
        EXPECT_EQ(c.Verdict != malformed, PathExists(RecordPath())) << "the release is recorded only for a list taken";
    }
}

// A list is taken until a day past its expiry, for clocks set ahead; later, or without one, it is refused and the
// log names the expiry.
TEST_F(SignedTrustTest, ExpiredListIsRefused)
{
    const std::string md5 = FileMd5Hex(Dir.File("a.dat"));
    const std::string sha256 = Sha256Of(Dir.File("a.dat"));
    const int64_t size = static_cast<int64_t>(ReadFileText(Dir.File("a.dat")).size());
    const struct {
        std::string Expires;
        Summary Verdict;
        std::string Event;
    } cases[] = {
        {InDays(30), NothingToDo, "check: signed release 1 accepted"},
        {InDays(-0.5), NothingToDo, "check: signed release 1 accepted"},
        {InDays(-2), Refused, "check: the signed file list expired at " + InDays(-2).substr(0, 13)},
        {"", Refused, "check: the signed file list states no expiry: refused"},
        {"2026-02-30T00:00:00Z", Refused, "expiry \"2026-02-30T00:00:00Z\" is not a UTC time: refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expires);
        RemoveFile(RecordPath());
        const CLogSince log;
        EXPECT_EQ(c.Verdict, Check(Answer(List(md5, sha256, size, c.Expires), 1, PrivateKey), PublicKey));
        EXPECT_TRUE(log.Has(c.Event));
    }
}

// The expiry is read without recursion: a list nested past any stack is no list, and no crash.
TEST(ListExpiry, DeepNestingIsRefusedWithoutRecursion)
{
    const size_t depth = 1000000;
    int64_t expires = 0;
    std::string text;
    EXPECT_FALSE(ReadListExpiry(std::string(depth, '[') + std::string(depth, ']'), &expires, &text));
    EXPECT_TRUE(ReadListExpiry(R"({"File":[{"Expires":"x"}],"Expires":"2027-01-15T00:00:00Z"})", &expires, &text));
    EXPECT_EQ("2027-01-15T00:00:00Z", UtcText(expires));
}

// While the key is rotated a build trusts two: a list either signed is taken, one neither signed is not.
TEST_F(SignedTrustTest, ListSignedByTheNextKeyIsTaken)
{
    const std::string both = PublicKey + "," + NextPublicKey;
    EXPECT_EQ(NothingToDo, Check(Answer(CurrentList(), 1, NextPrivateKey), both));
    EXPECT_EQ(NothingToDo, Check(Answer(CurrentList(), 1, PrivateKey), both));
    EXPECT_EQ(Refused, Check(Answer(CurrentList(), 1, NextPrivateKey), PublicKey));
    std::string stranger, strangerPublic;
    ASSERT_TRUE(MakeSigningKeys(&stranger, &strangerPublic));
    EXPECT_EQ(Refused, Check(Answer(CurrentList(), 1, stranger), both));
}

// A record that cannot be kept is said at every start that takes a newer release, since an older list could then
// be taken again.
TEST_F(SignedTrustTest, UnwritableReleaseRecordIsLogged)
{
    MakeDirectory(RecordPath());
    for (int start = 0; start < 2; ++start) {
        const CLogSince log;
        EXPECT_EQ(NothingToDo, Check(Answer(CurrentList(), 4, PrivateKey), PublicKey));
        EXPECT_TRUE(log.Has("check: the release record update.release could not be written"));
    }
}

} // namespace
