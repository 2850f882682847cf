// The self-update hand-off on real files: every outcome of update.kq on the client's side, the wait for the
// updater to end, a client written in C, and the command-line program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "download/pending_update_record.h"
#include "handoff/update_handoff.h"
#include "platform/file_system.h"
#include "platform/module_path.h"
#include "platform/process.h"
#include "support/file_digest.h"
#include "support/json_document.h"
#include "support/temp_dir.h"

extern "C" int HandOffFromC(const char* programFolder);

namespace {

const std::string RunningCopy = "update.exe as it runs";
const std::string NewCopy = "update.exe, the next version";

// A program folder as the updater leaves it: update.exe, its new copy in update.exe.tmp and the record.
class CProgramFolder {
public:
    std::string Target() const { return Dir.File("update.exe"); }
    std::string Source() const { return Target() + ".tmp"; }
    std::string Record() const { return Dir.File("update.kq"); }
    const std::string& Path() const { return Dir.Path(); }

    // update.exe and its verified new copy, with the record the updater itself writes (naming this process).
    void LeaveUpdate(const std::string& md5)
    {
        WriteFile(Target(), RunningCopy);
        WriteFile(Source(), NewCopy);
        ASSERT_TRUE(WritePendingUpdateRecord(Path(), Source(), Target(), md5));
    }
    // update.exe as a folder holding a file: no rename can replace it, on Linux or Windows.
    void LockTarget()
    {
        std::filesystem::remove(Target());
        std::filesystem::create_directory(Target());
        WriteFile(Target() + PathSeparator + "inside", RunningCopy);
    }
    // What lies at update.exe: a file's content, or a folder's file's content after "folder: ".
    std::string TargetState() const
    {
        if (std::filesystem::is_directory(Target()))
            return "folder: " + ReadFileText(Target() + PathSeparator + "inside");
        return ReadFileText(Target());
    }
    const CTempDir& Elsewhere() const { return Other; }

private:
    CTempDir Dir, Other;
};

enum class Damage { None, NoRecord, NotJson, NotAnObject, Without, ProcessIdText, OtherSource, OtherFolder, NoSource,
                    UnreadableSource, UpperCase, WrongDigest, LockedTarget, DoubledSeparator, Stale, FutureTarget };

struct CHandOffCase {
    const char* Name;
    Damage Fault;
    const char* Detail; // the member left out, or the process id's text
    int Result;
    bool RecordAfter;
    bool SourceAfter;
    std::string TargetAfter;
};

// Rewrites the updater's record with one member left out or replaced, keeping the others and their order.
void RewriteRecord(const CProgramFolder& folder, const std::string& without, const std::string& member,
                   const std::string& value)
{
    CJsonDocument written, record;
    ASSERT_TRUE(written.Parse(ReadFileText(folder.Record())));
    record.Parse("{}");
    for (const std::string name : {"source", "target", "md5", "process_id"})
        if (name != without)
            record.SetString("/" + name, name == member ? value : written.GetString("/" + name));
    WriteFile(folder.Record(), record.GetString(""));
}

void Prepare(CProgramFolder& folder, const CHandOffCase& test)
{
    // A missing file hashes as empty content: the record names that digest, so only its absence can refuse it.
    const std::string md5 = test.Fault == Damage::NoSource ? Md5Hex("", false)
                            : Md5Hex(test.Fault == Damage::WrongDigest ? RunningCopy : NewCopy,
                                     test.Fault == Damage::UpperCase);
    folder.LeaveUpdate(md5);
    switch (test.Fault) {
    case Damage::NoRecord: RemoveFile(folder.Record()); break;
    case Damage::NotJson: WriteFile(folder.Record(), "source=" + folder.Source()); break;
    case Damage::NotAnObject: WriteFile(folder.Record(), "[\"update.exe.tmp\"]"); break;
    case Damage::Without: RewriteRecord(folder, test.Detail, "", ""); break;
    case Damage::ProcessIdText: RewriteRecord(folder, "", "process_id", test.Detail); break;
    case Damage::OtherSource:
        WriteFile(folder.Target() + ".new", NewCopy);
        RewriteRecord(folder, "", "source", folder.Target() + ".new");
        break;
    // Another folder's update.exe and its own .tmp: a record that could replace any file the client may write.
    case Damage::OtherFolder:
        WriteFile(folder.Elsewhere().File("update.exe"), RunningCopy);
        WriteFile(folder.Elsewhere().File("update.exe.tmp"), NewCopy);
        RewriteRecord(folder, "", "target", folder.Elsewhere().File("update.exe"));
        RewriteRecord(folder, "", "source", folder.Elsewhere().File("update.exe.tmp"));
        break;
    case Damage::NoSource: RemoveFile(folder.Source()); break;
    // There, but no read succeeds (as while a scanner holds a new program): tried again at the next start.
    case Damage::UnreadableSource:
        RemoveFile(folder.Source());
        MakeDirectory(folder.Source());
        break;
    // update.exe replaced after the record was written (a repair, a reinstall): the record's copy may be older.
    case Damage::Stale:
        std::filesystem::last_write_time(folder.Target(), std::filesystem::last_write_time(folder.Record()) +
                                                              std::chrono::seconds(10));
        break;
    // update.exe dated in the future (a clock set wrong) when the record was written: the record is not stale.
    case Damage::FutureTarget:
        std::filesystem::last_write_time(folder.Target(), std::filesystem::file_time_type::clock::now() +
                                                              std::chrono::hours(24));
        folder.LeaveUpdate(md5);
        break;
    // In a drive root the updater's folder ends with its separator, and the target is formed with a second one;
    // only the source is written in its normalised form.
    case Damage::DoubledSeparator:
        RewriteRecord(folder, "", "target", folder.Path() + PathSeparator + PathSeparator + "update.exe");
        break;
    case Damage::LockedTarget: folder.LockTarget(); break;
    default: break;
    }
}

TEST(UpdateHandOff, EveryRecordEndsAsItShould)
{
    const int Completed = UPDATE_HANDOFF_COMPLETED, Nothing = UPDATE_HANDOFF_NOTHING, Bad = UPDATE_HANDOFF_BAD_RECORD,
              Mismatch = UPDATE_HANDOFF_DIGEST_MISMATCH, Locked = UPDATE_HANDOFF_TARGET_LOCKED;
    const CHandOffCase cases[] = {
        {"no record", Damage::NoRecord, "", Nothing, false, true, RunningCopy},
        {"record not JSON", Damage::NotJson, "", Bad, false, false, RunningCopy},
        {"record not an object", Damage::NotAnObject, "", Bad, false, false, RunningCopy},
        {"source missing from the record", Damage::Without, "source", Bad, false, false, RunningCopy},
        {"target missing from the record", Damage::Without, "target", Bad, false, false, RunningCopy},
        {"md5 missing from the record", Damage::Without, "md5", Bad, false, false, RunningCopy},
        {"process_id missing from the record", Damage::Without, "process_id", Bad, false, false, RunningCopy},
        {"process_id not a number", Damage::ProcessIdText, "12ab", Bad, false, false, RunningCopy},
        {"process_id negative", Damage::ProcessIdText, "-12", Bad, false, false, RunningCopy},
        {"process_id beyond 32 bits", Damage::ProcessIdText, "4294967296", Bad, false, false, RunningCopy},
        {"source not the target's .tmp", Damage::OtherSource, "", Bad, false, false, RunningCopy},
        {"another folder's update.exe", Damage::OtherFolder, "", Bad, false, false, RunningCopy},
        {"update.exe replaced after the record", Damage::Stale, "", UPDATE_HANDOFF_STALE_RECORD, false, false, RunningCopy},
        {"update.exe dated in the future", Damage::FutureTarget, "", Completed, false, false, NewCopy},
        {"source unreadable", Damage::UnreadableSource, "", Locked, true, true, RunningCopy},
        {"source missing", Damage::NoSource, "", Mismatch, false, false, RunningCopy},
        {"digest mismatch", Damage::WrongDigest, "", Mismatch, false, false, RunningCopy},
        {"uppercase digest", Damage::UpperCase, "", Completed, false, false, NewCopy},
        {"target locked", Damage::LockedTarget, "", Locked, true, true, "folder: " + RunningCopy},
        {"completed", Damage::None, "", Completed, false, false, NewCopy},
        {"target spelt with a doubled separator", Damage::DoubledSeparator, "", Completed, false, false, NewCopy},
    };
    for (const CHandOffCase& test : cases) {
        SCOPED_TRACE(test.Name);
        CProgramFolder folder;
        Prepare(folder, test);
        EXPECT_EQ(test.Result, CompleteUpdateHandOff(folder.Path().c_str(), 0));
        EXPECT_EQ(test.RecordAfter, PathExists(folder.Record()));
        EXPECT_EQ(test.SourceAfter, PathExists(folder.Source()));
        EXPECT_EQ(test.TargetAfter, folder.TargetState());
        if (test.Fault == Damage::OtherFolder) {
            EXPECT_EQ(RunningCopy, ReadFileText(folder.Elsewhere().File("update.exe")));
            EXPECT_EQ(NewCopy, ReadFileText(folder.Elsewhere().File("update.exe.tmp")));
        }
    }
}

// The record names this very process, which outlives every wait: the hand-off goes on when the time is up.
TEST(UpdateHandOff, AnUpdaterStillRunningIsWaitedForThenPassedOver)
{
    CProgramFolder folder;
    folder.LeaveUpdate(Md5Hex(NewCopy, false));
    EXPECT_EQ(UPDATE_HANDOFF_COMPLETED, CompleteUpdateHandOff(folder.Path().c_str(), 50));
    EXPECT_EQ(NewCopy, folder.TargetState());
    EXPECT_FALSE(PathExists(folder.Record()));
}

// The client may name its folder by another spelling than the updater's (a link, a short name, a substituted
// drive): the record's files are the folder's own all the same.
TEST(UpdateHandOff, AnotherSpellingOfTheFolderCompletesIt)
{
    CProgramFolder folder;
    folder.LeaveUpdate(Md5Hex(NewCopy, false));
    const CTempDir links;
    std::error_code failed;
    std::filesystem::create_directory_symlink(folder.Path(), links.File("alias"), failed);
    if (failed)
        GTEST_SKIP() << "no folder link can be made here: " << failed.message();
    EXPECT_EQ(UPDATE_HANDOFF_COMPLETED, CompleteUpdateHandOff(links.File("alias").c_str(), 0));
    EXPECT_EQ(NewCopy, folder.TargetState());
}

TEST(UpdateHandOff, WaitsOnlyForAProcessThatExists)
{
    EXPECT_FALSE(WaitForProcessExit(CurrentProcessId(), 0));
    EXPECT_TRUE(WaitForProcessExit(0, 0));          // no process has the id 0
    EXPECT_TRUE(WaitForProcessExit(0x7FFFFFF0u, 0)); // beyond every system's process ids
    EXPECT_TRUE(WaitForProcessExit(0xFFFFFFF0u, 0)); // a process group's number to kill() on Linux
}

// The client starts the download ahead through the component: the folder's update.exe (here the client
// stand-in, which records how it was started) runs in the folder with this process as the client to end with;
// while a self-update waits for the client, the update.exe there may be an older one, and is not started.
TEST(UpdateHandOff, StartsTheDownloadAheadForThisClient)
{
    const CTempDir folder;
    std::filesystem::copy_file(std::filesystem::u8path(ExeDirectory()) / KQ_STUB_NAME, folder.File("update.exe"));
    EXPECT_EQ(UPDATE_PREFETCH_NOT_STARTED, StartUpdatePrefetch("", 0));
    EXPECT_EQ(UPDATE_PREFETCH_NOT_STARTED, StartUpdatePrefetch(folder.File("missing").c_str(), 0));
    WriteFile(folder.File("update.kq"), "a self-update waits");
    EXPECT_EQ(UPDATE_PREFETCH_HANDOFF_PENDING, StartUpdatePrefetch(folder.Path().c_str(), 0));
    EXPECT_FALSE(PathExists(folder.File("kq_started.txt")));
    RemoveFile(folder.File("update.kq"));
    ASSERT_EQ(UPDATE_PREFETCH_STARTED, StartUpdatePrefetch(folder.Path().c_str(), 2000000));
    std::string started;
    for (int i = 0; i < 200 && started.find('\n') == std::string::npos; ++i) {
        PauseMilliseconds(50);
        started = ReadFileText(folder.File("kq_started.txt"));
    }
    const std::string expected = "--prefetch --client-pid " + std::to_string(CurrentProcessId()) + " --max-rate 2000000\n";
    ASSERT_GE(started.size(), expected.size());
    EXPECT_EQ(expected, started.substr(started.size() - expected.size()));
}

// The client's repair button: the folder's update.exe starts with --repair in the folder, unless a self-update
// waits for the client first.
TEST(UpdateHandOff, StartsARepair)
{
    const CTempDir folder;
    std::filesystem::copy_file(std::filesystem::u8path(ExeDirectory()) / KQ_STUB_NAME, folder.File("update.exe"));
    EXPECT_EQ(UPDATE_REPAIR_NOT_STARTED, StartUpdateRepair(nullptr));
    EXPECT_EQ(UPDATE_REPAIR_NOT_STARTED, StartUpdateRepair(folder.File("missing").c_str()));
    WriteFile(folder.File("update.kq"), "a self-update waits");
    EXPECT_EQ(UPDATE_REPAIR_HANDOFF_PENDING, StartUpdateRepair(folder.Path().c_str()));
    RemoveFile(folder.File("update.kq"));
    ASSERT_EQ(UPDATE_REPAIR_STARTED, StartUpdateRepair(folder.Path().c_str()));
    std::string started;
    for (int i = 0; i < 200 && started.find('\n') == std::string::npos; ++i) {
        PauseMilliseconds(50);
        started = ReadFileText(folder.File("kq_started.txt"));
    }
    const std::string expected = "--repair\n";
    ASSERT_GE(started.size(), expected.size());
    EXPECT_EQ(expected, started.substr(started.size() - expected.size()));
}

TEST(UpdateHandOff, AClientInCCompletesIt)
{
    CProgramFolder folder;
    folder.LeaveUpdate(Md5Hex(NewCopy, false));
    EXPECT_EQ(UPDATE_HANDOFF_COMPLETED, HandOffFromC(folder.Path().c_str()));
    EXPECT_EQ(NewCopy, folder.TargetState());
    EXPECT_EQ(UPDATE_HANDOFF_NOTHING, HandOffFromC(""));
}

// The built program, run through the system's shell: std::system's status is the exit code under Windows and a
// wait status on Linux, equal only for 0, so the files show what a failing run did.
TEST(UpdateHandOff, TheCommandLineProgramCompletesIt)
{
    const std::string program =
        (std::filesystem::path(ExeDirectory()).parent_path() / "handoff" / HANDOFF_PROGRAM_NAME).string();
    CProgramFolder folder;
    folder.LeaveUpdate(Md5Hex(NewCopy, false));
    const auto run = [&](const std::string& arguments) {
        std::string command = "\"" + program + "\" " + arguments;
        // cmd.exe /c drops the first and the last quote of a line that holds more than two.
        if (PathSeparator == '\\')
            command = "\"" + command + "\"";
        return std::system(command.c_str());
    };
    EXPECT_NE(0, run("\"" + folder.Path() + "\" --wait soon"));
    EXPECT_EQ(RunningCopy, folder.TargetState());
    EXPECT_TRUE(PathExists(folder.Record()));
    EXPECT_EQ(0, run("\"" + folder.Path() + "\" --wait 0"));
    EXPECT_EQ(NewCopy, folder.TargetState());
    EXPECT_FALSE(PathExists(folder.Record()));
    EXPECT_FALSE(PathExists(folder.Source()));
}

} // namespace
