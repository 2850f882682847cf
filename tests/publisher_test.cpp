// update-publish's answer and checks, read back the way the updater reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "check/file_list_budget.h"
#include "publisher/answer_check.h"
#include "publisher/gzip_text.h"
#include "publisher/release.h"
#include "publisher/site_staging.h"
#include "support/file_bytes.h"
#include "support/file_digest.h"
#include "support/json_document.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Builds a small release in a temporary folder and takes it through the publisher's steps as
// direct calls, without running the tool. ScanRelease lists and hashes the files, BuildAnswer
// turns that list into JSON, CheckAnswer looks for problems in it, and LayOutRelease writes the
// site. The answers are parsed back with CJsonDocument or compared byte for byte. Tests that need
// no release on disk stand outside the fixture and cover the gzip reader, the size limits and very
// long lists.
class PublisherTest : public testing::Test {
protected:
    void SetUp() override
    {
        PutBytes(Release / "kq.dll", "client");
        PutBytes(Release / "bin" / "a.dll", "library");
        // The name is written as UTF-8 bytes, so the test doesn't depend on the source file's
        // encoding. The space after \x87 also ends the hex escape, which would otherwise swallow
        // the d of "dir".
        PutBytes(Release / fs::u8path("\xE4\xB8\xAD\xE6\x96\x87 dir") / "b c.txt", "text");
    }
    // Must stay declared before Release: members are initialised in declaration order, and Release
    // is built from Dir.Path().
    CTempDir Dir;
    const fs::path Release = fs::path(Dir.Path()) / "release";
};

TEST_F(PublisherTest, AnswerListsEveryFileAsTheUpdaterReadsIt)
{
    std::ostringstream progress;
    const auto files = ScanRelease(Release.string(), &progress);
    ASSERT_EQ(3u, files.size());
    // One line rewritten in place and ended once: a log never gets a line per file.
    const std::string shown = progress.str();
    EXPECT_EQ(1, std::count(shown.begin(), shown.end(), '\n')) << shown;
    // rfind with position 0 can match only at the start, so this is a starts-with test. Each
    // update opens with \r to write over the one before it.
    EXPECT_EQ(0u, shown.rfind("\rhashed 1 of 3 files (0 MiB)", 0)) << shown;
    EXPECT_NE(std::string::npos, shown.find("\rhashed 3 of 3 files (0 MiB)\n")) << shown;
    // The base address ends in a slash here and has none in the LayOutRelease call below; the Url
    // checks show that a single slash joins it to the path. The last argument names the files that
    // get Update 1, as relative paths with forward slashes.
    const std::string answer = BuildAnswer(files, "http://127.0.0.1:7777/files/", {"bin/a.dll"});
    CJsonDocument envelope;
    ASSERT_TRUE(envelope.Parse(answer));
    EXPECT_EQ(1, envelope.GetInt("/BaseRequest/success"));
    CJsonDocument list;
    // ResultData is an object inside the answer, so its JSON text is taken out and parsed a second
    // time, as a document of its own.
    ASSERT_TRUE(list.Parse(envelope.GetString("/ResultData")));
    ASSERT_EQ(3, list.GetArraySize("/File"));
    EXPECT_EQ("bin\\a.dll", list.GetText("/File/0/Path"));
    EXPECT_EQ("a.dll", list.GetText("/File/0/Name"));
    EXPECT_EQ(1, list.GetInt("/File/0/Update"));
    EXPECT_EQ(Md5Hex("library", false), list.GetText("/File/0/MD5"));
    EXPECT_EQ("7", list.GetText("/File/0/Size"));
    EXPECT_EQ("http://127.0.0.1:7777/files/bin/a.dll", list.GetText("/File/0/Url"));
    EXPECT_EQ(0, list.GetInt("/File/1/Update"));
    EXPECT_EQ("\xE4\xB8\xAD\xE6\x96\x87 dir\\b c.txt", list.GetText("/File/2/Path"));
    // Url carries the UTF-8 bytes percent-encoded and the space as %20 but keeps the slashes,
    // while Path above holds the plain characters with a backslash.
    EXPECT_EQ("http://127.0.0.1:7777/files/%E4%B8%AD%E6%96%87%20dir/b%20c.txt", list.GetText("/File/2/Url"));
    EXPECT_TRUE(CheckAnswer(answer, {Release.string()}).empty());

    std::string error;
    const fs::path out = fs::path(Dir.Path()) / "out";
    ASSERT_TRUE(LayOutRelease(Release.string(), files, answer, "http://127.0.0.1:7777/files", out.string(), &error))
        << error;
    const fs::path patch = out / "get" / "update" / "patch", gzipped = out / "get" / "update" / "patch.gz";
    EXPECT_EQ(answer, ReadFileText(patch.string()));
    std::string unpacked;
    EXPECT_TRUE(GunzipText(ReadFileText(gzipped.string()), MaxCheckAnswerBytes, &unpacked));
    EXPECT_EQ(answer, unpacked) << "patch.gz is the answer gzipped";
    EXPECT_TRUE(fs::last_write_time(patch) == fs::last_write_time(gzipped)) << "and carries its time";
    EXPECT_EQ("library", ReadFileText((out / "files" / "bin" / "a.dll").string()));
    EXPECT_TRUE(fs::exists(out / "files" / fs::u8path("\xE4\xB8\xAD\xE6\x96\x87 dir") / "b c.txt"));
}

