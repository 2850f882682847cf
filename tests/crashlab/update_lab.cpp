// CUpdateLab: the releases, the published site on loopback, the program folder on the power-loss file system,
// and the starts run in it as a player's computer would run them.
#include "crashlab/update_lab.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "check/release_record.h"
#include "download/pending_update_record.h"
#include "publisher/key_file.h"
#include "support/file_bytes.h"
#include "support/publisher_run.h"

namespace fs = std::filesystem;

namespace {

// A version and the next of a large file: a block replaced, one inserted, one removed, as a patch finds them.
std::string EditedNext(const std::string& earlier)
{
    // The blocks are cut at fixed offsets, so earlier must hold at least 264000 bytes, or the last
    // substr throws. Of 400000 bytes, 50000 to 54000 are replaced and 254000 to 264000 dropped,
    // which gives 390000.
    return earlier.substr(0, 50000) + Noise(4000, 22) + earlier.substr(54000, 200000) + earlier.substr(264000);
}

std::vector<CLabFile> ReleaseFiles()
{
    // Both versions of big.pak come from this one string, so they share long runs that a patch can
    // copy.
    const std::string big = Noise(400000, 21);
    return {
        {"update.exe", Noise(150000, 11), Noise(150000, 12)},
        {"data/big.pak", big, EditedNext(big)},
        {"readme.txt", std::string("readme of release 1\n"), std::string("readme of release 2, a longer one\n")},
        {"same.txt", std::string("unchanged\n"), std::string("unchanged\n")},
        {"data/new.dat", std::nullopt, Noise(60000, 31)},
        {"maps/m1/new.map", std::nullopt, Noise(9000, 32)},
        {"old.dat", Noise(20000, 41), std::nullopt},
    };
}

void WriteRelease(const std::vector<CLabFile>& files, bool next, const std::string& folder)
{
    for (const CLabFile& file : files) {
        // A file that the chosen release lacks is skipped, not deleted, so a folder used before
        // must be emptied first.
        const std::optional<std::string>& content = next ? file.New : file.Old;
        if (content)
            PutBytes(folder + "/" + file.Path, *content);
    }
}

bool EndsWith(const std::string& text, const std::string& end)
{
    // The size test comes first: with a shorter text the subtraction would wrap round and compare
    // would throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Waits for the start's first process; kills its group after a minute. Ended processes it left are reaped.
bool WaitForStart(pid_t child)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    pid_t ended = 0;
    // With WNOHANG, waitpid gives 0 while the child runs, its id once it has ended and -1 on an
    // error, so only 0 keeps the loop going.
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (ended == 0) {
        // The negative id signals the whole process group, which exists because RunStart's child
        // calls setpgid. ended stays 0, so the result is false even though the child is reaped
        // next.
        kill(-child, SIGKILL);
        waitpid(child, &status, 0);
    }
    // This takes the status of any ended child of the test process, so nothing else in the test
    // may wait for a child of its own meanwhile.
    while (waitpid(-1, &status, WNOHANG) > 0) {
    }
    return ended == child;
}

// Whether a process has a file, its working folder or its program under the folder.
bool ProcessUses(const fs::path& process, const std::string& folder)
{
    std::error_code failure;
    const auto within = [&](const fs::path& link) {
        std::error_code unreadable;
        const std::string target = fs::read_symlink(link, unreadable).string();
        // The slash is part of the comparison, so for the folder /mnt/app a target /mnt/app2/x
        // does not match. A link that cannot be read, as when its process has just ended, counts
        // as not using the folder.
        return !unreadable && target.compare(0, folder.size() + 1, folder + "/") == 0;
    };
    if (within(process / "exe") || within(process / "cwd"))
        return true;
    for (fs::directory_iterator fd(process / "fd", failure), end; !failure && fd != end; fd.increment(failure))
        if (within(fd->path()))
            return true;
    return false;
}

// Waits up to a minute until no process uses the folder: the client, started by an updater that has ended.
bool WaitUntilUnused(const std::string& folder)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        bool used = false;
        std::error_code failure;
        for (fs::directory_iterator entry("/proc", failure), end; !used && !failure && entry != end;
             entry.increment(failure)) {
            const std::string name = entry->path().filename().string();
            // Only the all-digit names in /proc are processes. The test's own process is left out,
            // so that its own open files cannot hold up the wait.
            used = name.find_first_not_of("0123456789") == std::string::npos && std::to_string(getpid()) != name &&
                   ProcessUses(entry->path(), folder);
        }
        if (!used)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

CUpdateLab::CUpdateLab(CLabSetup setup)
    : Setup(std::move(setup)), Files(ReleaseFiles()),
      Server([this](const CHttpRequest& request, CHttpConnection& c) {
          // An empty body is answered with 404, which covers the paths Served refuses; a published
          // file of no bytes would get the same answer.
          const std::string body = Served(request.Target);
          c.Respond(body.empty() ? 404 : 200, body);
      })
{
    // Every member is built by now, so Publish can ask the server for its address. A failed mount
    // reports through the same Error as a failed publication, and Failure() shows either.
    if (Publish())
        Fs.Mount(Work.File("mnt"), &Error);
}

CUpdateLab::~CUpdateLab() = default;

bool CUpdateLab::Publish()
{
    WriteRelease(Files, false, Work.File("release1"));
    WriteRelease(Files, true, Work.File("release2"));
    const CRun keys = RunTool({"keygen", Work.File("key"), Work.File("key.pub")});
    const CRun published =
        RunTool({"publish", Work.File("release2"), Server.Url("/files"), Work.File("site"), "--key", Work.File("key"),
                 "--release", "2", "--earlier", Work.File("release1")});
    std::string error;
    // The key is read only when both runs succeeded; otherwise error stays empty and the message
    // carries the tools' own output.
    if (keys.Code != 0 || published.Code != 0 || !ReadKeyFile(Work.File("key.pub"), EKeyKind::Public, &PublicKeyHex, &error))
        Error = "the site could not be published: " + keys.Err + published.Err + error;
    return Error.empty();
}

std::string CUpdateLab::Served(const std::string& target) const
{
    // The query is dropped, so /files/a?x=1 reads /files/a. Without a question mark find gives
    // npos and substr keeps the whole target.
    const std::string path = target.substr(0, target.find('?'));
    if (path.find("..") != std::string::npos)
        return std::string();
    return ReadBytes(Work.File("site") + path);
}

std::string CUpdateLab::Folder() const
{
    return Fs.MountPoint() + "/app";
}

void CUpdateLab::ResetFolder(bool withClient)
{
    // The programs stay when they are there: no cut changes what was durable before it.
    std::error_code ignored;
    fs::create_directories(Folder(), ignored);
    for (fs::directory_iterator entry(Folder(), ignored), end; !ignored && entry != end; entry.increment(ignored)) {
        const std::string name = entry->path().filename().string();
        const bool program = std::any_of(Setup.Programs.begin(), Setup.Programs.end(),
                                         [&](const auto& placed) { return placed.first == name; });
        // Only a name directly in the folder can be a kept program; everything else goes,
        // including what an earlier start left behind.
        if (!program || (name == "kq.exe" && !withClient))
            fs::remove_all(entry->path(), ignored);
    }
    WriteRelease(Files, false, Folder());
    PutBytes(Folder() + "/update.release", "1");
    for (const auto& placed : Setup.Programs)
        if ((placed.first != "kq.exe" || withClient) && !fs::exists(Folder() + "/" + placed.first))
            PlaceProgram(placed.first, placed.second);
    // From here on a cut can only take back what a start does, not this preparation.
    Fs.MakeAllDurable();
}

void CUpdateLab::PlaceClient()
{
    for (const auto& placed : Setup.Programs)
        if (placed.first == "kq.exe")
            PlaceProgram(placed.first, placed.second);
    Fs.MakeAllDurable();
}

void CUpdateLab::PlaceProgram(const std::string& name, const std::string& source)
{
    // This overload of copy_file throws when the copy fails. The permissions are set afterwards so
    // that the copy can be executed whatever the source's mode was.
    fs::copy_file(source, Folder() + "/" + name, fs::copy_options::overwrite_existing);
    fs::permissions(Folder() + "/" + name, fs::perms::owner_all);
}

bool CUpdateLab::RunStart()
{
    const std::vector<std::string> command = Setup.Command(Folder(), Server.Url(""), PublicKeyHex);
    const std::string client = Work.File("client");
    fs::create_directories(client);
    // argv points into command's strings, so command must live until the exec. Both are built
    // before the fork, so the child need not allocate memory, which could hang if another thread
    // held the allocator's lock.
    std::vector<char*> argv;
    for (const std::string& argument : command)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr); // a child must not write out the test's buffered output a second time
    const pid_t child = fork();
    if (child == 0) {
        // The child leads a new group whose id is its own pid, which lets WaitForStart kill it
        // together with the processes it started.
        setpgid(0, 0);
        // Nothing of the test's own (the server's socket, the mount's device) outlives the start in its processes.
        closefrom(3);
        if (chdir(client.c_str()) == 0)
            execv(argv[0], argv.data());
        // Reached only when chdir or execv failed. _exit skips the test's exit handlers.
        // WaitForStart does not look at the status, so such a start still counts as ended, and the
        // folder checks have to show that nothing was done.
        _exit(127);
    }
    const bool ended = child > 0 && WaitForStart(child);
    // The wait for the folder stands first so that it also runs when the start had to be killed;
    // the next step must not meet a process still at work there.
    return WaitUntilUnused(Folder()) && ended;
}

