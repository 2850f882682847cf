// The power-loss file system through a real mount: what a cut keeps and loses, whom it kills, what it records.
#include "crashlab/power_loss_fs.h"
#include "platform/posix/descriptor.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>


namespace {

using namespace std::string_literals;

// Drives the file system through real system calls on a real mount and checks what a cut leaves
// behind. A typical test puts files down, calls MakeAllDurable to set the baseline, arms a cut,
// runs its steps in a forked child, checks that SIGKILL ended the child, then calls PowerOn and
// reads the files back through mmap. The order matters: arming starts the count of operations, and
// after a power loss reads fail with EIO until PowerOn. Cuts are named by inner paths such as
// "/end", while the system calls take paths under the mount point.
class CMapping {
public:
    CMapping(int descriptor, size_t size)
        : Base(mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0)), Size(size)
    {
    }
    ~CMapping()
    {
        // mmap reports failure as MAP_FAILED, which is not null, so both this test and Bytes
        // compare with that value.
        if (Base != MAP_FAILED)
            munmap(Base, Size);
    }
    // A copy would unmap the same pages a second time.
    CMapping(const CMapping&) = delete;
    CMapping& operator=(const CMapping&) = delete;
    const char* Bytes() const { return Base == MAP_FAILED ? nullptr : static_cast<const char*>(Base); }

private:
    void* Base;
    size_t Size;
};

// Reads through mmap, as the updater reads what it checks; no value when the file cannot be opened.
std::optional<std::string> ReadMapped(const std::string& path)
{
    CDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (file.Get() < 0 || fstat(file.Get(), &info) != 0)
        return std::nullopt;
    // mmap refuses a length of zero with EINVAL, so an empty file is answered here and stays
    // distinct from a missing one.
    if (info.st_size == 0)
        return ""s;
    CMapping mapping(file.Get(), static_cast<size_t>(info.st_size));
    if (!mapping.Bytes())
        return std::nullopt;
    // The length is given because the contents may hold NUL bytes; the string is built before the
    // mapping's destructor unmaps the pages.
    return std::string(mapping.Bytes(), static_cast<size_t>(info.st_size));
}

// Makes a single write call and counts a short write as a failure, so a successful call put down
// the whole string.
bool WriteAll(int descriptor, const std::string& bytes)
{
    return write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// Replaces the contents through O_TRUNC. With sync the file's bytes become durable but not its
// name: that takes a SyncFolder on the parent.
bool PutFile(const std::string& path, const std::string& bytes, bool sync)
{
    CDescriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    return file.Get() >= 0 && WriteAll(file.Get(), bytes) && (!sync || fsync(file.Get()) == 0);
}

bool SyncFolder(const std::string& path)
{
    // A folder cannot be opened for writing; a read-only descriptor is enough for fsync.
    CDescriptor folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.Get() >= 0 && fsync(folder.Get()) == 0;
}

// Runs the steps in a child process, the one a cut kills; returns its wait status (exit 1: a step failed).
int RunChild(const std::function<bool()>& steps)
{
    // fork copies the calling thread alone, so the thread that serves the mount stays in the
    // parent and goes on answering the child.
    const pid_t child = fork();
    // _exit runs no destructors, so the child does not destroy its copy of the fixture, whose file
    // system would unmount, and does not run on into the rest of the test.
    if (child == 0)
        _exit(steps() ? 0 : 1);
    int status = -1;
    waitpid(child, &status, 0);
    return status;
}

bool KilledBySigkill(int status)
{
    // WTERMSIG has a meaning only when WIFSIGNALED holds, hence the order.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Looks the path up in the kernel's mount table without touching the mount itself, so it also
// answers for a mount whose server is dead.
bool Mounted(const std::string& path)
{
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, rest;
    // The two extractions take the device and the mount point; getline drops the rest of the line,
    // so the next round starts at the next device.
    while (mounts >> device >> point && std::getline(mounts, rest))
        if (point == path)
            return true;
    return false;
}

class PowerLossFsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on an
        // unmounted folder.
        ASSERT_TRUE(Fs.Mount(Dir.File("mount"), &error)) << error;
    }

    std::string At(const std::string& name) const { return Fs.MountPoint() + "/" + name; }

    // Declared before Fs, so it is destroyed after it: the mount is gone by the time the folder's
    // destructor runs.
    CTempDir Dir;
    CPowerLossFs Fs;
};