TEST_F(PublisherTest, CheckFindsWhatTheUpdaterWouldMishandle)
{
    // One fault or more per record. Record 0 has a well-formed digest that isn't the one of
    // "client"; 1 has a three-letter digest and a file: address; 2 differs from record 1's path
    // only in case and slash; 3 climbs out with ..; 4 isn't in the release; 5 has the name kq.dll
    // plus .tmp, which collides with the download of kq.dll.
    const std::string answer = R"({"BaseRequest":{"success":1},"ResultData":{"File":[)"
                               R"({"MD5":"0123456789ABCDEF0123456789ABCDEF","Name":"kq.dll","Path":"kq.dll",)"
                               R"("Url":"http://h/kq.dll"},)"
                               R"({"MD5":"xyz","Name":"a.dll","Path":"bin/a.dll","Url":"file:///etc/passwd"},)"
                               R"({"MD5":"d41d8cd98f00b204e9800998ecf8427e","Name":"other","Path":"bin\\A.dll"},)"
                               R"({"MD5":"d41d8cd98f00b204e9800998ecf8427e","Name":"x","Path":"..\\x"},)"
                               R"({"MD5":"d41d8cd98f00b204e9800998ecf8427e","Name":"gone.dll","Path":"gone.dll"},)"
                               R"({"MD5":"d41d8cd98f00b204e9800998ecf8427e","Name":"kq.dll.tmp","Path":"kq.dll.tmp"}]}})";
    const auto problems = CheckAnswer(answer, {Release.string()});
    // Ties the words to the record they are reported for, so a message about another record can't
    // satisfy a check. The prefix has no end mark: "record 1" would also match "record 10", which
    // is harmless while the answer has fewer than ten records.
    auto mentions = [&](const std::string& record, const std::string& words) {
        return std::any_of(problems.begin(), problems.end(), [&](const std::string& p) {
            return p.rfind("record " + record, 0) == 0 && p.find(words) != std::string::npos;
        });
    };
    EXPECT_FALSE(mentions("0", "hexadecimal")) << "upper case matches as well";
    EXPECT_TRUE(mentions("0", "another digest"));
    EXPECT_TRUE(mentions("1", "hexadecimal"));
    EXPECT_TRUE(mentions("2", "one file on Windows with bin/a.dll"));
    EXPECT_TRUE(mentions("3", "could leave its folder"));
    EXPECT_TRUE(mentions("4", "missing"));
    EXPECT_TRUE(mentions("5", "downloads kq.dll"));
    EXPECT_FALSE(mentions("0", "Url"));
    EXPECT_TRUE(mentions("1", "Url is not an http:// or https:// address"));
    // Record 4 has no Url at all, and a missing address is reported like a wrong one.
    EXPECT_TRUE(mentions("4", "Url is not"));
    // Neither text holds a file list, so a single problem is expected instead of one per record.
    EXPECT_EQ(1u, CheckAnswer("<html>", {}).size());
    EXPECT_EQ(1u, CheckAnswer(R"({"BaseRequest":{"success":true}})", {}).size());
}

