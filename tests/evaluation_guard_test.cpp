// What the evaluation refuses to do on trust: overwrite the updater's own files, move its own new copy without a
// hand-off record, take a file it cannot read for one it can, or move a .tmp other than the one it hashed.
#include <gtest/gtest.h>

#include "check/digests_ahead.h"
#include "download/pending_update_record.h"
#include "support/evaluation_fixture.h"
#include "support/program_folder_records.h"

namespace {

const std::string Content = "new content";
const std::string ContentMd5 = Md5Hex(Content, false);

TEST_F(ManifestEvaluationTest, ListsMayNotNameTheUpdatersOwnFiles)
{
    const CProgramFolderRecords top;
    const std::vector<std::string> own = {"update.kq", "UPDATE.RELEASE", "update.log", "update.log.1", "update.kq.tmp",
                                          "update.exe.tmp", "update.log. ", "./update.kq", ".\\update.release",
                                          In("a.dll.tmp.resume"), In("B.DLL.TMP.RESUME"), In("a.pak.tmp.patch"),
                                          In("a.pak.Tmp.Patch.resume")};
    std::vector<CFileRecord> records;
    for (const std::string& path : own)
        records.push_back({ContentMd5, path});
    const CLogEvents log;
    EXPECT_EQ(-1, Evaluate(List(records)));
    EXPECT_TRUE(Queued().empty());
    const std::vector<std::string> events = log.FileEvents();
    ASSERT_EQ(own.size(), events.size());
    EXPECT_EQ(FileEvent("update.kq", "refused: the updater keeps its own record of this name beside itself"), events[0]);
    // The name is the updater's only in the top folder.
    EXPECT_EQ(1, Evaluate(List({{ContentMd5, In("update.kq")}})));
    EXPECT_EQ(std::vector<std::string>{In("update.kq")}, Queued());
}

// One record the updater refuses makes the whole list refused before anything is touched: acting on the rest would
// end the run as current or updated while that file stays as it is.
TEST_F(ManifestEvaluationTest, AListWithARefusedRecordIsRefusedWhole)
{
    const struct {
        CFileRecord Refused;
        std::string Event;
    } cases[] = {
        {{"", In("nothing.dll")}, "refused: the list gives no digest"},
        {{ContentMd5, "../evil.dll"}, "refused: the path leaves the program folder"},
        {{ContentMd5, "update.release"}, "refused: the updater keeps its own record of this name beside itself"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Event);
        WriteFile(Disk("good.dll"), "old");
        WriteFile(Disk("good.dll.tmp"), Content); // complete: it would move into place
        const CLogEvents log;
        Recorder.Messages.clear();
        EXPECT_EQ(-1, Evaluate(List({{ContentMd5, In("good.dll")}, c.Refused, {ContentMd5, In("missing.dll")}})));
        EXPECT_TRUE(Queued().empty());
        EXPECT_EQ("old", ReadFileText(Disk("good.dll")));
        EXPECT_EQ(Content, ReadFileText(Disk("good.dll.tmp")));
        const std::vector<std::string> events = log.FileEvents();
        ASSERT_EQ(1u, events.size());
        EXPECT_NE(std::string::npos, events[0].find(c.Event));
        EXPECT_EQ((std::vector<std::string>{"text:开始处理更新信息...", "text:解析更新数据失败!"}), Recorder.Summary());
    }
}

// A complete copy of the updater cannot be moved onto the running program: it is left for the client with a
// record, whatever became of the record an earlier start wrote for it.
TEST_F(ManifestEvaluationTest, UpdatersCompleteCopyAlwaysGetsItsRecord)
{
    const CProgramFolderRecords top;
    WriteFile(top.File("update.exe"), "running updater");
    WriteFile(top.File("update.exe.tmp"), Content);
    EXPECT_EQ(1, Evaluate(List({{ContentMd5, "./update.exe"}}))); // any spelling of the top folder's update.exe
    EXPECT_EQ("running updater", ReadFileText(top.File("update.exe")));
    EXPECT_EQ(Content, ReadFileText(top.File("update.exe.tmp")));
    CPendingUpdate record;
    ASSERT_TRUE(ReadPendingUpdateRecord(ReadFileText(top.File("update.kq")), &record));
    EXPECT_EQ(ContentMd5, record.Md5);
    EXPECT_TRUE(RecordNamesFolder(record, ExeDirectory()));
    EXPECT_EQ(std::vector<std::string>{top.File("update.exe")}, App.DeferredFilePaths);
    EXPECT_EQ(0, App.Tally.ReadyFiles) << "the client installs it: the window must not count it as installed";
}

// Without a record the copy would wait for ever: it goes, and is downloaded again by a later start.
TEST_F(ManifestEvaluationTest, UpdatersCopyWithoutARecordGoes)
{
    const CProgramFolderRecords top;
    WriteFile(top.File("update.exe"), "running updater");
    WriteFile(top.File("update.exe.tmp"), Content);
    MakeDirectory(top.File("update.kq.tmp")); // the record cannot be written
    EXPECT_EQ(0, Evaluate(List({{ContentMd5, "update.exe"}})));
    EXPECT_FALSE(PathExists(top.File("update.exe.tmp")));
    EXPECT_FALSE(PathExists(top.File("update.kq")));
    EXPECT_EQ("running updater", ReadFileText(top.File("update.exe")));
}

// A file that cannot be read has no digest: not even a listed empty file's.
TEST_F(ManifestEvaluationTest, UnreadableFileIsNeverCurrent)
{
    MakeDirectory(Disk("empty.dat")); // opens on Linux, but no read succeeds
    const CLogEvents log;
    EXPECT_EQ(1, Evaluate(List({{Md5Hex("", false), In("empty.dat")}})));
    EXPECT_EQ(std::vector<std::string>{In("empty.dat")}, Queued());
    EXPECT_EQ(std::vector<std::string>{FileEvent(In("empty.dat"), "unreadable: queued for download")}, log.FileEvents());
}

// A .tmp written after its digest was taken is not the file the digest speaks for.
TEST(DigestsAhead, TemporaryWrittenSinceItWasHashedIsNoLongerTheHashedOne)
{
    CTempDir dir;
    WriteFile(dir.File("a.dll.tmp"), Content);
    CKnownDigests none(EDigestTrust::HashEvery);
    const CRecordDigests digests =
        ReadRecordDigests({"a.dll", dir.File("a.dll"), dir.File("a.dll.tmp")}, {ContentMd5, "", -1}, none);
    EXPECT_EQ(ContentMd5, digests.Temp.Md5);
    EXPECT_TRUE(TempStillAsHashed(digests, dir.File("a.dll.tmp")));
    WriteFile(dir.File("other"), "new contenT");
    ASSERT_TRUE(MoveReplacing(dir.File("other"), dir.File("a.dll.tmp"))); // same length, another file
    EXPECT_FALSE(TempStillAsHashed(digests, dir.File("a.dll.tmp")));
    RemoveFile(dir.File("a.dll.tmp"));
    EXPECT_FALSE(TempStillAsHashed(digests, dir.File("a.dll.tmp")));
}

} // namespace
