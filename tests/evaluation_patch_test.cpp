// What the evaluation makes of a record's patches and of the files the list says left the release.
#include <gtest/gtest.h>

#include "check/manifest_evaluation.h"
#include "download/delta_fetch.h"
#include "download/resume_record.h"
#include "support/evaluation_fixture.h"

namespace {

const std::string Earlier = "version one of the data";
const std::string Next = "version two of the data";

class EvaluationPatchTest : public ManifestEvaluationTest {
protected:
    // One record for d.dat (Next), with a patch from Earlier and one from another version.
    std::string PatchedList(const std::string& removed = "") const
    {
        return R"({"File":[{"MD5":")" + Md5Hex(Next, false) + R"(","Url":"http://x/d","Name":"d.dat","Path":")" +
               In("d.dat") + R"(","Size":23,"Patches":[{"From":")" + Md5Hex("version zero", false) +
               R"(","Url":"http://x/p0","MD5":"aa","Size":5},{"From":")" + Md5Hex(Earlier, true) +
               R"(","Url":"http://x/p1","MD5":"bb","Size":7},{"From":"cc","Url":"","MD5":"dd","Size":1}]}])" +
               (removed.empty() ? "" : R"(,"Removed":)" + removed) + "}";
    }
    const std::vector<UpdateFilePatch>& Chosen() const { return App.DownloadList.at(0).Patches; }
};

// The patch from the version on disk is chosen; with any other version, or none, the whole file is fetched.
TEST_F(EvaluationPatchTest, ChoosesThePatchFromTheVersionOnDisk)
{
    const struct {
        const char* Local; // nullptr: no file
        const char* ChosenUrl; // "": the whole file
    } cases[] = {{"version one of the data", "http://x/p1"},
                 {"version one of the data, changed by the player", ""},
                 {nullptr, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Local ? c.Local : "no file");
        RemoveFile(Disk("d.dat"));
        if (c.Local)
            WriteFile(Disk("d.dat"), c.Local);
        ASSERT_EQ(1, Evaluate(PatchedList()));
        ASSERT_EQ(std::string(c.ChosenUrl).empty() ? 0u : 1u, Chosen().size());
        if (!Chosen().empty()) {
            EXPECT_EQ("http://x/p1", Chosen()[0].Url);
            EXPECT_EQ("bb", Chosen()[0].MD5);
            EXPECT_EQ(7, Chosen()[0].Size);
        }
    }
}

// A whole download an earlier start left part-way goes on; a patch download goes on only when it is still the
// chosen patch's, and any other is removed.
TEST_F(EvaluationPatchTest, DownloadsUnderWayAreKeptOnlyForWhatIsFetched)
{
    WriteFile(Disk("d.dat"), Earlier);
    const std::string temp = Disk("d.dat.tmp");
    WriteFile(temp, "version two");
    ASSERT_TRUE(WriteResumeRecord(temp, {"http://x/d", Md5Hex(Next, false), "\"v\"", 23}));
    ASSERT_EQ(1, Evaluate(PatchedList()));
    EXPECT_TRUE(Chosen().empty()) << "the whole file's bytes on disk are worth more";
    EXPECT_TRUE(PathExists(temp));

    RemoveFile(temp);
    RemoveResumeRecord(temp);
    const CLogEvents log;
    WriteFile(PatchDownloadPath(temp), "patc");
    ASSERT_TRUE(WriteResumeRecord(PatchDownloadPath(temp), {"http://x/p1", "bb", "\"v\"", 7}));
    ASSERT_EQ(1, Evaluate(PatchedList()));
    ASSERT_EQ(1u, Chosen().size());
    EXPECT_TRUE(PathExists(PatchDownloadPath(temp)));
    EXPECT_EQ(FileEvent(In("d.dat"), "outdated, patched from its version " + Md5Hex(Earlier, true) +
                                         " (4 bytes of the patch kept): queued for download"),
              log.FileEvents().back());

    ASSERT_TRUE(WriteResumeRecord(PatchDownloadPath(temp), {"http://x/p0", "aa", "\"v\"", 5}));
    ASSERT_EQ(1, Evaluate(PatchedList()));
    EXPECT_FALSE(PathExists(PatchDownloadPath(temp))) << "another patch's bytes";
    EXPECT_FALSE(PathExists(ResumeRecordPath(PatchDownloadPath(temp))));
}

// A complete .tmp that a power loss kept beside the patch it was rebuilt from moves into place, and the patch goes
// with it rather than lying there until a later start finds the file current.
TEST_F(EvaluationPatchTest, CompleteTempTakesItsPatchDownloadAlong)
{
    WriteFile(Disk("d.dat"), Earlier);
    const std::string temp = Disk("d.dat.tmp");
    WriteFile(temp, Next);
    WriteFile(PatchDownloadPath(temp), "patch bytes");
    ASSERT_TRUE(WriteResumeRecord(PatchDownloadPath(temp), {"http://x/p1", "bb", "\"v\"", 11}));
    EXPECT_EQ(EVALUATION_PLACED, Evaluate(PatchedList()));
    EXPECT_EQ(Next, ReadFileText(Disk("d.dat")));
    EXPECT_FALSE(PathExists(PatchDownloadPath(temp)));
    EXPECT_FALSE(PathExists(ResumeRecordPath(PatchDownloadPath(temp))));
}

