// Signed publishing as a release engineer meets it: key files that say what they hold and are never replaced,
// the expiry a signed list carries, release numbers that only grow, and check's verdict on a signed answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "check/list_expiry.h"
#include "check/signed_list.h"
#include "publisher/expiry_date.h"
#include "publisher/key_file.h"
#include "publisher/release.h"
#include "support/file_bytes.h"
#include "support/json_document.h"
#include "support/publisher_run.h"
#include "support/signature.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The tests read the published site from disk, so this address is only text that publish and
// BuildFileList are given.
const std::string Base = "http://127.0.0.1:7777/files";

// Trailing line breaks are cut first, otherwise the text after the last one would be empty:
// "kind\nkey\n" becomes "kind\nkey" and gives "key". Text without a line break comes back whole,
// because npos + 1 is 0; this is how a key file with no heading line reads the same as one with
// it. Text of nothing but line breaks gives an empty string.
std::string LastLine(const std::string& text)
{
    std::string trimmed = text.substr(0, text.find_last_not_of("\r\n") + 1);
    return trimmed.substr(trimmed.find_last_of('\n') + 1);
}

// Each test gets its own temporary folder with a small release in it. Keygen puts the key pair
// beside the release, Publish turns the release into a site under Out, and the answer file in that
// site is what Check, ListText and the tests themselves read. PublishSigned needs Keygen to have
// run first, since it passes the private key file by name.
class SigningTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The sizes matter to the tampering test: "client" is 6 bytes and "library" 7, so a listed
        // size of 6 belongs to kq.dll. The second file lies in a subfolder, so the release has a
        // nested path too.
        PutBytes(Release / "kq.dll", "client");
        PutBytes(Release / "bin" / "a.dll", "library");
    }
    CRun Keygen() const { return RunTool({"keygen", PrivateFile.u8string(), PublicFile.u8string()}); }
    // A publish over the output (--clean), signed when extra says so.
    CRun Publish(std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> args = {"publish", Release.u8string(), Base, Out.u8string(), "--clean"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool(args);
    }
    CRun PublishSigned(int release, std::vector<std::string> extra = {}) const
    {
        // The key and release go before the caller's options, so that a case ending in a bare
        // "--expires" still has it as the last argument, with nothing after it to be taken for its
        // value.
        extra.insert(extra.begin(), {"--key", PrivateFile.u8string(), "--release", std::to_string(release)});
        return Publish(extra);
    }
    CRun Check(std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> args = {"check", AnswerFile().u8string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool(args);
    }
    fs::path AnswerFile() const { return Out / "get" / "update" / "patch"; }
    std::string ListText() const
    {
        CJsonDocument envelope;
        EXPECT_TRUE(envelope.Parse(ReadBytes(AnswerFile())));
        // ResultData is a string that itself holds the JSON of the list. It is returned unparsed,
        // because the signature covers this exact text and the expiry test looks at its first
        // characters.
        return envelope.GetString("/ResultData");
    }
    // Every file and folder under the test's folder, with its content.
    std::map<std::string, std::string> State() const
    {
        // Keyed by full path, so comparing two of these maps shows a file that was added, removed
        // or rewritten. A test must take the first one after its own preparations, or those would
        // count as changes.
        std::map<std::string, std::string> state;
        for (const auto& entry : fs::recursive_directory_iterator(Dir.Path()))
            state[entry.path().u8string()] = entry.is_directory() ? "folder" : ReadBytes(entry.path());
        return state;
    }

    // Dir must stay declared before the paths below: members are initialised in the order of
    // declaration, and each path is built from Dir.Path().
    CTempDir Dir;
    const fs::path Release = fs::u8path(Dir.Path()) / "release";
    const fs::path Out = fs::u8path(Dir.Path()) / "site";
    // The key files lie beside the release and the site and not inside either, so they are no part
    // of what is published.
    const fs::path PrivateFile = fs::u8path(Dir.Path()) / "publisher.key";
    const fs::path PublicFile = fs::u8path(Dir.Path()) / "publisher.pub";
};

// Each file names its kind on its first line; the private one is its owner's alone from the moment it exists
// (the mode given when it is created, whatever the umask), and the pair signs and verifies.
TEST_F(SigningTest, KeygenWritesAPairOfFilesThatSayWhatTheyHold)
{
#ifndef _WIN32
    // With nothing masked, the files show the very mode they were created with. Under a umask of
    // 077, a private key created as 0666 would still come out as 0600 and the test would pass
    // wrongly.
    const mode_t umaskBefore = umask(0);
#endif
    const CRun run = Keygen();
#ifndef _WIN32
    // Put back before the first ASSERT, which would leave the test on failure and let the open
    // umask reach later tests in this process.
    umask(umaskBefore);
    EXPECT_EQ(0600u, static_cast<unsigned>(fs::status(PrivateFile).permissions()));
    EXPECT_EQ(0644u, static_cast<unsigned>(fs::status(PublicFile).permissions()));
#endif
    ASSERT_EQ(0, run.Code) << run.Err;
    EXPECT_EQ(0u, ReadBytes(PrivateFile).find("update-publish private key (Ed25519)\n")) << ReadBytes(PrivateFile);
    EXPECT_EQ(0u, ReadBytes(PublicFile).find("update-publish public key (Ed25519)\n")) << ReadBytes(PublicFile);
    const std::string privateKey = LastLine(ReadBytes(PrivateFile)), publicKey = LastLine(ReadBytes(PublicFile));
    EXPECT_EQ(publicKey + "\n", run.Out) << "the public key alone on standard output, for scripts";
    EXPECT_EQ(std::string::npos, (run.Out + run.Err).find(privateKey));
    std::string signature;
    // Signing with one last line and verifying with the other shows that each is a complete key
    // without its heading, and that the two belong together.
    ASSERT_TRUE(SignMessageText(privateKey, "text", &signature));
    EXPECT_TRUE(SignatureValid(publicKey, "text", signature));
}

// Both names are checked before anything is written: a refused keygen leaves every file as it was and makes none.
TEST_F(SigningTest, KeygenNeverReplacesAFile)
{
    // Each case puts one obstacle in place while the other name stays free, so a keygen that wrote
    // the free one before noticing the obstacle would show up in State. The dangling link has no
    // target, so a check that follows links would take its name for unused.
    const struct {
        const char* Name;
        std::function<void()> Prepare;
        const char* Reason;
    } cases[] = {
        {"the private key exists", [this] { PutBytes(PrivateFile, "an earlier private key"); }, "publisher.key exists"},
        {"the public key exists", [this] { PutBytes(PublicFile, "an earlier public key"); }, "publisher.pub exists"},
#ifndef _WIN32
        {"the public name is a dangling link",
         [this] { fs::create_symlink(fs::u8path(Dir.Path()) / "elsewhere", PublicFile); },
         "publisher.pub exists"},
#endif
    };
    for (const auto& c : cases) {
        c.Prepare();
        // Taken after Prepare, so the obstacle itself is part of what must stay unchanged.
        const auto before = State();
        const CRun run = Keygen();
        EXPECT_EQ(2, run.Code) << c.Name;
        EXPECT_NE(std::string::npos, run.Err.find(c.Reason)) << c.Name << ": " << run.Err;
        EXPECT_NE(std::string::npos, run.Err.find("never overwrites")) << c.Name << ": " << run.Err;
        EXPECT_TRUE(before == State()) << c.Name;
        // The next case must start with neither file. Removing a name that does not exist is no
        // error, and for a link it is the link that goes.
        fs::remove(PrivateFile);
        fs::remove(PublicFile);
    }
    EXPECT_NE(std::string::npos, RunTool({"keygen", "a", "b", "c"}).Err.find("takes two file names, but was given 3"));
}

// --key takes the private key file of either form; every other value is refused with a reason that never
// repeats a key.
TEST_F(SigningTest, TheKeyIsReadFromItsFileAndNeverShown)
{
    ASSERT_EQ(0, Keygen().Code);
    const std::string privateKey = LastLine(ReadBytes(PrivateFile)), publicKey = LastLine(ReadBytes(PublicFile));
    const fs::path oldForm = fs::u8path(Dir.Path()) / "old.key", garbage = fs::u8path(Dir.Path()) / "notes.txt";
    PutBytes(oldForm, privateKey + "\n"); // as keygen wrote keys before they said what they are
    PutBytes(garbage, "not a key\n");
    const std::string file = PrivateFile.u8string();
    // The cases share one site and run in order. The first two publish releases 1 and 2; the
    // refused ones all ask for 3, which would be acceptable over release 2, so that the key
    // argument is the only thing wrong with them.
    const struct {
        const char* Name;
        std::vector<std::string> Args;
        const char* Reason; // empty: published
    } cases[] = {
        {"the private key file", {"--key", file, "--release", "1"}, ""},
        {"a key file of the old form", {"--key", oldForm.u8string(), "--release", "2"}, ""},
        {"the public key file", {"--key", PublicFile.u8string(), "--release", "3"}, "is a public key file"},
        {"no such file", {"--key", file + ".missing", "--release", "3"}, "does not exist"},
        {"a file that holds no key", {"--key", garbage.u8string(), "--release", "3"}, "is not a private key file"},
        {"the key pasted", {"--key", privateKey, "--release", "3"}, "looks like a key itself"},
        {"a key file's text pasted", {"--key", ReadBytes(PrivateFile), "--release", "3"}, "looks like a key itself"},
        {"the key glued to its option", {"--key=" + privateKey, "--release", "3"}, "unknown option"},
        {"the key without its option", {privateKey, "--release", "3"}, "one too many"},
    };
    for (const auto& c : cases) {
        const CRun run = Publish(c.Args);
        // The first character of Reason is 0 when the text is empty, so an empty reason expects
        // exit code 0 and any other expects 2, the code of a refused command.
        EXPECT_EQ(*c.Reason ? 2 : 0, run.Code) << c.Name << ": " << run.Err;
        EXPECT_NE(std::string::npos, run.Err.find(*c.Reason ? c.Reason : "published")) << c.Name << ": " << run.Err;
        // Checked in the refused cases as well, where an error message that quotes the offending
        // argument would print the key.
        EXPECT_EQ(std::string::npos, (run.Out + run.Err).find(privateKey)) << c.Name << ": the key is shown";
        if (!*c.Reason) {
            CJsonDocument envelope;
            ASSERT_TRUE(envelope.Parse(ReadBytes(AnswerFile())));
            // The signature covers the release number together with the list, so the signed text
            // is rebuilt from the number that the envelope states.
            EXPECT_TRUE(SignatureValid(publicKey, SignedListText(envelope.GetInt("/Release"), ListText()),
                                       envelope.GetString("/Signature")))
                << c.Name;
        }
    }
}

// The expiry is 00:00 UTC after the given number of whole days, first in the signed list, and the closing line
// says with which key, as which release and until when; nonsense is refused.
TEST_F(SigningTest, ASignedListExpiresAsToldAndSaysSo)
{
    ASSERT_EQ(0, Keygen().Code);
    const struct {
        std::vector<std::string> Extra;
        int Days; // 0: refused
        const char* Reason;
    } cases[] = {
        {{}, DefaultExpiryDays, ""},
        {{"--expires", "1"}, 1, ""},
        {{"--expires", "365"}, 365, ""},
        {{"--expires", "0"}, 0, "from 1 to 365"},
        {{"--expires", "366"}, 0, "from 1 to 365"},
        {{"--expires", "-5"}, 0, "from 1 to 365"},
        {{"--expires", "30d"}, 0, "from 1 to 365"},
        {{"--expires", ""}, 0, "from 1 to 365"},
        {{"--expires", "1e3"}, 0, "from 1 to 365"},
        {{"--expires"}, 0, "needs a value"},
    };
    // Raised for refused cases too. That leaves gaps, but each publish still has a higher number
    // than the one served, so only the expiry can be the reason for a refusal.
    int release = 0;
    for (const auto& c : cases) {
        // The tool reads the clock somewhere between these two readings. If midnight UTC passes in
        // between, the expiry may be counted from either day, so both results are accepted below.
        const int64_t before = NowSeconds();
        const CRun run = PublishSigned(++release, c.Extra);
        const int64_t after = NowSeconds();
        const std::string name = c.Extra.empty() ? "default" : c.Extra.back();
        if (c.Days == 0) {
            EXPECT_EQ(2, run.Code) << name;
            EXPECT_NE(std::string::npos, run.Err.find(c.Reason)) << name << ": " << run.Err;
            continue;
        }
        ASSERT_EQ(0, run.Code) << name << ": " << run.Err;
        const std::string list = ListText();
        ASSERT_EQ(0u, list.find(R"({"Expires":")")) << list;
        // The opening {"Expires":" is 12 characters long, and a time such as 2027-01-15T23:59:59Z
        // is 20. The ASSERT above makes sure the opening is there before the text is cut by
        // position.
        const std::string expires = list.substr(12, 20);
        EXPECT_TRUE(expires == UtcText(ExpiryAfter(before, c.Days)) ||
                    expires == UtcText(ExpiryAfter(after, c.Days)))
            << name << ": " << expires;
        EXPECT_NE(std::string::npos, run.Err.find("signed with " + PrivateFile.u8string() + " as release " +
                                                  std::to_string(release) + ", valid until " + expires))
            << run.Err;
    }
    // No key is given here, and an expiry without a signature is refused outright instead of being
    // ignored.
    const CRun unsigned_ = Publish({"--expires", "7"});
    EXPECT_EQ(2, unsigned_.Code);
    EXPECT_NE(std::string::npos, unsigned_.Err.find("--expires goes with --key")) << unsigned_.Err;
}

// Checks the conversion in both directions and then the rounding that ExpiryAfter does, with fixed
// times and no clock.
TEST(ExpiryDateTest, UtcTimesAreWrittenAndReadInOneFormOnly)
{
    const std::pair<int64_t, const char*> times[] = {
        {0, "1970-01-01T00:00:00Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {1800057599, "2027-01-15T23:59:59Z"},
        {4102444800, "2100-01-01T00:00:00Z"},
    };
    for (const auto& t : times) {
        EXPECT_EQ(t.second, UtcText(t.first));
        // Starts at -1 so that the first case, whose right answer is 0, cannot pass on a value
        // that was never written.
        int64_t read = -1;
        EXPECT_TRUE(ReadUtcText(t.second, &read)) << t.second;
        EXPECT_EQ(t.first, read) << t.second;
    }
    // Each text misses the accepted form in one way: 29 February in a year that is no leap year,
    // month 13, hour 24, an offset in place of Z, a space in place of T, a month of one digit, a
    // fraction of a second, a small z, and nothing at all.
    for (const char* refused : {"2027-02-29T00:00:00Z", "2027-13-01T00:00:00Z", "2027-01-15T24:00:00Z",
                                "2027-01-15T00:00:00+01:00", "2027-01-15 00:00:00Z", "2027-1-15T00:00:00Z",
                                "2027-01-15T00:00:00.5Z", "2027-01-15T00:00:00z", ""}) {
        int64_t read = 0;
        EXPECT_FALSE(ReadUtcText(refused, &read)) << refused;
    }
    int64_t noon = 0, midnight = 0;
    ASSERT_TRUE(ReadUtcText("2026-12-16T12:30:00Z", &noon));
    ASSERT_TRUE(ReadUtcText("2026-12-16T00:00:00Z", &midnight));
    // The day already begun is not counted: 16 December plus 30 whole days plus the started one is
    // 16 January, at midnight. The next line shows that a start exactly at midnight is treated
    // alike, 16 + 1 + 1 giving the 18th.
    EXPECT_EQ("2027-01-16T00:00:00Z", UtcText(ExpiryAfter(noon, 30)));
    EXPECT_EQ("2026-12-18T00:00:00Z", UtcText(ExpiryAfter(midnight, 1))) << "at least one whole day";
}

// A keyed updater keeps the newest release it took: a publish may not reuse a lower number, nor the same number
// for another list; serving the very same list again is fine. Each refusal names the number to use and changes
// nothing.
TEST_F(SigningTest, ReleaseNumbersOnlyGrowOverTheServedSite)
{
    ASSERT_EQ(0, Keygen().Code);
    // The higher number has to come last. Every case begins by publishing release 5 again, which
    // would be refused once release 6 is served.
    const struct {
        const char* Name;
        int Release;
        bool Changed;
        const char* Reason; // empty: published
    } cases[] = {
        {"a lower number", 4, false, "serves signed release 5, and updaters that took it refuse a lower number"},
        {"the same number for another list", 5, true, "serves signed release 5 with another list"},
        {"the same number for the same list", 5, false, ""},
        {"a higher number", 6, true, ""},
    };
    for (const auto& c : cases) {
        // Undoes the change of an earlier case, so that release 5 is published again with the same
        // files it was first served with.
        PutBytes(Release / "kq.dll", "client");
        ASSERT_EQ(0, PublishSigned(5).Code) << c.Name;
        const std::string served = ReadBytes(AnswerFile());
        if (c.Changed)
            PutBytes(Release / "kq.dll", "client 2");
        // Taken after the release file was changed, so that only what the publish itself does can
        // make a difference.
        const auto before = State();
        const CRun run = PublishSigned(c.Release);
        if (*c.Reason) {
            EXPECT_EQ(2, run.Code) << c.Name;
            EXPECT_NE(std::string::npos, run.Err.find(c.Reason)) << c.Name << ": " << run.Err;
            // Both refusals name the same number, one above the served 5, since a list that
            // differs cannot go out as 5 either.
            EXPECT_NE(std::string::npos, run.Err.find("publish with --release 6 or higher")) << run.Err;
            EXPECT_TRUE(before == State()) << c.Name << ": a refused publish changes nothing";
        } else {
            EXPECT_EQ(0, run.Code) << c.Name << ": " << run.Err;
            // Publishing the same list under the same number must leave the answer the same byte
            // for byte, signature included; Ed25519 gives the same signature for the same key and
            // text.
            EXPECT_EQ(c.Changed, served != ReadBytes(AnswerFile())) << c.Name;
        }
    }
    // The unsigned publish replaces the answer that held release 6, so even number 0 is accepted
    // afterwards: the number is held by the served site alone.
    ASSERT_EQ(0, Publish().Code);
    EXPECT_EQ(0, PublishSigned(0).Code) << "an unsigned site holds no number";
}

// check verifies the signature against each key given (either may have signed, as while keys change), the
// release and the expiry, and tells what it did not verify.
TEST_F(SigningTest, CheckJudgesTheSignatureTheReleaseAndTheExpiry)
{
    ASSERT_EQ(0, Keygen().Code);
    const fs::path otherPrivate = fs::u8path(Dir.Path()) / "other.key", otherPublic = fs::u8path(Dir.Path()) / "other.pub";
    ASSERT_EQ(0, RunTool({"keygen", otherPrivate.u8string(), otherPublic.u8string()}).Code);
    ASSERT_EQ(0, PublishSigned(7).Code);
    const std::string good = ReadBytes(AnswerFile()), privateKey = LastLine(ReadBytes(PrivateFile));
    // A made-up record is enough, because check is given only the answer here and no release
    // folder to compare the digests with.
    const std::vector<CReleaseFile> files = {{"kq.dll", "0123456789abcdef0123456789abcdef", 6, std::string(64, 'a')}};
    // Builds and signs an answer directly, for lists with an expiry already past, no expiry or no
    // SHA256. It uses EXPECT because ASSERT returns without a value, which a lambda returning a
    // string does not allow.
    const auto signedWith = [&](const std::string& expires, const std::vector<CReleaseFile>& listed) {
        std::string answer;
        EXPECT_TRUE(BuildSignedAnswer(BuildFileList(listed, Base, {}, {}, expires), 7, privateKey, &answer));
        return answer;
    };
    std::string tampered = good;
    // The list is a string inside the envelope, so its quotes appear there as \". The replaced
    // text is 10 characters and so is the new one: the answer remains valid JSON and only the size
    // of kq.dll turns from 6 to 7, under the old signature.
    tampered.replace(tampered.find("\\\"Size\\\":6"), 10, "\\\"Size\\\":7");
    const std::string pub = PublicFile.u8string(), other = otherPublic.u8string();
    // Code 0 means check found no problem and 1 that it found one; its findings and notes go to
    // standard output. With two keys the wrong one comes first, so the case passes only if the
    // search goes on to the second. An hour past the expiry is already a problem, though updaters
    // still allow a grace. The cases without a key show that expiry and records are judged even
    // when the signature is not verified.
    const struct {
        const char* Name;
        std::string Answer;
        std::vector<std::string> Keys;
        int Code;
        std::string Says;
    } cases[] = {
        {"signed by the key", good, {"--public-key", pub}, 0, "note: signed release 7: the signature is by the key in"},
        {"by one of two keys", good, {"--public-key", other, "--public-key", pub}, 0, "is by the key in " + pub},
        {"by another key", good, {"--public-key", other}, 1, "the signature is not by the key in " + other},
        {"changed after signing", tampered, {"--public-key", pub}, 1, "changed after signing"},
        {"no key given", good, {}, 0, "the signature was not verified (give the publisher's public key file"},
        {"valid for a while", good, {}, 0, "note: the list is valid until"},
        {"unsigned", R"({"BaseRequest":{"success":1},"ResultData":{"File":[]}})", {"--public-key", pub}, 1,
         "the answer is not signed"},
        {"expired within the grace", signedWith(UtcText(NowSeconds() - 3600), files), {"--public-key", pub}, 1,
         "keyed updaters refuse it from"},
        {"expired", signedWith(UtcText(NowSeconds() - 3 * 86400), files), {}, 1,
         "ago: keyed updaters refuse it; publish again with a higher --release"},
        {"without Expires", signedWith("", files), {}, 1, "the signed list states no Expires"},
        {"a record without SHA256", signedWith(UtcText(NowSeconds() + 86400), {{"kq.dll", files[0].Md5, 6}}),
         {}, 1, "a signed record without SHA256 and Size"},
    };
    const fs::path answer = fs::u8path(Dir.Path()) / "answer";
    for (const auto& c : cases) {
        PutBytes(answer, c.Answer);
        std::vector<std::string> args = {"check", answer.u8string()};
        args.insert(args.end(), c.Keys.begin(), c.Keys.end());
        const CRun run = RunTool(args);
        EXPECT_EQ(c.Code, run.Code) << c.Name << ": " << run.Out << run.Err;
        EXPECT_NE(std::string::npos, run.Out.find(c.Says)) << c.Name << ": " << run.Out;
    }
    // A key file of the wrong kind is a mistake in the command, hence code 2 and a message on the
    // error stream, not code 1 as for a problem in the answer.
    const CRun wrongKind = Check({"--public-key", PrivateFile.u8string()});
    EXPECT_EQ(2, wrongKind.Code);
    EXPECT_NE(std::string::npos, wrongKind.Err.find("is a private key file")) << wrongKind.Err;
    EXPECT_EQ(std::string::npos, (wrongKind.Out + wrongKind.Err).find(privateKey));
}

// A file of the release that the answer leaves out never reaches a client: check against the release names it.
TEST_F(SigningTest, CheckNamesReleaseFilesTheAnswerDoesNotList)
{
    ASSERT_EQ(0, Publish().Code);
    // The untouched release must pass first; otherwise the failure below could have a cause other
    // than the added file.
    EXPECT_EQ(0, RunTool({"check", AnswerFile().u8string(), Release.u8string()}).Code);
    PutBytes(Release / "bin" / "new.dll", "added after the publish");
    const CRun run = RunTool({"check", AnswerFile().u8string(), Release.u8string()});
    EXPECT_EQ(1, run.Code);
    EXPECT_EQ(std::string::npos, run.Out.find("no problems found")) << run.Out;
    // Position 0 means the missing file is the first thing reported. Its path is given relative to
    // the release folder, with a forward slash.
    EXPECT_EQ(0u, run.Out.find("the release's bin/new.dll is not in the answer")) << run.Out;
}

} // namespace