std::vector<std::string> CUpdateLab::OldOrNewFaults() const
{
    std::vector<std::string> faults;
    for (const CLabFile& file : Files) {
        const std::string path = Folder() + "/" + file.Path;
        std::error_code failure;
        if (!fs::exists(path, failure)) {
            // Absence is a fault only for a file both releases have: old.dat may be gone already
            // and data/new.dat not yet there.
            if (file.Old && file.New)
                faults.push_back(file.Path + " is missing");
            continue;
        }
        const std::string content = ReadBytes(path);
        // An empty optional equals no string, so a file that only one release has must match that
        // release's content.
        if (content != file.Old && content != file.New)
            faults.push_back(file.Path + " is neither release's (" + std::to_string(content.size()) + " bytes)");
    }
    CPendingUpdate record;
    if (fs::exists(Folder() + "/update.kq") && !ReadPendingUpdateRecord(ReadBytes(Folder() + "/update.kq"), &record))
        faults.push_back("update.kq cannot be read");
    int32_t release = 0;
    if (fs::exists(Folder() + "/update.release") &&
        (!ReleaseFromText(ReadBytes(Folder() + "/update.release"), &release) || release < 1 || release > 2))
        faults.push_back("update.release is neither release: \"" + ReadBytes(Folder() + "/update.release") + "\"");
    return faults;
}