// What each file must read as after PowerOn, by loss mode.
struct CLossCase {
    ELossMode Mode;
    std::string Grown;       // "0123456789" written over at 2 and at 12, never synced
    std::string Overwritten; // "abcdef" written over at 0, never synced: same length, and in OldBytes same mtime
    std::string Fresh;       // "xyz" in a new file whose folder was synced, the file itself never
};

void PrintTo(const CLossCase& loss, std::ostream* out)
{
    *out << (loss.Mode == ELossMode::Zeros ? "Zeros" : "OldBytes");
}

class UnsyncedDataTest : public PowerLossFsTest, public ::testing::WithParamInterface<CLossCase> {
protected:
    // Sets the state a cut falls back to. The files are not fsynced one by one; MakeAllDurable
    // covers their bytes and their names together.
    void PutDurableFiles()
    {
        ASSERT_TRUE(PutFile(At("grown"), "0123456789", false) && PutFile(At("overwritten"), "abcdef", false));
        ASSERT_TRUE(PutFile(At("synced"), "aaaa", false));
        Fs.MakeAllDurable();
    }
    // Unsynced writes over durable files, a synced rewrite and a new file whose folder alone is synced.
    bool ChangeFiles()
    {
        // Opened without O_TRUNC, so the old bytes stay around the ones written over.
        CDescriptor grown(open(At("grown").c_str(), O_WRONLY | O_CLOEXEC));
        CDescriptor overwritten(open(At("overwritten").c_str(), O_WRONLY | O_CLOEXEC));
        // The write at 12 starts past the end at 10, so bytes 10 and 11 become a hole and the file
        // grows to 16 bytes. The folder is synced last, because a sync takes the entries as they
        // are at that moment and "fresh" must be among them.
        return pwrite(grown.Get(), "XYZ", 3, 2) == 3 && pwrite(grown.Get(), "tail", 4, 12) == 4 &&
               pwrite(overwritten.Get(), "Z", 1, 0) == 1 && PutFile(At("synced"), "bbbbbb", true) &&
               PutFile(At("fresh"), "xyz", false) && SyncFolder(Fs.MountPoint());
    }
    // Power off until PowerOn, then what the case says is left.
    void ExpectLeftAfterTheCut()
    {
        struct stat info {};
        // errno is copied at once, before the macros below can make calls that change it.
        const int result = stat(At("grown").c_str(), &info), error = errno;
        EXPECT_EQ(result, -1);
        EXPECT_EQ(error, EIO) << "the power stays off until PowerOn";
        Fs.PowerOn();
        EXPECT_EQ(ReadMapped(At("grown")), GetParam().Grown);
        // A stale cached page would show "Zbcdef" here. The length is unchanged, and in OldBytes
        // the mtime too, so neither would give the change away.
        EXPECT_EQ(ReadMapped(At("overwritten")), GetParam().Overwritten);
        EXPECT_EQ(ReadMapped(At("synced")), "bbbbbb");
        EXPECT_EQ(ReadMapped(At("fresh")), GetParam().Fresh);
    }
};

TEST_P(UnsyncedDataTest, IsLostAtTheCutWhileSyncedDataSurvives)
{
    PutDurableFiles();
    CDescriptor openBefore(open(At("grown").c_str(), O_RDONLY | O_CLOEXEC));
    // The kernel now holds these pages; the child's writes go through them.
    ASSERT_EQ(ReadMapped(At("grown")), "0123456789");
    ASSERT_EQ(ReadMapped(At("overwritten")), "abcdef");
    // Armed after the setup, so its operations are not counted. The cut sits on a mkdir that
    // touches none of the files checked, and comes after the child's other steps.
    Fs.ArmCut({EFsOp::Mkdir, "/end", 1}, GetParam().Mode);

    // The mkdir does not return to the child when the cut works. If no cut came, the child would
    // exit with 0, or with 1 after a failed step, and the check below would fail.
    const int status = RunChild([&] { return ChangeFiles() && mkdir(At("end").c_str(), 0755) == 0; });

    EXPECT_TRUE(KilledBySigkill(status)) << status;
    EXPECT_TRUE(Fs.CutHappened());
    ExpectLeftAfterTheCut();
    struct stat info {};
    // Checked after PowerOn, since with the power off a stat fails for an existing name as well.
    EXPECT_NE(stat(At("end").c_str(), &info), 0) << "the operation cut is not performed";
    EXPECT_EQ(fsync(openBefore.Get()), -1) << "a file opened before the cut is gone with the power";
}

