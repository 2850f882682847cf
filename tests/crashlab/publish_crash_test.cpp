// update-publish publish cut by a power loss at each point that may make something durable, in both layouts: the
// output serves release 1 or release 2 whole after each cut and the publish run again completes, and a publish
// that reported success survives a power cut after it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "check/update_check.h"
#include "crashlab/power_loss_fs.h"
#include "notify/status_codes.h"
#include "platform/posix/descriptor.h"
#include "publisher/file_digests.h"
#include "publisher/gzip_text.h"
#include "publisher/key_file.h"
#include "support/file_bytes.h"
#include "support/json_document.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The site's addresses lie below this host; a record's Url maps to the file at the same path below the output.
const std::string SiteHost = "http://updates.test";
const std::string BaseUrl = SiteHost + "/files";

// One file as release 1 and release 2 have it (none: the release has no such file).
struct CSiteFile {
    std::string Path;
    std::optional<std::string> Old, New;
    bool Patched = false; // release 2 lists a patch from release 1's
};

// Few and small, as each durability point is a publish of its own: a patched file, an unchanged one, one added
// and one removed.
std::vector<CSiteFile> ReleaseFiles()
{
    const std::string big = Noise(12000, 7);
    return {
        {"data/big.pak", big, big.substr(0, 5000) + Noise(300, 8) + big.substr(5300), true},
        {"same.txt", std::string("unchanged\n"), std::string("unchanged\n")},
        {"old.txt", std::string("only in release 1\n"), std::nullopt},
        {"data/new.dat", std::nullopt, Noise(3000, 9)},
    };
}

