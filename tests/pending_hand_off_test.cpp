// The updater's side of the self-update hand-off: a start that finds update.kq and update.exe.tmp waiting hands the
// copy over again naming itself, a bounded number of times, and gives up a copy that cannot or must not be
// completed. The program folder is the test program's own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/download_ahead.h"
#include "app/pending_hand_off.h"
#include "download/pending_update_record.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "support/file_digest.h"
#include "support/json_document.h"
#include "support/program_folder_records.h"
#include "support/temp_dir.h"

namespace {

enum class Waiting { Fresh, HandedOver, Stale, NotOurs, Unwritable };

struct CStartCase {
    const char* Name;
    Waiting State;
    int HandOffsBefore;
    bool HandsOver;
    int HandOffsAfter; // -1: the record and the copy are gone
};

// The record as an earlier updater (process 1) wrote it, after the given hand-offs.
void LeaveCopy(int handOffs)
{
    const std::string target = CProgramFolderRecords::File("update.exe");
    WriteFile(target, "running updater");
    WriteFile(target + ".tmp", "new updater");
    CJsonDocument record;
    record.Parse("{}");
    record.SetString("/source", target + ".tmp");
    record.SetString("/target", target);
    record.SetString("/md5", Md5Hex("new updater", false));
    record.SetString("/process_id", "1");
    if (handOffs > 0)
        record.SetString("/hand_offs", std::to_string(handOffs));
    WriteFile(CProgramFolderRecords::File("update.kq"), record.GetString(""));
}

TEST(PendingHandOff, EachStartHandsOverNamingItselfUntilItGivesUp)
{
    const CStartCase cases[] = {
        {"first start after the download", Waiting::Fresh, 0, true, 1},
        {"one hand-off left", Waiting::HandedOver, MostHandOffs - 1, true, MostHandOffs},
        {"hand-offs spent", Waiting::HandedOver, MostHandOffs, false, -1},
        {"update.exe replaced after the record", Waiting::Stale, 0, false, -1},
        {"record the updater cannot read", Waiting::NotOurs, 0, false, -1},
        {"record that cannot be rewritten", Waiting::Unwritable, 0, false, -1},
    };
    for (const CStartCase& test : cases) {
        SCOPED_TRACE(test.Name);
        const CProgramFolderRecords top;
        LeaveCopy(test.HandOffsBefore);
        const std::string record = CProgramFolderRecords::File("update.kq");
        if (test.State == Waiting::Stale)
            std::filesystem::last_write_time(CProgramFolderRecords::File("update.exe"),
                                             std::filesystem::last_write_time(record) + std::chrono::seconds(10));
        if (test.State == Waiting::NotOurs)
            WriteFile(record, "{}");
        if (test.State == Waiting::Unwritable)
            MakeDirectory(record + ".tmp");

        EXPECT_EQ(test.HandsOver, ReadyHandOff());
        EXPECT_EQ(test.HandOffsAfter >= 0, PathExists(record));
        EXPECT_EQ(test.HandOffsAfter >= 0, PathExists(CProgramFolderRecords::File("update.exe.tmp")));
        EXPECT_EQ("running updater", ReadFileText(CProgramFolderRecords::File("update.exe")));
        if (test.HandOffsAfter < 0)
            continue;
        CPendingUpdate rewritten;
        ASSERT_TRUE(ReadPendingUpdateRecord(ReadFileText(record), &rewritten));
        EXPECT_EQ(CurrentProcessId(), rewritten.ProcessId); // the client waits for this start, not the first
        EXPECT_EQ(test.HandOffsAfter, rewritten.HandOffs);
        EXPECT_EQ(Md5Hex("new updater", false), rewritten.Md5);
        EXPECT_TRUE(RecordNamesFolder(rewritten, ExeDirectory()));
    }
}

// A download ahead while a self-update waits for the client would fetch a newer copy than the one the record
// names, which the client's check would then refuse: it ends before the check, the waiting copy untouched.
TEST(PendingHandOff, ADownloadAheadWaitsForTheSelfUpdate)
{
    const CProgramFolderRecords records;
    LeaveCopy(0);
    const std::string log = CProgramFolderRecords::File("update.log");
    const size_t logged = ReadFileText(log).size();
    CUpdaterOptions options;
    options.Ahead = true;
    EXPECT_EQ(0, RunDownloadAhead("http://127.0.0.1:1", "", options));
    const std::string added = ReadFileText(log).substr(logged);
    EXPECT_NE(std::string::npos, added.find("a self-update waits for the client (update.kq): it ends")) << added;
    EXPECT_EQ(std::string::npos, added.find("check:")) << added;
    EXPECT_EQ("new updater", ReadFileText(CProgramFolderRecords::File("update.exe.tmp")));
    EXPECT_TRUE(PathExists(CProgramFolderRecords::File("update.kq")));
}

} // namespace