// Size is checked against the release's file when the record has one; a list without sizes is still sound.
TEST_F(PublisherTest, CheckReadsSizeAgainstTheRelease)
{
    // First is the JSON put after Update, second the problem expected, with empty text for none.
    // Each fragment brings its own leading comma, so the empty one still leaves valid JSON.
    const std::pair<const char*, const char*> cases[] = {
        {R"(,"Size":6)", ""},
        {"", ""},
        {R"(,"Size":99)", "the release's file has 6 bytes, Size says 99"},
        {R"(,"Size":"6")", "Size is not a whole number of bytes"},
        {R"(,"Size":-6)", "Size is not a whole number of bytes"},
        {R"(,"Size":6.5)", "Size is not a whole number of bytes"},
    };
    fs::remove_all(Release); // the answers list kq.dll alone
    PutBytes(Release / "kq.dll", "client");
    for (const auto& c : cases) {
        const std::string answer = R"({"BaseRequest":{"success":1},"ResultData":{"File":[{"MD5":")" +
                                   Md5Hex("client", false) +
                                   R"(","Url":"http://h/kq.dll","Name":"kq.dll","Path":"kq.dll","Update":0)" +
                                   c.first + "}]}}";
        const auto problems = CheckAnswer(answer, {Release.string()});
        if (*c.second == '\0') {
            EXPECT_TRUE(problems.empty()) << c.first << ": " << (problems.empty() ? "" : problems[0]);
        } else {
            // Stops the test here on a wrong count, since the next line reads problems[0].
            ASSERT_EQ(1u, problems.size()) << c.first;
            EXPECT_EQ(std::string("record 0 (kq.dll): ") + c.second, problems[0]);
        }
    }
}

// The gzip reader behind check's look at patch.gz takes one whole stream within the limit and nothing else.
TEST(GzipTextTest, OnlyOneWholeStreamWithinTheLimitIsRead)
{
    // A hundred thousand equal letters pack into far fewer bytes, so the limit cases below can
    // only be about the unpacked size.
    const std::string text(100000, 'a');
    const std::string gzip = GzipText(text);
    ASSERT_FALSE(gzip.empty());
    struct Case {
        const char* Name;
        std::string Bytes;
        size_t Limit;
        bool Read;
    };
    // The limit is inclusive: 100000 bytes pass at 100000 and fail at 99999. Cutting four bytes
    // removes only the length field that ends a gzip stream, so the text itself is still there and
    // the stream must be refused all the same. The two streams get a limit of 200000, enough for
    // both, so size can't be the reason they are refused.
    const Case cases[] = {
        {"whole", gzip, text.size(), true},
        {"empty text", GzipText(""), 0, true},
        {"over the limit", gzip, text.size() - 1, false},
        {"cut short", gzip.substr(0, gzip.size() - 4), text.size(), false},
        {"trailing bytes", gzip + "x", text.size(), false},
        {"two streams", gzip + gzip, 2 * text.size(), false},
        {"not gzip", "{\"BaseRequest\":{}}", text.size(), false},
        {"nothing", "", text.size(), false},
    };
    for (const Case& c : cases) {
        std::string read;
        EXPECT_EQ(c.Read, GunzipText(c.Bytes, c.Limit, &read)) << c.Name;
        if (c.Read) {
            EXPECT_EQ(c.Bytes == gzip ? text : "", read) << c.Name;
        }
    }
}