// After the programs ended, as a test asks whether what they reported done was durable; no one is killed.
TEST_P(UnsyncedDataTest, IsLostAtACutAfterTheProgramsEnded)
{
    PutDurableFiles();
    ASSERT_EQ(RunChild([&] { return ChangeFiles(); }), 0);
    // The s suffix keeps the two NUL bytes of the hole; a plain C string would end at the first.
    ASSERT_EQ(ReadMapped(At("grown")), "01XYZ56789\0\0tail"s) << "served whole while the power is on";
    Fs.CutNow(GetParam().Mode);
    ExpectLeftAfterTheCut();
    EXPECT_EQ(ReadMapped(At("grown")), GetParam().Grown) << "once, not again at PowerOn";
}

// In Zeros, "grown" loses bytes 2 to 4 (XYZ) and bytes 10 to 15 (the hole and "tail") but keeps
// its 16 bytes, "overwritten" loses byte 0, and "fresh" is three zeros, as no byte of it was ever
// synced. The first literal is split because "\0" directly before "56" would be read as the single
// octal escape \056.
INSTANTIATE_TEST_SUITE_P(Losses, UnsyncedDataTest,
                         ::testing::Values(CLossCase{ELossMode::OldBytes, "0123456789", "abcdef", ""},
                                           CLossCase{ELossMode::Zeros, "01\0\0\0" "56789\0\0\0\0\0\0"s,
                                                     "\0bcdef"s, "\0\0\0"s}));

struct CEntryCase {
    // Also becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* Name;
    // Runs in the child; false means a step failed, which ends the child with exit code 1 instead
    // of SIGKILL.
    std::function<bool(const std::string& root)> Steps;
    std::map<std::string, std::optional<std::string>> After; // no value: the file is absent
};

// Before each case "target" holds "older" and "victim" holds "v", all durable; the cut comes at mkdir "/end".
const CEntryCase EntryCases[] = {
    {"CreatedFileFolderNotSynced", [](const std::string& root) { return PutFile(root + "/new", "n", true); },
     {{"new", std::nullopt}}},
    {"CreatedFileFolderSynced",
     [](const std::string& root) { return PutFile(root + "/new", "n", true) && SyncFolder(root); }, {{"new", "n"}}},
    {"RenameFolderNotSynced",
     [](const std::string& root) {
         // The new bytes are synced but the folder is not, so the folder's durable entries still
         // lead "target" to the old file, and "tmp" was never among them.
         return PutFile(root + "/tmp", "new", true) && rename((root + "/tmp").c_str(), (root + "/target").c_str()) == 0;
     },
     {{"target", "older"}, {"tmp", std::nullopt}}},
    {"RenameFolderSynced",
     [](const std::string& root) {
         // One sync after the rename makes both of its halves durable: the new "target" and the
         // absence of "tmp".
         return PutFile(root + "/tmp", "new", true) &&
                rename((root + "/tmp").c_str(), (root + "/target").c_str()) == 0 && SyncFolder(root);
     },
     {{"target", "new"}, {"tmp", std::nullopt}}},
    {"UnlinkFolderNotSynced", [](const std::string& root) { return unlink((root + "/victim").c_str()) == 0; },
     {{"victim", "v"}}},
    {"UnlinkFolderSynced",
     [](const std::string& root) { return unlink((root + "/victim").c_str()) == 0 && SyncFolder(root); },
     {{"victim", std::nullopt}}},
    {"NewFolderSyncedButNotItsParent",
     [](const std::string& root) {
         // "f" is durable inside "sub", but the root's durable entries do not name "sub", so
         // nothing leads to either.
         return mkdir((root + "/sub").c_str(), 0755) == 0 && PutFile(root + "/sub/f", "f", true) &&
                SyncFolder(root + "/sub");
     },
     {{"sub/f", std::nullopt}, {"sub", std::nullopt}}},
    {"NewFolderAndParentSynced",
     [](const std::string& root) {
         // The root may be synced before "f" exists: it records that "sub" is there, and the sync
         // of "sub" then records "f".
         return mkdir((root + "/sub").c_str(), 0755) == 0 && SyncFolder(root) && PutFile(root + "/sub/f", "f", true) &&
                SyncFolder(root + "/sub");
     },
     {{"sub/f", "f"}}},
    // A link read through: the file it names, or nothing once the link is gone.
    {"LinkMadeFolderNotSynced", [](const std::string& root) { return symlink("target", (root + "/ln").c_str()) == 0; },
     {{"ln", std::nullopt}}},
    {"LinkMadeFolderSynced",
     [](const std::string& root) { return symlink("target", (root + "/ln").c_str()) == 0 && SyncFolder(root); },
     {{"ln", "older"}}},
    {"LinkRenamedOverLinkFolderNotSynced",
     [](const std::string& root) {
         // The first link is made durable by the sync in the middle, so the cut must bring back
         // the link to "victim", which reads as "v".
         return symlink("victim", (root + "/ln").c_str()) == 0 && SyncFolder(root) &&
                symlink("target", (root + "/ln.new").c_str()) == 0 &&
                rename((root + "/ln.new").c_str(), (root + "/ln").c_str()) == 0;
     },
     {{"ln", "v"}, {"ln.new", std::nullopt}}},
    {"LinkRenamedOverLinkFolderSynced",
     [](const std::string& root) {
         return symlink("victim", (root + "/ln").c_str()) == 0 && SyncFolder(root) &&
                symlink("target", (root + "/ln.new").c_str()) == 0 &&
                rename((root + "/ln.new").c_str(), (root + "/ln").c_str()) == 0 && SyncFolder(root);
     },
     {{"ln", "older"}, {"ln.new", std::nullopt}}},
    {"LinkUnlinkedFolderSynced",
     [](const std::string& root) {
         // The first sync makes the link durable, so its absence after the cut is the work of the
         // second one. Unlinking removes the link and leaves its target alone.
         return symlink("target", (root + "/ln").c_str()) == 0 && SyncFolder(root) &&
                unlink((root + "/ln").c_str()) == 0 && SyncFolder(root);
     },
     {{"ln", std::nullopt}, {"target", "older"}}},
};