std::vector<std::string> CUpdateLab::CompleteFaults() const
{
    std::vector<std::string> faults;
    for (const CLabFile& file : Files) {
        const std::string path = Folder() + "/" + file.Path;
        if (!file.New && fs::exists(path))
            faults.push_back(file.Path + " left the release but is still there");
        if (file.New && ReadBytes(path) != *file.New)
            faults.push_back(file.Path + " is not release 2's");
    }
    if (ReadBytes(Folder() + "/update.release") != "2")
        faults.push_back("update.release reads \"" + ReadBytes(Folder() + "/update.release") + "\"");
    std::error_code failure;
    // The search goes into subfolders, since a leftover may lie beside a file such as
    // maps/m1/new.map.
    for (fs::recursive_directory_iterator entry(Folder(), failure), end; !failure && entry != end;
         entry.increment(failure)) {
        const std::string name = entry->path().filename().string();
        if (name == "update.kq" || EndsWith(name, ".tmp") || EndsWith(name, ".resume") || EndsWith(name, ".patch"))
            faults.push_back(name + " was left behind");
    }
    return faults;
}

std::vector<CFsOperation> CUpdateLab::RecordUpdate(bool withClient)
{
    ResetFolder(withClient);
    // Recording starts after the reset, so the preparation's own writes do not become cut points.
    Fs.StartRecording();
    std::vector<std::string> faults;
    if (!RunStart())
        faults.push_back("the start did not end");
    std::vector<CFsOperation> operations = Fs.Recorded();
    // Without the client the update is meant to be unfinished here, so only the end of the start
    // is checked.
    if (withClient)
        for (const std::string& fault : CompleteFaults())
            faults.push_back(fault);
    EXPECT_EQ(std::vector<std::string>{}, faults) << "an undisturbed start";
    return operations;
}