// What the updater could not read whole is refused, with the figure that is over its limit.
TEST(PublisherAnswerTest, RefusesWhatTheUpdaterCannotRead)
{
    // Both figures exactly at their limits are accepted, and empty text means no refusal. The next
    // two lines put one figure a single step over and keep the other small, so the number found
    // must be the offending one.
    EXPECT_EQ("", AnswerRefusal(MaxFileRecords, MaxCheckAnswerBytes));
    EXPECT_NE(std::string::npos, AnswerRefusal(MaxFileRecords + 1, 1000).find(std::to_string(MaxFileRecords + 1)));
    EXPECT_NE(std::string::npos, AnswerRefusal(10, MaxCheckAnswerBytes + 1).find(std::to_string(MaxCheckAnswerBytes + 1)));
}

TEST(PublisherAnswerTest, AnswerBytesAreTheUpdatersCompactJson)
{
    EXPECT_EQ(R"({"BaseRequest":{"success":1},"ResultData":{"File":[]}})", BuildAnswer({}, "http://h:1/files", {}));
    // Sizes past 4 GiB are written whole: the JSON wrapper's own numbers are 32-bit.
    const std::vector<CReleaseFile> files = {{"bin/a.dll", "0123456789abcdef0123456789abcdef", 4294967297},
                                             {"say \"hi\".txt", "fedcba9876543210fedcba9876543210", 0}};
    EXPECT_EQ(R"({"BaseRequest":{"success":1},"ResultData":{"File":[)"
              R"({"MD5":"0123456789abcdef0123456789abcdef","Url":"http://h:1/files/bin/a.dll","Name":"a.dll",)"
              R"("Path":"bin\\a.dll","Update":1,"Size":4294967297},)"
              R"({"MD5":"fedcba9876543210fedcba9876543210","Url":"http://h:1/files/say%20%22hi%22.txt",)"
              R"("Name":"say \"hi\".txt","Path":"say \"hi\".txt","Update":0,"Size":0}]}})",
              BuildAnswer(files, "http://h:1/files/", {"bin/a.dll"}));
}

// A client of a hundred thousand files exists; the list must not stop at any 16-bit boundary.
TEST(PublisherAnswerTest, EveryRecordOfALongListReachesTheUpdater)
{
    // Four records past 65536, so a 16-bit count or index would wrap before the end of the list.
    const size_t count = 65540;
    std::vector<CReleaseFile> files;
    for (size_t i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        // The index padded with zeros to 32 digits makes a digest that is unique to its record:
        // 65535 becomes 27 zeros and 65535. A record that was repeated or moved would show at
        // once.
        const std::string digest = std::string(32 - number.size(), '0') + number;
        files.push_back({"set" + std::to_string(i / 100) + "/f" + number, digest});
    }
    const std::string answer = BuildAnswer(files, "http://h:1/files", {files.back().Relative});
    CJsonDocument envelope, list;
    ASSERT_TRUE(envelope.Parse(answer));
    ASSERT_TRUE(list.Parse(envelope.GetString("/ResultData")));
    ASSERT_EQ(static_cast<int>(count), list.GetArraySize("/File"));
    // The first and last records, and the two on either side of the 16-bit boundary.
    for (size_t i : {size_t(0), size_t(65535), size_t(65536), count - 1}) {
        const std::string at = "/File/" + std::to_string(i) + "/";
        EXPECT_EQ(files[i].Md5, list.GetText(at + "MD5")) << i;
        EXPECT_EQ("http://h:1/files/" + files[i].Relative, list.GetText(at + "Url")) << i;
        EXPECT_EQ("f" + std::to_string(i), list.GetText(at + "Name")) << i;
        EXPECT_EQ("set" + std::to_string(i / 100) + "\\f" + std::to_string(i), list.GetText(at + "Path")) << i;
        EXPECT_EQ(i == count - 1 ? 1 : 0, list.GetInt(at + "Update")) << i;
    }
}

} // namespace