void PrintTo(const CEntryCase& entry, std::ostream* out)
{
    *out << entry.Name;
}

class EntryTest : public PowerLossFsTest, public ::testing::WithParamInterface<CEntryCase> {};

TEST_P(EntryTest, IsDurableOnlyOnceItsFolderIsSynced)
{
    ASSERT_TRUE(PutFile(At("target"), "older", false) && PutFile(At("victim"), "v", false));
    Fs.MakeAllDurable();
    // OldBytes is enough here: the files the steps create are fsynced, so the outcome depends on
    // the folder entries.
    Fs.ArmCut({EFsOp::Mkdir, "/end", 1}, ELossMode::OldBytes);
    const std::string root = Fs.MountPoint();
    const int status = RunChild([&] {
        if (!GetParam().Steps(root))
            return false;
        // Looked at last, as a program checks what it wrote: the kernel holds fresh answers for these names.
        for (const auto& expected : GetParam().After) {
            struct stat info {};
            stat(At(expected.first).c_str(), &info);
        }
        return mkdir((root + "/end").c_str(), 0755) == 0;
    });
    // Fatal, because without a cut the checks below would read the live tree and say nothing about
    // durability.
    ASSERT_TRUE(KilledBySigkill(status)) << status;
    Fs.PowerOn();
    for (const auto& expected : GetParam().After) {
        struct stat info {};
        if (expected.second)
            EXPECT_EQ(ReadMapped(At(expected.first)), *expected.second) << expected.first;
        else
            EXPECT_NE(stat(At(expected.first).c_str(), &info), 0) << expected.first << " should be gone";
    }
}

// Names each test after its case instead of by index.
INSTANTIATE_TEST_SUITE_P(Cases, EntryTest, ::testing::ValuesIn(EntryCases),
                         [](const auto& test) { return std::string(test.param.Name); });

TEST_F(PowerLossFsTest, KillWithoutPowerLossLosesNothingAndSkipsTheOperation)
{
    // A rename is matched by its source path, so the cut names "/a" and not "/b".
    Fs.ArmCut({EFsOp::Rename, "/a", 1}, ELossMode::None);
    const int status = RunChild([&] {
        // The write is left unsynced on purpose: a cut that lost data would show up in "a".
        return PutFile(At("a"), "unsynced", false) && rename(At("a").c_str(), At("b").c_str()) == 0;
    });
    EXPECT_TRUE(KilledBySigkill(status)) << status;
    EXPECT_TRUE(Fs.CutHappened());
    EXPECT_EQ(ReadMapped(At("a")), "unsynced") << "served without PowerOn, nothing lost";
    EXPECT_EQ(ReadMapped(At("b")), std::nullopt);
}

class OccurrenceTest : public PowerLossFsTest, public ::testing::WithParamInterface<int> {};