std::vector<std::string> CUpdateLab::CutThenStart(const CCutPoint& point, ELossMode mode, bool handOffWaiting)
{
    ResetFolder(!handOffWaiting);
    if (handOffWaiting) {
        RunStart(); // without a client the new copy waits with its record
        PlaceClient();
    }
    // Armed after the preparation, so the first start of a waiting hand-off cannot trigger the
    // cut.
    Fs.ArmCut(point, mode);
    const bool ended = RunStart();
    // A start may never reach the point; then no cut is counted, but the checks below still run.
    Cuts += Fs.CutHappened() ? 1 : 0;
    Fs.Disarm();
    Fs.PowerOn();
    std::vector<std::string> faults;
    const std::string at = PointText(point) + ": ";
    if (!ended)
        faults.push_back(at + "the start did not end");
    // The folder is examined before the next start, which could repair, and so hide, a
    // half-written file.
    for (const std::string& fault : OldOrNewFaults())
        faults.push_back(at + "after the cut, " + fault);
    if (!RunStart())
        faults.push_back(at + "the next start did not end");
    for (const std::string& fault : CompleteFaults())
        faults.push_back(at + "after the next start, " + fault);
    return faults;
}

std::vector<CCutPoint> CUpdateLab::EvenlySpread(const std::vector<CCutPoint>& points, size_t count)
{
    if (points.size() <= count)
        return points;
    std::vector<CCutPoint> chosen;
    // Ten points with a count of 4 give the indexes 0, 2, 5 and 7. As there are more points than
    // count, no index repeats; a count of 0 chooses none.
    for (size_t i = 0; i < count; ++i)
        chosen.push_back(points[i * points.size() / count]);
    return chosen;
}

std::vector<CCutPoint> CUpdateLab::AllPoints(const std::vector<CFsOperation>& operations)
{
    std::map<std::pair<EFsOp, std::string>, int> seen;
    std::vector<CCutPoint> points;
    for (const CFsOperation& operation : operations)
        if (!operation.Path.empty())
            points.push_back({operation.Kind, operation.Path, ++seen[{operation.Kind, operation.Path}]});
    return points;
}

std::vector<CCutPoint> CUpdateLab::DurabilityPoints(const std::vector<CFsOperation>& operations)
{
    std::vector<CCutPoint> points;
    // The points are numbered before they are filtered, so an occurrence still counts every such
    // operation of the recording.
    for (const CCutPoint& point : AllPoints(operations)) {
        const std::string name = point.Path.substr(point.Path.rfind('/') + 1);
        // Prefixes are compared, so update.kq.tmp counts as a record too. Writes and truncations
        // matter only for records: a write to data/big.pak is dropped, while a rename to it stays.
        const bool record = name.compare(0, 9, "update.kq") == 0 || name.compare(0, 14, "update.release") == 0;
        const bool data = point.Kind == EFsOp::Write || point.Kind == EFsOp::Truncate;
        // The log promises nothing after a cut; every other change of a name or a sync may matter.
        if (name.compare(0, 10, "update.log") != 0 && (!data || record))
            points.push_back(point);
    }
    return points;
}

std::string PointText(const CCutPoint& point)
{
    return std::string(FsOpName(point.Kind)) + " " + point.Path + " #" + std::to_string(point.Occurrence);
}
