// A list written by hand and signed by another Ed25519 implementation (the openssl command), as a studio with its
// own tools would make one: taken when every record carries what a signed record must, refused whole otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "check/list_expiry.h"
#include "platform/file_system.h"
#include "platform/module_path.h"
#include "support/file_bytes.h"
#include "support/content_digest.h"
#include "support/file_digest.h"
#include "support/program_path.h"
#include "support/status_recorder.h"
#include "support/temp_dir.h"
#include "support/ui_session.h"
#include "support/update_log.h"
#include "ui/worker_threads.h"

namespace {

// Two lowercase digits per byte, high half first: byte 0xAF gives "af". The loop variable is
// unsigned because a negative char would make c >> 4 a negative index into digits.
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : bytes)
        hex += std::string{digits[c >> 4], digits[c & 15]};
    return hex;
}

// An Ed25519 key made by openssl for the test, and signatures made with it.
class COpensslSigner {
public:
    COpensslSigner()
    {
        // The second command reads the key.pem that the first writes, so && skips it when key
        // generation fails. Made ends up true only when both files were written.
        Made = Run("openssl genpkey -algorithm ed25519 -out " + Keys.File("key.pem")) &&
               Run("openssl pkey -in " + Keys.File("key.pem") + " -pubout -outform DER -out " + Keys.File("pub.der"));
    }
    bool Made = false;
    // The raw public key (the last 32 bytes of its DER form) in hexadecimal.
    std::string PublicKeyHex() const
    {
        const std::string der = ReadBytes(Keys.File("pub.der"));
        // Output shorter than 32 bytes yields an empty key; without this test der.size() - 32
        // would wrap round and substr would throw.
        return der.size() < 32 ? std::string() : Hex(der.substr(der.size() - 32));
    }
    // Signs the message's own bytes (-rawin) by way of files in Keys, overwritten at each call.
    // Returns an empty string if either command fails.
    std::string SignBase64(const std::string& message) const
    {
        PutBytes(Keys.File("message"), message);
        // base64 -A writes a single line without a newline, so the result can go into the answer's
        // JSON unescaped.
        const bool signedIt = Run("openssl pkeyutl -sign -rawin -inkey " + Keys.File("key.pem") + " -in " +
                                  Keys.File("message") + " -out " + Keys.File("signature")) &&
                              Run("openssl base64 -A -in " + Keys.File("signature") + " -out " + Keys.File("base64"));
        return signedIt ? ReadBytes(Keys.File("base64")) : std::string();
    }

private:
    // True when the command exits with 0. Its error output is discarded, so a failure shows only
    // in the result.
    static bool Run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }
    CTempDir Keys;
};

// Escapes quotes, backslashes and newlines only, which is enough for the list built below:
// {"Size":1} becomes "{\"Size\":1}". Other control characters would pass through unchanged.
std::string JsonString(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' || c == '\\' ? std::string("\\") + c : c == '\n' ? std::string("\\n") : std::string(1, c);
    return quoted + "\"";
}

// Only a.dat's record varies between the cases. b.dat's stays complete, so an empty download list
// after a refusal shows that one bad record drops the good one too.
TEST(ForeignSigner, ARecordWithoutSizeOrDigestRefusesTheList)
{
    COpensslSigner signer;
    ASSERT_TRUE(signer.Made) << "the openssl command could not make an Ed25519 key";
    CTempDir dir(ExeDirectory());
    PutBytes(dir.File("a.dat"), "the player's a.dat");
    PutBytes(dir.File("b.dat"), "the player's b.dat");
    const std::string next = "release 7's bytes";
    PutBytes(dir.File("next"), next);
    const std::string md5 = Md5Hex(next, false), sha256 = FileContentDigest(dir.File("next"), true).Sha256;
    const std::string size = std::to_string(next.size());
    const std::string expires = UtcText(static_cast<int64_t>(std::time(nullptr)) + 7 * 86400);
    const std::string complete = R"({"MD5":")" + md5 + R"(","SHA256":")" + sha256 + R"(","Size":)" + size +
                                 R"(,"Url":"http://127.0.0.1:1/b","Name":"b.dat","Path":")" + dir.Name() + R"(/b.dat"})";
    // Record is just the opening of a.dat's object and ends in a comma, because the loop appends
    // Url, Name and Path to it.
    const struct {
        std::string Case, Record; // a.dat's record
        bool Taken;
    } cases[] = {
        {"every member", R"({"MD5":")" + md5 + R"(","SHA256":")" + sha256 + R"(","Size":)" + size + ",", true},
        {"no Size", R"({"MD5":")" + md5 + R"(","SHA256":")" + sha256 + "\",", false},
        {"no SHA256", R"({"MD5":")" + md5 + R"(","Size":)" + size + ",", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // Cleared before each case, so that the existence check at the end speaks for this case
        // alone.
        RemoveFile(ProgramFilePath("update.release"));
        const std::string list = R"({"Expires":")" + expires + R"(","File":[)" + c.Record +
                                 R"("Url":"http://127.0.0.1:1/a","Name":"a.dat","Path":")" + dir.Name() + R"(/a.dat"},)" +
                                 complete + "]}";
        // The signature covers the list's text before JsonString escapes it, preceded by the
        // release number, which must be the same 7 as the Release member.
        const std::string answer = R"({"BaseRequest":{"success":1},"ResultData":)" + JsonString(list) +
                                   R"(,"Release":7,"Signature":")" +
                                   signer.SignBase64("update.exe file list\n7\n" + list) + "\"}";
        CUiSession session;
        CWinUpdate app("http://127.0.0.1:1", signer.PublicKeyHex());
        CStatusRecorder recorder(app);
        ReportCheckAnswer(&app, true, answer);
        const std::vector<std::string> verdict =
            c.Taken ? std::vector<std::string>{"text:开始处理更新信息...", "2:1"}
                    : std::vector<std::string>{"text:开始处理更新信息...", "text:解析更新数据失败!", "2:-1"};
        EXPECT_EQ(verdict, recorder.Summary());
        // Both files on disk differ from the listed content, so an accepted list queues two
        // downloads.
        EXPECT_EQ(c.Taken ? 2u : 0u, app.DownloadList.size());
        EXPECT_EQ(c.Taken, PathExists(ProgramFilePath("update.release"))) << "a refused list records nothing";
    }
    RemoveFile(ProgramFilePath("update.release"));
}

} // namespace
