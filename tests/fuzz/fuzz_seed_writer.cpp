// Writes the seeds that the project's own writers make (patches, records) and the releases that make_corpora.sh
// publishes, into the folder the program lies in. Run by make_corpora.sh from a copy in a fresh folder.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "check/digest_record.h"
#include "check/kept_answer.h"
#include "check/line_switch.h"
#include "check/release_record.h"
#include "download/pending_update_record.h"
#include "download/resume_record.h"
#include "fuzz/fixture_files.h"
#include "platform/file_system.h"
#include "platform/folder_stamps.h"
#include "platform/module_path.h"
#include "publisher/delta_maker.h"
#include "publisher/release.h"
#include "support/file_digest.h"
#include "support/run_report.h"
#include "support/whole_file.h"

namespace {

bool Put(const std::string& path, const std::string& bytes)
{
    std::error_code ignored; // a folder that cannot be made fails the write
    std::filesystem::create_directories(ParentDirectory(path), ignored);
    if (WriteFileWhole(path, bytes))
        return true;
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
}

// Patches over DeltaEarlierFile: one segment as publishing makes it, and small segments and windows for several
// segments with placed windows.
bool WriteDeltaSeeds(const std::string& folder)
{
    const std::string earlier = DeltaEarlierFile();
    struct CCase {
        const char* Name;
        std::string Newer;
        uint32_t SegmentBytes, WindowBytes;
    };
    const CCase cases[] = {
        {"edited", EditedBytes(earlier, 20000, "entry changed in the new version\n"), MaxDeltaSegmentBytes,
         MaxDeltaWindowBytes},
        {"segments", EditedBytes(earlier, 30000, "a record the new version changed\n"), 12 * 1024, 16 * 1024},
        {"shortened", earlier.substr(8192, 16 * 1024), 8 * 1024, 8 * 1024},
        {"grown", earlier + FixtureBytes(7, 8 * 1024), 24 * 1024, 32 * 1024},
        {"emptied", std::string(), MaxDeltaSegmentBytes, MaxDeltaWindowBytes},
    };
    MakeDirectory(folder + "/delta");
    if (!Put(folder + "/earlier", earlier))
        return false;
    for (const CCase& c : cases) {
        CDeltaSettings settings;
        settings.SegmentBytes = c.SegmentBytes;
        settings.WindowBytes = c.WindowBytes;
        std::string error;
        if (!Put(folder + "/newer", c.Newer) ||
            !MakeDeltaWith(folder + "/earlier", folder + "/newer", folder + "/delta/" + c.Name + ".patch", nullptr,
                           &error, settings)) {
            std::fprintf(stderr, "patch %s: %s\n", c.Name, error.c_str());
            return false;
        }
    }
    RemoveFile(folder + "/earlier");
    RemoveFile(folder + "/newer");
    return true;
}

bool WriteReleases(const std::string& folder)
{
    for (int number = 1; number <= 3; ++number)
        for (const CFixtureFile& file : FixtureRelease(number))
            if (!Put(folder + "/releases/" + std::to_string(number) + "/" + file.Path, file.Bytes))
                return false;
    return true;
}

// Resume records for the part-way download record_fuzz finds, and the release record as a keyed updater keeps it.
bool WriteRecordSeeds(const std::string& folder)
{
    const std::string md5 = Md5Hex(ResumeWholeBytes(), false);
    const int64_t whole = static_cast<int64_t>(ResumeWholeBytes().size());
    struct CCase {
        const char* Name;
        CResumeRecord Record;
    };
    const CCase cases[] = {
        {"resume-etag", {ResumeUrl, md5, "\"5f2a-1c40\"", whole}},
        {"resume-modified", {ResumeUrl, md5, "Wed, 17 Dec 2025 05:04:33 GMT", -1}},
        {"resume-other-url", {"http://127.0.0.1:7777/files/readme.txt", md5, "\"1\"", whole}},
    };
    MakeDirectory(folder + "/record");
    for (const CCase& c : cases)
        if (!WriteResumeRecord(folder + "/record/" + c.Name, c.Record) ||
            !MoveReplacing(ResumeRecordPath(folder + "/record/" + c.Name), folder + "/record/" + c.Name)) {
            std::fprintf(stderr, "cannot write the resume record %s\n", c.Name);
            return false;
        }
    // Beside the program, where the updater keeps them.
    return RecordAcceptedRelease(7) && RecordAcceptedRelease(999999999, "beta");
}

// Digest records as a check writes them, of files written here (one with the SHA-256 a signed list asks for, one
// in a folder with a Chinese name), without the trailing digest: digests_fuzz adds it to each input.
bool WriteDigestSeeds(const std::string& folder)
{
    MakeDirectory(folder + "/digests");
    MakeDirectory(folder + "/digests/files");
    MakeDirectory(folder + "/digests/files/\xE8\xAF\xB4\xE6\x98\x8E");
    std::vector<CKnownFile> files;
    for (const char* name : {"kq.dll", "data.pak", "\xE8\xAF\xB4\xE6\x98\x8E/notes.txt"}) {
        CKnownFile file;
        file.Path = std::string("files/") + name;
        const std::string path = folder + "/digests/" + file.Path;
        if (!WriteFileWhole(path, std::string(name) + " content", CDurability::Cached) || !ReadFileStamp(path, &file.Stamp))
            return false;
        file.HashedAt = FileTimeNow();
        file.Digest = FileContentDigest(path, files.size() == 1);
        files.push_back(file);
    }
    const struct {
        const char* Name;
        size_t Files;
    } seeds[] = {{"none", 0}, {"one", 1}, {"three", 3}};
    for (const auto& seed : seeds) {
        const std::string bytes =
            DigestRecordBytes(std::vector<CKnownFile>(files.begin(), files.begin() + seed.Files), DigestsFuzzVersion);
        if (!WriteFileWhole(folder + "/digests/" + seed.Name, bytes.substr(0, bytes.size() - 32), CDurability::Cached))
            return false;
    }
    return true;
}

// Hand-off records as the updater writes them, with the folder's own files named relative to it: handoff_fuzz
// runs in a folder of its own, whose path the seeds cannot know.
bool WriteHandOffSeeds(const std::string& folder)
{
    const std::string in = folder + "/handoff", newMd5 = Md5Hex(HandOffNewCopy(), false);
    MakeDirectory(in);
    struct CCase {
        const char* Name;
        std::string Md5;
        int32_t HandOffs;
        bool Stamped; // update.exe there when the record was written
    };
    const CCase cases[] = {
        {"first", newMd5, 0, false}, {"third", newMd5, 2, false},  {"last", newMd5, 3, false},
        {"stamped", newMd5, 1, true}, {"other-copy", Md5Hex("another copy", false), 0, false},
    };
    for (const CCase& c : cases) {
        RemoveFile(in + "/update.exe");
        if ((c.Stamped && !Put(in + "/update.exe", HandOffOldCopy())) ||
            !WritePendingUpdateRecord(in, in + "/update.exe.tmp", in + "/update.exe", c.Md5, c.HandOffs))
            return false;
        std::string record = ReadFileText(in + "/update.kq");
        for (size_t at; (at = record.find(in + "/")) != std::string::npos;)
            record.erase(at, in.size() + 1);
        if (!Put(in + "/" + c.Name + ".kq", record))
            return false;
    }
    // The last record as the updater wrote it, with the paths of this folder: at fuzzing time, another folder's.
    if (!MoveReplacing(in + "/update.kq", in + "/elsewhere.kq"))
        return false;
    RemoveFile(in + "/update.exe");
    return true;
}

// Kept answers as a check keeps them (the answer of release 2 with both validators, a release line's with a weak
// ETag, a staged release's list with none), and the record of release lines, for kept_fuzz.
bool WriteKeptSeeds(const std::string& folder)
{
    const std::string list = BuildFileList(ScanRelease(folder + "/releases/2", nullptr), "http://127.0.0.1:7777/files", {});
    const std::string beta = list.substr(0, list.size() - 1) + R"(,"Channel":"beta"})";
    const std::string server = "http://127.0.0.1:7777/get/update/";
    const struct {
        const char* Name;
        std::string Url, ETag, LastModified, Answer;
    } seeds[] = {
        {"answer", server + "patch", "\"65f1c2a0-1a4\"", "Wed, 13 Mar 2024 10:00:00 GMT", BuildUnsignedAnswer(list)},
        {"line-answer", server + "beta/patch", "W/\"65f1c2a0-1b0\"", "", BuildUnsignedAnswer(beta)},
        {"staged", server + "releases/3", "", "", R"({"BaseRequest":{"success":1},"Release":3,"ResultData":)" + list + "}"},
    };
    MakeDirectory(folder + "/kept");
    for (const auto& seed : seeds) {
        const CKeptHeader header{seed.Url, seed.ETag, seed.LastModified, seed.Answer.size(), Md5Hex(seed.Answer, false)};
        if (!WriteKeptFile(folder + "/kept/" + seed.Name, header, seed.Answer))
            return false;
    }
    return Put(folder + "/kept/lines", LinesRecordText({"", "beta"})) &&
           Put(folder + "/kept/lines-one", LinesRecordText({"beta"}));
}

// The report addresses the updater asks for at a run's end, one a line, for make_corpora.sh to send to nginx.
void PrintReportTargets()
{
    // Release, result, files, bytes, seconds, patches, bucket, channel.
    const CRunReport reports[] = {
        {3, RESULT_UPDATED, 2, 5120, 4, 1, 42, ""},
        {9, RESULT_UPDATED, 1, 1024, 2, 1, 7, "beta"},
        {3, RESULT_CONNECT_FAILED, 0, 0, 30, 0, -1, ""},
        {0, RESULT_CLOSED, 0, 4294967296, 600, 0, -1, ""},
    };
    for (const CRunReport& report : reports)
        std::printf("%s\n", RunReportUrl("", report).c_str());
}

} // namespace

int main()
{
    const std::string folder = ExeDirectory();
    if (!WriteDeltaSeeds(folder) || !WriteReleases(folder) || !WriteRecordSeeds(folder) || !WriteHandOffSeeds(folder) ||
        !WriteDigestSeeds(folder) || !WriteKeptSeeds(folder))
        return 1;
    PrintReportTargets();
    return 0;
}
