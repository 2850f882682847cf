// Signed file lists: a keyed updater takes only what its publisher's key signed, in the publisher's own words
// (update-publish's answer), and never an older release than it has accepted; a keyless one is unchanged.
#include <gtest/gtest.h>

#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "check/list_expiry.h"
#include "check/signed_list.h"
#include "platform/module_path.h"
#include "publisher/expiry_date.h"
#include "publisher/release.h"
#include "support/file_digest.h"
#include "support/program_path.h"
#include "support/signature.h"
#include "support/status_recorder.h"
#include "support/temp_dir.h"
#include "support/ui_session.h"
#include "ui/worker_threads.h"

namespace {

using Summary = std::vector<std::string>;
const Summary Refused = {"5"}; // 解析更新数据失败!
const Summary Accepted = {"text:开始处理更新信息...", "2:1"};

class SignedListTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MakeSigningKeys(&PrivateKey, &PublicKey));
        ASSERT_TRUE(MakeSigningKeys(&OtherPrivateKey, &OtherPublicKey));
        RemoveFile(RecordPath());
        // The client: an outdated a.txt whose new version already waits complete in its .tmp, and a stale
        // b.txt.tmp. An accepted list moves the first and removes the second.
        WriteFile(Dir.File("a.txt"), "old");
        WriteFile(Dir.File("a.txt.tmp"), "new a");
        WriteFile(Dir.File("b.txt.tmp"), "stale");
    }
    void TearDown() override { RemoveFile(RecordPath()); }
    static std::string RecordPath() { return ProgramFilePath("update.release"); }

    // The release as update-publish lists it: a.txt, b.txt and a file in a Chinese-named folder with a quote and
    // a backslash-separated path, so the signed text holds escapes.
    // Each record with its MD5, size and SHA-256, and the list with its expiry, as a keyed updater requires.
    std::string FileList(const std::string& tag = "") const
    {
        const std::vector<CReleaseFile> files = {Listed(Dir.Name() + "/a.txt", "new a"),
                                                 Listed(Dir.Name() + "/b.txt", "new b" + tag),
                                                 Listed(Dir.Name() + "/\xE8\xAF\xB4\xE6\x98\x8E/it's \"q\".txt", "notes")};
        return BuildFileList(files, "http://127.0.0.1:1/files", {}, {},
                             UtcText(ExpiryAfter(NowSeconds(), DefaultExpiryDays)));
    }
    static CReleaseFile Listed(const std::string& path, const std::string& content)
    {
        std::string sha256;
        CryptoPP::SHA256 hash;
        CryptoPP::StringSource(content, true, new CryptoPP::HashFilter(hash, new CryptoPP::HexEncoder(
                                                                                  new CryptoPP::StringSink(sha256), false)));
        return {path, Md5Hex(content, false), content.size(), sha256};
    }
    std::string Signed(int32_t release, const std::string& list, const std::string& key) const
    {
        std::string answer;
        EXPECT_TRUE(BuildSignedAnswer(list, release, key, &answer));
        return answer;
    }
    Summary Check(const std::string& answer, const std::string& key)
    {
        CUiSession session;
        CWinUpdate app("http://127.0.0.1:1", key);
        CStatusRecorder recorder(app);
        ReportCheckAnswer(&app, true, answer);
        Queued = app.DownloadList.size();
        return recorder.Summary();
    }
    void ExpectUntouched(const std::string& what) const
    {
        EXPECT_EQ("old", ReadFileText(Dir.File("a.txt"))) << what;
        EXPECT_EQ("new a", ReadFileText(Dir.File("a.txt.tmp"))) << what;
        EXPECT_EQ("stale", ReadFileText(Dir.File("b.txt.tmp"))) << what;
    }

    CTempDir Dir{ExeDirectory()};
    std::string PrivateKey, PublicKey, OtherPrivateKey, OtherPublicKey;
    size_t Queued = 0;
};