// With nothing to download the files that left the release go at once; a record naming a file the list still
// has is passed over whatever its digests say.
TEST_F(EvaluationPatchTest, LeftFilesGoWhenNothingIsDownloaded)
{
    WriteFile(Disk("d.dat"), Next);
    WriteFile(Disk("gone.dll"), "old");
    WriteFile(Disk("changed.dll"), "the player's");
    const std::string removed = R"([{"Path":")" + In("gone.dll") + R"(","MD5":[")" + Md5Hex("old", false) +
                                R"("]},{"Path":")" + In("changed.dll") + R"(","MD5":[")" + Md5Hex("old", false) +
                                R"("]},{"Path":")" + In("D.DAT") + R"(","MD5":[")" + Md5Hex(Next, false) + R"("]}])";
    EXPECT_EQ(0, Evaluate(PatchedList(removed)));
    EXPECT_FALSE(PathExists(Disk("gone.dll")));
    EXPECT_TRUE(PathExists(Disk("changed.dll")));
    EXPECT_EQ(Next, ReadFileText(Disk("d.dat")));
}

// A short (8.3) name in the list may be any file, the one to remove among them: nothing is removed then.
TEST_F(EvaluationPatchTest, ShortNameInTheListKeepsEveryLeftFile)
{
    WriteFile(Disk("gone.dll"), "old");
    const std::string removed = R"([{"Path":")" + In("gone.dll") + R"(","MD5":[")" + Md5Hex("old", false) + R"("]}])";
    std::string list = PatchedList(removed);
    list.replace(list.find("d.dat\",\"Size"), 5, "GONE~1.DLL");
    EXPECT_EQ(1, Evaluate(list));
    EXPECT_TRUE(App.RemovedFiles.empty());
}

// With downloads to do, they wait for the run.
TEST_F(EvaluationPatchTest, LeftFilesWaitForTheRun)
{
    WriteFile(Disk("gone.dll"), "old");
    const std::string removed = R"([{"Path":")" + In("gone.dll") + R"(","MD5":[")" + Md5Hex("old", false) + R"("]}])";
    EXPECT_EQ(1, Evaluate(PatchedList(removed)));
    EXPECT_TRUE(PathExists(Disk("gone.dll")));
    ASSERT_EQ(1u, App.RemovedFiles.size());
    EXPECT_EQ(In("gone.dll"), App.RemovedFiles[0].Path);
}

// Evaluated for a download ahead, nothing is installed or removed: a complete .tmp (the updater's own copy too)
// waits for the next start, which then places it; a file that left the release stays; the queue is made as
// for an update.
TEST_F(EvaluationPatchTest, AheadTouchesNoTargetAndTheNextStartPlaces)
{
    WriteFile(Disk("d.dat"), Earlier);
    WriteFile(Disk("d.dat.tmp"), Next);
    WriteFile(Disk("gone.dll"), "old");
    WriteFile(Disk("stale.dll"), "old");
    WriteFile(Disk("stale.dll.tmp"), "an earlier release's");
    const std::string removed = R"([{"Path":")" + In("gone.dll") + R"(","MD5":[")" + Md5Hex("old", false) + R"("]}])";
    std::string list = PatchedList(removed);
    list.insert(list.find("]}]") + 2, R"(,{"MD5":")" + Md5Hex(Next, false) + R"(","Url":"http://x/s","Name":"s","Path":")" +
                                          In("stale.dll") + R"("})");
    EXPECT_EQ(EVALUATION_WORK, EvaluateFileList(App.Notify, list, false, EEvaluation::Ahead));
    EXPECT_EQ(Earlier, ReadFileText(Disk("d.dat")));
    EXPECT_EQ(Next, ReadFileText(Disk("d.dat.tmp")));
    EXPECT_EQ("old", ReadFileText(Disk("gone.dll")));
    EXPECT_FALSE(PathExists(Disk("stale.dll.tmp"))) << "another release's .tmp is stale";
    ASSERT_EQ(1u, App.DownloadList.size());
    EXPECT_EQ(In("stale.dll"), App.DownloadList[0].Path);
    EXPECT_EQ(0, App.Tally.ReadyFiles);

    WriteFile(Disk("stale.dll.tmp"), Next); // the download ahead finished
    EXPECT_EQ(EVALUATION_CURRENT, EvaluateFileList(App.Notify, list, false, EEvaluation::Ahead));
    EXPECT_EQ("old", ReadFileText(Disk("stale.dll")));

    EXPECT_EQ(EVALUATION_PLACED, Evaluate(list)) << "the next start";
    EXPECT_EQ(2, App.Tally.ReadyFiles);
    EXPECT_EQ(Next, ReadFileText(Disk("d.dat")));
    EXPECT_EQ(Next, ReadFileText(Disk("stale.dll")));
    EXPECT_FALSE(PathExists(Disk("gone.dll")));
}

} // namespace