TEST_P(OccurrenceTest, CutsAtTheNthMatchingOperation)
{
    ASSERT_TRUE(PutFile(At("log"), "", false) && PutFile(At("other"), "", false));
    Fs.MakeAllDurable();
    const int occurrence = GetParam();
    Fs.ArmCut({EFsOp::Fsync, "/log", occurrence}, ELossMode::OldBytes);
    const int status = RunChild([&] {
        CDescriptor log(open(At("log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        CDescriptor other(open(At("other").c_str(), O_WRONLY | O_CLOEXEC));
        // Each round also syncs "other", which must not count towards the fsyncs of "/log". With
        // occurrence 2, the first fsync makes "1" durable, the second is cut before it is
        // performed, and "12" falls back to "1".
        for (const char* entry : {"1", "2", "3"})
            if (!WriteAll(log.Get(), entry) || fsync(other.Get()) != 0 || fsync(log.Get()) != 0)
                return false;
        return true;
    });
    ASSERT_TRUE(KilledBySigkill(status)) << status;
    Fs.PowerOn();
    // The fsync that is cut saves nothing, so n - 1 entries remain: "", "1" and "12" for 1, 2 and
    // 3.
    EXPECT_EQ(ReadMapped(At("log")), std::string("123").substr(0, static_cast<size_t>(occurrence - 1)));
}

INSTANTIATE_TEST_SUITE_P(FirstToThird, OccurrenceTest, ::testing::Values(1, 2, 3));

// Gives one line per operation, such as "rename /d/f -> /d/g" or "write /d/f 5"; the byte count is
// shown just for writes and truncations, where it has a meaning.
std::string Describe(const CFsOperation& op)
{
    return std::string(FsOpName(op.Kind)) + " " + op.Path + (op.Target.empty() ? "" : " -> " + op.Target) +
           (op.Kind == EFsOp::Write || op.Kind == EFsOp::Truncate ? " " + std::to_string(op.Bytes) : "");
}

// No cut here, so the test process itself may do the operations.
TEST_F(PowerLossFsTest, RecordsEachOperationInOrder)
{
    Fs.StartRecording();
    {
        ASSERT_EQ(mkdir(At("d").c_str(), 0755), 0);
        CDescriptor file(open(At("d/f").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        ASSERT_TRUE(WriteAll(file.Get(), "hello"));
        ASSERT_EQ(fdatasync(file.Get()), 0);
    }
    ASSERT_EQ(rename(At("d/f").c_str(), At("d/g").c_str()), 0);
    ASSERT_TRUE(SyncFolder(At("d")));
    ASSERT_EQ(truncate(At("d/g").c_str(), 2), 0);
    ASSERT_EQ(unlink(At("d/g").c_str()), 0);
    ASSERT_EQ(rmdir(At("d").c_str()), 0);

    std::vector<std::string> recorded;
    for (const auto& op : Fs.Recorded())
        recorded.push_back(Describe(op));
    // The fdatasync is listed as a plain fsync, the sync of a folder under a kind of its own.
    // Opening and closing add no lines, apart from the open that creates the file.
    const std::vector<std::string> expected = {"mkdir /d",    "create /d/f",     "write /d/f 5",
                                               "fsync /d/f",  "rename /d/f -> /d/g",
                                               "fsyncdir /d", "truncate /d/g 2", "unlink /d/g", "rmdir /d"};
    EXPECT_EQ(recorded, expected);
}

// A symbolic link is a link to every caller, a folder's link among them; a hard link stays refused.
TEST_F(PowerLossFsTest, KeepsSymbolicLinksAndRefusesHardLinks)
{
    ASSERT_EQ(mkdir(At("d").c_str(), 0755), 0);
    ASSERT_TRUE(PutFile(At("d/f"), "in d", false));
    // Started after the folder and the file are made, so they are not in the list counted below.
    Fs.StartRecording();
    ASSERT_EQ(symlink("d", At("ln").c_str()), 0);
    struct stat info {};
    ASSERT_EQ(lstat(At("ln").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    // The size of a link is the length of its target, "d".
    EXPECT_EQ(info.st_size, 1);
    // readlink writes no terminator; the zeroed array supplies it.
    char target[16] = {};
    EXPECT_EQ(readlink(At("ln").c_str(), target, sizeof target), 1);
    EXPECT_EQ(std::string(target), "d");
    // The kernel resolves the link itself and then asks for the file under "/d".
    EXPECT_EQ(ReadMapped(At("ln/f")), "in d");
    EXPECT_EQ(symlink("other", At("ln").c_str()), -1) << "an existing name is never replaced";
    EXPECT_EQ(link(At("d/f").c_str(), At("hard").c_str()), -1);
    EXPECT_EQ(errno, EPERM);
    // The refused symlink and the refused hard link leave no record. Fatal, as the lines below
    // index the list.
    ASSERT_EQ(Fs.Recorded().size(), 1u);
    EXPECT_EQ(Fs.Recorded()[0].Kind, EFsOp::Create);
    EXPECT_EQ(Fs.Recorded()[0].Path, "/ln");
    EXPECT_EQ(Fs.Recorded()[0].Target, "d");
}

// Each run of a program starts from the saved disk, however often and whatever the run before changed.
TEST_F(PowerLossFsTest, RestoresTheSavedTreeEachTime)
{
    ASSERT_EQ(mkdir(At("d").c_str(), 0755), 0);
    ASSERT_TRUE(PutFile(At("d/f"), "saved", false));
    ASSERT_EQ(symlink("d", At("ln").c_str()), 0);
    Fs.Save();
    // Two rounds, because a Restore that handed out the saved tree itself would let the first
    // run's changes into the second.
    for (int run = 0; run < 2; ++run) {
        // These changes are fsynced, so Restore must undo durable bytes too, not just unsynced
        // ones.
        ASSERT_TRUE(PutFile(At("d/f"), "changed", true) && PutFile(At("new"), "n", true));
        ASSERT_EQ(unlink(At("ln").c_str()), 0);
        Fs.Restore();
        EXPECT_EQ(ReadMapped(At("ln/f")), "saved") << run;
        EXPECT_EQ(ReadMapped(At("new")), std::nullopt) << run;
    }
    // "d/f" was never fsynced before Save, so it survives this cut only if Save made it durable.
    Fs.CutNow(ELossMode::OldBytes);
    Fs.PowerOn();
    EXPECT_EQ(ReadMapped(At("ln/f")), "saved") << "saved durable";
}

// An exchange the model cannot do must fail rather than turn into a plain rename.
TEST_F(PowerLossFsTest, RefusesRenameExchange)
{
    ASSERT_TRUE(PutFile(At("a"), "A", false) && PutFile(At("b"), "B", false));
    EXPECT_EQ(renameat2(AT_FDCWD, At("a").c_str(), AT_FDCWD, At("b").c_str(), RENAME_EXCHANGE), -1);
    EXPECT_EQ(ReadMapped(At("a")), "A");
    EXPECT_EQ(ReadMapped(At("b")), "B");
}

TEST(PowerLossFsMountTest, ReplacesAMountLeftByADeadServerAndUnmountsWhileFilesAreOpen)
{
    CTempDir dir;
    const std::string point = dir.File("mount");
    // Whatever fails below, no mount outlives the test.
    struct CDetachAtEnd {
        std::string Point;
        // A lazy unmount works even when files are open. If nothing is mounted there the call
        // fails and its result is ignored.
        ~CDetachAtEnd() { umount2(Point.c_str(), MNT_DETACH); }
    } detach{point};
    const int status = RunChild([&] {
        CPowerLossFs leftBehind;
        std::string error;
        // SIGKILL lets no destructor run, so the mount stays in the table with no process serving
        // it. The return below is reached only when mounting failed.
        if (leftBehind.Mount(point, &error))
            raise(SIGKILL);
        return false;
    });
    ASSERT_TRUE(KilledBySigkill(status)) << status;
    ASSERT_TRUE(Mounted(point));
    // An optional lets the test destroy the file system at a chosen line, while other locals are
    // still alive.
    std::optional<CPowerLossFs> fs(std::in_place);
    std::string error;
    ASSERT_TRUE(fs->Mount(point, &error)) << error;
    ASSERT_TRUE(PutFile(point + "/f", "x", true));
    EXPECT_EQ(ReadMapped(point + "/f"), "x");
    struct statvfs volume {};
    ASSERT_EQ(statvfs(point.c_str(), &volume), 0);
    // f_bavail counts blocks of f_frsize bytes, so the product is in bytes; the least accepted is
    // 1 GiB.
    EXPECT_GE(static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize, 1ull << 30) << "the updater checks free space";
    // Held across the reset below, where an ordinary unmount would fail with EBUSY.
    CDescriptor stillOpen(open((point + "/f").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(stillOpen.Get(), 0);
    fs.reset();
    EXPECT_FALSE(Mounted(point));
}

} // namespace