// Runs update-publish to its end, both streams into log, and returns its wait status. ready gets the process's id
// before the program starts, to arm a cut at the paths that id names.
int RunPublisher(const std::vector<std::string>& args, const std::string& log, const std::function<void(pid_t)>& ready)
{
    std::vector<std::string> words = {UPDATE_PUBLISH_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    int gate[2] = {-1, -1};
    if (pipe2(gate, O_CLOEXEC) != 0)
        return -1;
    const CDescriptor gateOut(gate[0]), gateIn(gate[1]);
    std::fflush(nullptr); // a child must not write out the test's buffered output a second time
    const pid_t child = fork();
    if (child == 0) {
        char go = 0;
        const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (read(gateOut.Get(), &go, 1) == 1 && output >= 0 && dup2(output, 1) == 1 && dup2(output, 2) == 2) {
            // Nothing of the test's own (the mount's device among them) outlives the publish in its process.
            closefrom(3);
            execv(argv[0], argv.data());
        }
        _exit(127);
    }
    if (child < 0)
        return -1;
    if (ready)
        ready(child);
    int status = -1;
    if (write(gateIn.Get(), "g", 1) != 1)
        kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return status;
}

// A path recorded in a publish run by one process, as a run by another names it: every "<name>-<pid>" of the
// publish's own folders beside the output carries the id of the process that made it.
std::string WithPid(const std::string& path, pid_t recorded, pid_t now)
{
    const std::string from = "-" + std::to_string(recorded), to = "-" + std::to_string(now);
    std::string result = path;
    for (size_t at = result.find(from); at != std::string::npos; at = result.find(from, at + 1)) {
        const size_t end = at + from.size();
        if (end == result.size() || result[end] == '/')
            result.replace(at, from.size(), to);
    }
    return result;
}

// The operations that may make something durable, each with its occurrence: all but writes and truncations.
std::vector<CCutPoint> DurabilityPoints(const std::vector<CFsOperation>& operations)
{
    std::map<std::pair<EFsOp, std::string>, int> seen;
    std::vector<CCutPoint> points;
    for (const CFsOperation& operation : operations)
        if (!operation.Path.empty() && operation.Kind != EFsOp::Write && operation.Kind != EFsOp::Truncate)
            points.push_back({operation.Kind, operation.Path, ++seen[{operation.Kind, operation.Path}]});
    return points;
}

std::string PointText(const CCutPoint& point)
{
    return std::string(FsOpName(point.Kind)) + " " + point.Path + " #" + std::to_string(point.Occurrence);
}

const char* ModeName(ELossMode mode)
{
    return mode == ELossMode::Zeros ? "zeros" : "old bytes";
}

// The releases and the key outside the mount, the output on it: <mount>/site, with its site folders beside it.
class CPublishLab {
public:
    explicit CPublishLab(const std::string& layout) : Layout(layout), Files(ReleaseFiles())
    {
        for (const CSiteFile& file : Files) {
            if (file.Old)
                PutBytes(Work.File("release1/" + file.Path), *file.Old);
            if (file.New)
                PutBytes(Work.File("release2/" + file.Path), *file.New);
        }
        std::string error;
        if (RunPublisher({"keygen", Work.File("key"), Work.File("key.pub")}, Work.File("keygen.log"), nullptr) != 0 ||
            !ReadKeyFile(Work.File("key.pub"), EKeyKind::Public, &PublicKeyHex, &error))
            Failure = "no key could be made: " + ReadBytes(Work.File("keygen.log")) + error;
        else if (Fs.Mount(Work.File("mnt"), &Failure) && Publish(1) != 0)
            Failure = "release 1 could not be published: " + Log();
        Fs.Save(); // release 1's site, durable, where each run starts
    }

    std::string Output() const { return Fs.MountPoint() + "/site"; }
    std::string Log() const { return ReadBytes(Work.File("publish.log")); }

    // Publishes a release (the second with the first as an earlier one, for its patches); the wait status.
    int Publish(int release, const std::function<void(pid_t)>& ready = nullptr)
    {
        const std::string number = std::to_string(release);
        std::vector<std::string> args = {"publish", Work.File("release" + number), BaseUrl, Output(), "--layout",
                                         Layout, "--key", Work.File("key"), "--release", number, "--clean"};
        if (release == 2)
            args.insert(args.end(), {"--earlier", Work.File("release1")});
        return RunPublisher(args, Work.File("publish.log"), ready);
    }

    // What the mount holds as the next publish finds it, the process id that names a publish's own folders left
    // out: a publish from a disk that prints alike does the same.
    size_t DiskPrint(pid_t publisher) const
    {
        std::string print;
        std::error_code failure;
        for (fs::recursive_directory_iterator entry(Fs.MountPoint(), failure), end; !failure && entry != end;
             entry.increment(failure)) {
            const fs::file_type type = entry->symlink_status(failure).type();
            print += WithPid(entry->path().string(), publisher, 0) + "\n";
            if (type == fs::file_type::symlink)
                print += "-> " + fs::read_symlink(entry->path(), failure).string();
            else if (type == fs::file_type::regular)
                print += ReadBytes(entry->path());
            print += '\0';
        }
        return std::hash<std::string>()(print);
    }

    // What breaks "the output serves one of the releases, its answer signed, every file and patch it names there
    // with the listed digests and size, and patch.gz the answer gzipped".
    std::vector<std::string> ServedFaults(const std::set<int>& releases) const
    {
        const std::string answer = ReadBytes(Output() + "/get/update/patch");
        if (answer.empty())
            return {"no answer is served"};
        std::vector<std::string> faults;
        std::string unzipped;
        if (!GunzipText(ReadBytes(Output() + "/get/update/patch.gz"), 1 << 20, &unzipped) || unzipped != answer)
            faults.push_back("patch.gz is not the answer gzipped");
        CCheckedList list;
        if (ReadCheckAnswer(true, answer, PublicKeyHex, &list) != STATUS_CHECK_RESULT) {
            faults.push_back("the updater refuses the answer (" + std::to_string(answer.size()) + " bytes)");
            return faults;
        }
        if (!releases.count(list.Release))
            faults.push_back("the answer is release " + std::to_string(list.Release));
        CJsonDocument records;
        records.Parse(list.FileList);
        ListFaults(records, list.Release == 2, &faults);
        return faults;
    }

    // What breaks "beside the output lies only the site folder it links to".
    std::vector<std::string> LeftoverFaults() const
    {
        std::error_code failure;
        const std::string linked = fs::read_symlink(Output(), failure).string();
        std::vector<std::string> faults;
        for (fs::directory_iterator entry(Fs.MountPoint(), failure), end; !failure && entry != end;
             entry.increment(failure)) {
            const std::string name = entry->path().filename().string();
            if (name != "site" && name != linked)
                faults.push_back(name + " was left beside the output");
        }
        return faults;
    }

    CTempDir Work; // releases, the key and the publish's log: never on the mount
    std::string Layout, PublicKeyHex, Failure;
    std::vector<CSiteFile> Files;
    // Last, so that it is unmounted before the folder it is mounted in goes.
    CPowerLossFs Fs;

private:
    // The file a record's Url names, or the empty text when it lies elsewhere.
    std::string ServedPath(const std::string& url) const
    {
        if (url.compare(0, SiteHost.size() + 1, SiteHost + "/") != 0 || url.find("..") != std::string::npos)
            return std::string();
        return Output() + url.substr(SiteHost.size());
    }

    // The served file of a record, or of one of its patches, against its digests and size.
    std::string RecordFault(const CJsonDocument& records, const std::string& at) const
    {
        const std::string url = records.GetText(at + "Url"), path = ServedPath(url);
        const CFileDigests digests = path.empty() ? CFileDigests() : Utf8PathDigests(path);
        if (digests.Md5.empty())
            return url + " is not served";
        std::error_code failure;
        const uintmax_t size = fs::file_size(path, failure);
        if (digests.Md5 != records.GetText(at + "MD5") || digests.Sha256 != records.GetText(at + "SHA256") ||
            failure || static_cast<int64_t>(size) != records.GetCount(at + "Size"))
            return url + " is served with other content (" + std::to_string(size) + " bytes)";
        return std::string();
    }

    // Every file of the release listed, each served as the release has it, and every patch served as listed.
    void ListFaults(const CJsonDocument& records, bool second, std::vector<std::string>* faults) const
    {
        std::map<std::string, const CSiteFile*> expected;
        for (const CSiteFile& file : Files)
            if (second ? file.New : file.Old)
                expected[file.Path] = &file;
        const int count = records.GetArraySize("/File");
        if (count != static_cast<int>(expected.size()))
            faults->push_back("the answer lists " + std::to_string(count) + " files");
        for (int i = 0; i < count; ++i) {
            const std::string at = "/File/" + std::to_string(i) + "/";
            std::string path = records.GetText(at + "Path");
            for (char& c : path)
                c = c == '\\' ? '/' : c;
            std::vector<std::string> parts = {at};
            for (int k = 0; k < records.GetArraySize(at + "Patches"); ++k)
                parts.push_back(at + "Patches/" + std::to_string(k) + "/");
            for (const std::string& part : parts) {
                const std::string fault = RecordFault(records, part);
                if (!fault.empty())
                    faults->push_back(path + ": " + fault);
            }
            const auto file = expected.find(path);
            if (file == expected.end() ||
                ReadBytes(ServedPath(records.GetText(at + "Url"))) != *(second ? file->second->New : file->second->Old))
                faults->push_back(path + " is not served as the release has it");
            else if (second && file->second->Patched && parts.size() < 2)
                faults->push_back(path + " is listed without its patch");
        }
    }
};

class PublishCrashTest : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        Lab.reset(new CPublishLab(GetParam()));
        ASSERT_EQ("", Lab->Failure);
    }

    // A publish of release 2 from release 1's site cut at the point (named as the recorded run by recordedPid named
    // it), then the same publish run again on what the cut left, unless an earlier cut left the same disk (the
    // publish would only repeat itself: most cuts leave one of a few); the faults found, each naming the cut.
    std::vector<std::string> CutThenPublish(const CCutPoint& point, pid_t recordedPid, ELossMode mode)
    {
        const std::string at = std::string(ModeName(mode)) + ", " + PointText(point) + ": ";
        Lab->Fs.Restore();
        pid_t publisher = 0;
        const int status = Lab->Publish(2, [&](pid_t pid) {
            publisher = pid;
            Lab->Fs.ArmCut({point.Kind, WithPid(point.Path, recordedPid, pid), point.Occurrence}, mode);
        });
        const bool cut = Lab->Fs.CutHappened();
        Cuts += cut ? 1 : 0;
        Lab->Fs.Disarm();
        Lab->Fs.PowerOn();
        std::vector<std::string> faults;
        if (!cut && status != 0)
            faults.push_back(at + "the publish failed without a cut: " + Lab->Log());
        for (const std::string& fault : Lab->ServedFaults({1, 2}))
            faults.push_back(at + "after the cut, " + fault);
        if (!PublishedFrom.insert(Lab->DiskPrint(publisher)).second)
            return faults;
        if (Lab->Publish(2) != 0)
            faults.push_back(at + "the publish after the cut failed: " + Lab->Log());
        for (const std::string& fault : Lab->ServedFaults({2}))
            faults.push_back(at + "after the next publish, " + fault);
        for (const std::string& fault : Lab->LeftoverFaults())
            faults.push_back(at + "after the next publish, " + fault);
        return faults;
    }

    std::unique_ptr<CPublishLab> Lab;
    size_t Cuts = 0;
    std::set<size_t> PublishedFrom; // the disks a publish after a cut ran from, as DiskPrint gives them
};