TEST_F(SignedListTest, SignedReleaseInstalls)
{
    EXPECT_EQ(Accepted, Check(Signed(3, FileList(), PrivateKey), PublicKey));
    EXPECT_EQ("new a", ReadFileText(Dir.File("a.txt")));
    EXPECT_FALSE(PathExists(Dir.File("b.txt.tmp")));
    EXPECT_EQ(2u, Queued) << "b.txt and the file in the Chinese-named folder";
    EXPECT_EQ("3", ReadFileText(RecordPath()));
}

TEST_F(SignedListTest, EveryForgeryIsRefusedBeforeAnythingIsTouched)
{
    const std::string list = FileList();
    std::string flipped = Signed(3, list, PrivateKey);
    flipped[flipped.find("a.txt")] = 'c'; // one byte of the signed text
    std::string borrowed = Signed(3, list, PrivateKey);
    const std::string otherSignature = Signed(3, FileList("other"), PrivateKey);
    const auto signatureOf = [](const std::string& answer) { return answer.substr(answer.find("\"Signature\"")); };
    borrowed.replace(borrowed.find("\"Signature\""), std::string::npos, signatureOf(otherSignature));
    const std::string good = Signed(3, list, PrivateKey);
    std::string renumbered = good;
    renumbered.replace(renumbered.find("\"Release\":3"), 11, "\"Release\":4");
    // Signed properly, but past what the record beside the program can hold: taken, it would read as no release.
    std::string beyond = good.substr(0, good.find(",\"Release\"")), signature;
    ASSERT_TRUE(SignMessageText(PrivateKey, SignedListText(1000000000, list), &signature));
    beyond += ",\"Release\":1000000000,\"Signature\":\"" + signature + "\"}";
    const struct {
        const char* what;
        std::string answer;
    } cases[] = {
        {"unsigned", BuildAnswer({{Dir.Name() + "/a.txt", Md5Hex("new a", false)}}, "http://127.0.0.1:1/f", {})},
        {"one flipped byte", flipped},
        {"another key", Signed(3, list, OtherPrivateKey)},
        {"another list's signature", borrowed},
        {"another release number", renumbered},
        {"release and signature left out", good.substr(0, good.find(",\"Release\"")) + "}"},
        {"release past nine digits", beyond},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Refused, Check(c.answer, PublicKey)) << c.what;
        ExpectUntouched(c.what);
        EXPECT_FALSE(PathExists(RecordPath())) << c.what;
    }
}

TEST_F(SignedListTest, OlderReleaseReplayedIsRefused)
{
    const std::string older = Signed(4, FileList("old"), PrivateKey);
    EXPECT_EQ(Accepted, Check(Signed(5, FileList(), PrivateKey), PublicKey));
    WriteFile(Dir.File("a.txt"), "old");
    WriteFile(Dir.File("a.txt.tmp"), "new a");
    WriteFile(Dir.File("b.txt.tmp"), "stale");
    EXPECT_EQ(Refused, Check(older, PublicKey));
    ExpectUntouched("release 4 after 5");
    EXPECT_EQ("5", ReadFileText(RecordPath()));
    EXPECT_EQ(Accepted, Check(Signed(5, FileList(), PrivateKey), PublicKey)) << "the same release again";
}

// A lost or damaged record never blocks updates: it reads as no release seen, and the next list rewrites it.
TEST_F(SignedListTest, DamagedRecordReadsAsNone)
{
    WriteFile(RecordPath(), "12x");
    EXPECT_EQ(Accepted, Check(Signed(1, FileList(), PrivateKey), PublicKey));
    EXPECT_EQ("1", ReadFileText(RecordPath()));
}

TEST_F(SignedListTest, KeylessBuildIgnoresSignatures)
{
    EXPECT_EQ(Accepted, Check(Signed(3, FileList(), OtherPrivateKey), ""));
    EXPECT_EQ("new a", ReadFileText(Dir.File("a.txt")));
    EXPECT_FALSE(PathExists(RecordPath()));
}

} // namespace
