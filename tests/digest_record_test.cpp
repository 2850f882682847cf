// The digest record: its format and what it lets a check skip, against real files in a fresh folder.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "check/digest_record.h"
#include "check/manifest_evaluation.h"
#include "platform/file_system.h"
#include "platform/folder_stamps.h"
#include "support/evaluation_fixture.h"
#include "support/file_digest.h"
#include "support/program_path.h"
#include "support/temp_dir.h"
#include "support/update_log.h"
#include "support/whole_file.h"

namespace {

const std::string Version = "9.9.9";
const int64_t Second = FileTimeUnitsPerSecond;

CKnownFile Known(const std::string& path, int64_t writeTime, bool strong)
{
    CKnownFile file;
    file.Path = path;
    file.Stamp = {1234, writeTime, writeTime - 7, 5, 99};
    file.HashedAt = writeTime + 60 * Second;
    file.Digest = {Md5Hex(path, false), strong ? std::string(64, 'a') : std::string(), 1234};
    return file;
}

TEST(DigestRecord, WrittenRecordReadsBackSortedAndFound)
{
    const std::vector<CKnownFile> files = {Known("data/b.pak", 1000 * Second, true), Known("a.dll", 2000 * Second, false),
                                           Known("说明/c.txt", 3000 * Second, false)};
    std::vector<CKnownFile> read;
    std::string why;
    ASSERT_TRUE(ReadDigestRecord(DigestRecordBytes(files, Version), Version, &read, &why)) << why;
    ASSERT_EQ(3u, read.size());
    for (const CKnownFile& file : files) {
        const CKnownFile* found = FindKnownFile(read, file.Path);
        ASSERT_NE(nullptr, found) << file.Path;
        EXPECT_EQ(file.Stamp, found->Stamp);
        EXPECT_EQ(file.HashedAt, found->HashedAt);
        EXPECT_EQ(file.Digest.Md5, found->Digest.Md5);
        EXPECT_EQ(file.Digest.Sha256, found->Digest.Sha256);
        EXPECT_EQ(file.Stamp.Length, found->Digest.Length);
    }
    EXPECT_EQ(nullptr, FindKnownFile(read, "A.DLL"));
}

// Whatever else the bytes are, the record is ignored whole: nothing of it is taken, nothing crashes.
TEST(DigestRecord, RecordsNotWholeAreIgnoredWhole)
{
    const std::string good = DigestRecordBytes({Known("a.dll", 1000 * Second, false), Known("b.dll", 1000 * Second, true)},
                                               Version);
    std::string flipped = good;
    flipped[flipped.size() / 2] ^= 0x20;
    // A record whose trailer is right but whose entries are out of order, or which claims more entries than it
    // holds, is one no updater wrote.
    std::string unordered = good.substr(0, good.size() - 32);
    const size_t second = unordered.find("b.dll") - 2;
    const size_t first = unordered.find("a.dll") - 2;
    unordered = unordered.substr(0, first) + unordered.substr(second) + unordered.substr(first, second - first);
    std::string inflated = good.substr(0, good.size() - 32);
    inflated[inflated.find("a.dll") - 6] = '\x7f';
    const struct {
        const char* Name;
        std::string Bytes;
        std::string Version;
    } cases[] = {
        {"empty", "", Version},
        {"cut short", good.substr(0, good.size() - 1), Version},
        {"a byte changed", flipped, Version},
        {"another version's", good, "1.0.0"},
        {"entries out of order", unordered + Md5Hex(unordered, false), Version},
        {"more entries than bytes", inflated + Md5Hex(inflated, false), Version},
    };
    for (const auto& c : cases) {
        std::vector<CKnownFile> read = {Known("left", 1, false)};
        std::string why;
        EXPECT_FALSE(ReadDigestRecord(c.Bytes, c.Version, &read, &why)) << c.Name;
        EXPECT_TRUE(read.empty()) << c.Name;
        EXPECT_FALSE(why.empty()) << c.Name;
    }
}

TEST(DigestRecord, OnlyUnchangedStampsWrittenBeforeTheDigestAreTrusted)
{
    const CKnownFile known = Known("a.dll", 1000 * Second, false);
    const CKnownFile strong = Known("a.dll", 1000 * Second, true);
    const auto with = [&](auto change) {
        CFileStamp stamp = known.Stamp;
        change(stamp);
        return stamp;
    };
    CKnownFile racy = known;
    racy.HashedAt = known.Stamp.WriteTime + RacySeconds * Second; // written in the digest's last two seconds
    CKnownFile hostile = known; // numbers no clock gives: compared without overflow
    hostile.HashedAt = std::numeric_limits<int64_t>::min();
    CKnownFile createdLate = known;
    createdLate.Stamp.CreateTime = known.HashedAt - Second;
    const struct {
        const char* Name;
        const CKnownFile& File;
        CFileStamp Now;
        bool Strong;
        bool Trusted;
    } cases[] = {
        {"unchanged", known, known.Stamp, false, true},
        {"unchanged, with the SHA-256 a signed list asks for", strong, strong.Stamp, true, true},
        {"no SHA-256 for a signed list", known, known.Stamp, true, false},
        {"another length", known, with([](CFileStamp& s) { ++s.Length; }), false, false},
        {"written since", known, with([](CFileStamp& s) { s.WriteTime += 1; }), false, false},
        {"created or changed since", known, with([](CFileStamp& s) { s.CreateTime += 1; }), false, false},
        {"another file", known, with([](CFileStamp& s) { ++s.Index; }), false, false},
        {"another volume", known, with([](CFileStamp& s) { ++s.Volume; }), false, false},
        {"gone", known, CFileStamp(), false, false},
        {"written within the clock's granularity of its digest", racy, racy.Stamp, false, false},
        {"created within the clock's granularity of its digest", createdLate, createdLate.Stamp, false, false},
        {"hashed at the earliest time there is", hostile, hostile.Stamp, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Trusted, KnownFileTrusted(c.File, c.Now, c.Strong)) << c.Name;
}

// The stamps a folder's listing gives are those each file gives by itself, which the record was made with.
TEST(FolderStamps, ListingGivesEachFilesOwnStamp)
{
    CTempDir dir;
    WriteFile(dir.File("a.dll"), "a");
    WriteFile(dir.File("big.pak"), std::string(70000, 'b'));
    MakeDirectory(dir.File("sub"));
    std::vector<CNamedStamp> files;
    ASSERT_TRUE(ReadFolderStamps(dir.Path(), &files));
    ASSERT_EQ(2u, files.size()) << "regular files only";
    for (const CNamedStamp& file : files) {
        CFileStamp alone;
        ASSERT_TRUE(ReadFileStamp(dir.File(file.Name), &alone)) << file.Name;
        EXPECT_EQ(alone, file.Stamp) << file.Name;
    }
    EXPECT_FALSE(ReadFolderStamps(dir.File("none"), &files));
}

class DigestRecordCheckTest : public ManifestEvaluationTest {
protected:
    // A record that says the file was hashed well after its last write, with the digest given.
    void Record(const std::string& name, const std::string& md5, int64_t hashedAfterWrite)
    {
        CKnownFile file;
        file.Path = In(name);
        ASSERT_TRUE(ReadFileStamp(Disk(name), &file.Stamp));
        file.HashedAt = file.Stamp.WriteTime + hashedAfterWrite;
        file.Digest = {md5, "", file.Stamp.Length};
        ASSERT_TRUE(WriteFileWhole(ProgramFilePath(DigestRecordName), DigestRecordBytes({file}, UPDATER_VERSION)));
    }
};

// The record is believed without a byte being read, which is what a file changed behind the updater's back while
// keeping its stamps would meet (the documented limit); a repair, changed stamps or a racy entry read the file.
TEST_F(DigestRecordCheckTest, RecordedDigestStandsForTheFileUntilItsStampsChange)
{
    const std::string listed = "listed content";
    const std::string onDisk = "other content!"; // the same length
    const struct {
        const char* Name;
        int64_t HashedAfterWrite;
        EDigestTrust Trust;
        bool TouchAfter;
        int Expected;
    } cases[] = {
        {"trusted", 60 * Second, EDigestTrust::Record, false, EVALUATION_CURRENT},
        {"a repair", 60 * Second, EDigestTrust::HashEvery, false, EVALUATION_WORK},
        {"written in the digest's tick", Second, EDigestTrust::Record, false, EVALUATION_WORK},
        {"replaced since", 60 * Second, EDigestTrust::Record, true, EVALUATION_WORK},
    };
    for (const auto& c : cases) {
        WriteFile(Disk("a.dat"), onDisk);
        Record("a.dat", Md5Hex(listed, false), c.HashedAfterWrite);
        if (c.TouchAfter) {
            WriteFile(Disk("copy"), onDisk);
            ASSERT_TRUE(MoveReplacing(Disk("copy"), Disk("a.dat")));
        }
        const CLogEvents log;
        EXPECT_EQ(c.Expected, EvaluateFileList(App.Notify, List({{Md5Hex(listed, false), In("a.dat")}}), false,
                                               EEvaluation::Update, c.Trust)) << c.Name;
        EXPECT_EQ(c.Expected == EVALUATION_CURRENT ? 1u : 0u, log.CurrentFiles()) << c.Name;
        // What was read is recorded: the file's true digest, trusted once the racy window has passed.
        std::vector<CKnownFile> record;
        std::string why;
        ASSERT_TRUE(ReadDigestRecord(ReadFileText(ProgramFilePath(DigestRecordName)), UPDATER_VERSION, &record, &why));
        ASSERT_EQ(1u, record.size()) << c.Name;
        EXPECT_EQ(Md5Hex(c.Expected == EVALUATION_CURRENT ? listed : onDisk, false), record[0].Digest.Md5) << c.Name;
    }
}

TEST_F(DigestRecordCheckTest, DamagedRecordIsReadNoFurtherAndMadeAgain)
{
    WriteFile(Disk("a.dat"), "content");
    WriteFile(ProgramFilePath(DigestRecordName), "KQDIGEST but nothing else a record has");
    const CLogEvents log;
    EXPECT_EQ(EVALUATION_CURRENT, Evaluate(List({{Md5Hex("content", false), In("a.dat")}})));
    EXPECT_EQ(1u, log.CurrentFiles());
    std::vector<CKnownFile> record;
    std::string why;
    EXPECT_TRUE(ReadDigestRecord(ReadFileText(ProgramFilePath(DigestRecordName)), UPDATER_VERSION, &record, &why));
    ASSERT_EQ(1u, record.size());
    EXPECT_EQ(In("a.dat"), record[0].Path);
}

// What a current file leaves beside it goes, also where the folder's listing spells it otherwise.
TEST_F(DigestRecordCheckTest, CurrentFilesLeftoversGoUnderEverySpelling)
{
    WriteFile(Disk("a.dll"), "content");
    std::vector<std::string> leftovers = {"a.dll.tmp.resume", "a.dll.tmp.patch", "a.dll.tmp.patch.resume"};
#ifdef _WIN32
    leftovers.push_back("A.DLL.TMP");
#else
    leftovers.push_back("a.dll.tmp");
#endif
    for (const std::string& name : leftovers)
        WriteFile(Disk(name), "left");
    EXPECT_EQ(EVALUATION_CURRENT, Evaluate(List({{Md5Hex("content", false), In("a.dll")}})));
    for (const std::string& name : leftovers)
        EXPECT_FALSE(PathExists(Disk(name))) << name;
}

// A check stopped by the window's close decides nothing more (a complete .tmp stays for the next start), and its
// record keeps what the last one knew of the files it did not reach.
TEST_F(DigestRecordCheckTest, ClosedWindowStopsTheCheckAndKeepsTheRecord)
{
    WriteFile(Disk("a.dat"), "old");
    WriteFile(Disk("a.dat.tmp"), "new");
    Record("a.dat", Md5Hex("old", false), 60 * Second);
    App.Notify.MarkClosing();
    EXPECT_EQ(-1, Evaluate(List({{Md5Hex("new", false), In("a.dat")}})));
    EXPECT_EQ("old", ReadFileText(Disk("a.dat")));
    EXPECT_EQ("new", ReadFileText(Disk("a.dat.tmp")));
    std::vector<CKnownFile> record;
    std::string why;
    ASSERT_TRUE(ReadDigestRecord(ReadFileText(ProgramFilePath(DigestRecordName)), UPDATER_VERSION, &record, &why));
    ASSERT_EQ(1u, record.size());
    EXPECT_EQ(Md5Hex("old", false), record[0].Digest.Md5);
}

} // namespace