TEST_P(PublishCrashTest, PowerLostAtAnyDurabilityPointServesOneReleaseWhole)
{
    const auto start = std::chrono::steady_clock::now();
    Lab->Fs.Restore();
    pid_t recordedPid = 0;
    Lab->Fs.StartRecording();
    ASSERT_EQ(0, Lab->Publish(2, [&](pid_t pid) { recordedPid = pid; })) << Lab->Log();
    const std::vector<CCutPoint> points = DurabilityPoints(Lab->Fs.Recorded());
    ASSERT_EQ(std::vector<std::string>{}, Lab->ServedFaults({2})) << "an undisturbed publish";
    ASSERT_GT(points.size(), 10u);
    std::vector<std::string> faults;
    for (const ELossMode mode : {ELossMode::OldBytes, ELossMode::Zeros})
        for (const CCutPoint& point : points)
            for (const std::string& fault : CutThenPublish(point, recordedPid, mode))
                faults.push_back(fault);
    EXPECT_EQ(std::vector<std::string>{}, faults);
    EXPECT_EQ(Cuts, 2 * points.size()) << "each point recurs in a publish of the same release";
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s site: power cut at %zu points, twice each, %zu cuts happened, published again from %zu "
                "disks, %.1f s\n",
                GetParam(), points.size(), Cuts, PublishedFrom.size(), seconds);
}

TEST_P(PublishCrashTest, PublishReportedDoneSurvivesAPowerCut)
{
    std::vector<std::string> faults;
    for (const ELossMode mode : {ELossMode::OldBytes, ELossMode::Zeros}) {
        Lab->Fs.Restore();
        ASSERT_EQ(0, Lab->Publish(2)) << Lab->Log();
        ASSERT_EQ(std::vector<std::string>{}, Lab->ServedFaults({2})) << "served while the power is on";
        Lab->Fs.CutNow(mode);
        Lab->Fs.PowerOn();
        for (const std::string& fault : Lab->ServedFaults({2}))
            faults.push_back(std::string(ModeName(mode)) + ", after the publish reported success: " + fault);
    }
    EXPECT_EQ(std::vector<std::string>{}, faults);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PublishCrashTest, testing::Values("plain", "content"),
                         [](const auto& test) { return std::string(test.param); });

} // namespace
