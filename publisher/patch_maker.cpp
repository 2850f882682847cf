// Patches planned per file and pair, then made one at a time: one pair's maker at once keeps the memory a
// publish of a few GB needs to that of a single patch, whatever the release's size.
#include "publisher/patch_maker.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <utility>

#include "publisher/plain_failure.h"
#include "support/delta_format.h"

namespace fs = std::filesystem;

namespace {

// A patch is listed only when at most half its file's size. The updater gains by a patch only what it saves in
// the download, and pays for it with a read of the earlier file, a rebuild and, when the player's copy turns out
// not to be the earlier version, the whole file downloaded after the patch; a patch that saves less than half is
// not worth that risk, nor the list's length and the site's space.
bool ClearlySmaller(uint64_t patchSize, uint64_t fileSize)
{
    return patchSize <= fileSize / 2;
}

// Below this size no patch can be at most half the file: its header and one segment's entry take that much.
const uint64_t SmallestPatchedFile = 2 * (DeltaHeaderBytes + DeltaSegmentBytes);

// Progress redrawn more often than this only costs time; a person cannot read it faster.
const std::chrono::milliseconds ProgressInterval(100);

struct CPatchJob {
    size_t File = 0; // index in the release
    std::string From;
    const CListedPatch* Carried = nullptr; // the site replaced's patch for this pair
    const CEarlierFile* Earlier = nullptr; // a copy of the earlier version to make it from
};

// The jobs of every file, each file's in the order its patches are listed.
std::vector<CPatchJob> PlanPatches(const std::vector<CReleaseFile>& files, const CEarlierReleases& earlier)
{
    std::vector<CPatchJob> jobs;
    for (size_t i = 0; i < files.size(); ++i) {
        const CReleaseFile& file = files[i];
        const CEarlierPath* path = earlier.Find(file.Relative);
        if (!path || file.Size < SmallestPatchedFile)
            continue;
        std::map<std::string, CPatchJob> byFrom;
        std::vector<std::string> order;
        const auto add = [&](const std::string& from) -> CPatchJob& {
            if (!byFrom.count(from))
                order.push_back(from);
            CPatchJob& job = byFrom[from];
            job.File = i;
            job.From = from;
            return job;
        };
        if (path->SiteMd5 == file.Md5)
            for (const CListedPatch& listed : path->SitePatches)
                if (listed.From != file.Md5)
                    add(listed.From).Carried = &listed;
        for (const CEarlierFile& version : path->Versions)
            if (version.Md5 != file.Md5)
                add(version.Md5).Earlier = &version;
        for (const std::string& from : order)
            jobs.push_back(byFrom[from]);
    }
    return jobs;
}

// "making patches: k of n, X of Y MiB", rewritten in place at most ten times a second.
class CMakingProgress {
public:
    explicit CMakingProgress(std::ostream* out) : Out(out) {}

    void Plan(uint64_t bytes) { ++Total, TotalBytes += bytes; }
    void Start() { ++Started; }
    void Advance(uint64_t done)
    {
        Current = done;
        const auto now = std::chrono::steady_clock::now();
        if (Out && (!Drawn || now - Shown >= ProgressInterval)) {
            Drawn = true;
            Shown = now;
            Show();
        }
    }
    void Finished(uint64_t bytes)
    {
        DoneBytes += bytes;
        Current = 0;
    }
    void End()
    {
        if (Out && Total > 0) {
            Show();
            *Out << "\n" << std::flush;
        }
    }

private:
    void Show()
    {
        *Out << "\rmaking patches: " << Started << " of " << Total << ", " << ((DoneBytes + Current) >> 20) << " of "
             << (TotalBytes >> 20) << " MiB" << std::flush;
    }

    std::ostream* Out;
    size_t Total = 0, Started = 0;
    uint64_t TotalBytes = 0, DoneBytes = 0, Current = 0;
    std::chrono::steady_clock::time_point Shown;
    bool Drawn = false;
};

class CPatchRun {
public:
    CPatchRun(std::vector<CReleaseFile>* files, CSiteLayout* layout, const FDeltaMaker& makeDelta,
              std::ostream* progress, std::vector<std::string>* warnings, CPatchCounts* counts)
        : Files(*files), Layout(*layout), MakeDelta(makeDelta), Shown(progress), Warnings(*warnings),
          Counts(*counts)
    {
    }

    bool Run(const std::vector<CPatchJob>& jobs, std::string* error)
    {
        for (const CPatchJob& job : jobs)
            if (!job.Carried)
                Shown.Plan(Files[job.File].Size);
        for (const CPatchJob& job : jobs)
            if (!RunJob(job, error))
                return false;
        Shown.End();
        return true;
    }

private:
    // The pair's patch, listed with the file when there is one; false only when the site cannot be written.
    bool RunJob(const CPatchJob& job, std::string* error)
    {
        CReleaseFile& file = Files[job.File];
        const std::pair<std::string, std::string> pair(job.From, file.Md5);
        auto done = Done.find(pair);
        if (done == Done.end()) {
            std::optional<CPatchRecord> record;
            if (job.Carried && !Carry(job, &record, error))
                return false;
            if (!record && job.Carried && job.Earlier)
                Shown.Plan(file.Size); // the listed patch is gone or changed: made again after all
            if (!record && job.Earlier && !Make(job, &record, error))
                return false;
            done = Done.emplace(pair, record).first;
        }
        if (done->second)
            file.Patches.push_back(*done->second);
        return true;
    }

    bool Carry(const CPatchJob& job, std::optional<CPatchRecord>* record, std::string* error)
    {
        const CListedPatch& listed = *job.Carried;
        if (Utf8PathMd5Hex(listed.Location) != listed.Md5) {
            Warnings.push_back("the earlier site's patch " + listed.Location + " for " + Files[job.File].Relative +
                               " is missing or changed; not carried along");
            return true;
        }
        const fs::path copy = Layout.WorkFile("carried");
        std::error_code failure;
        if (!fs::copy_file(fs::u8path(listed.Location), copy, fs::copy_options::overwrite_existing, failure)) {
            *error = "cannot copy the earlier site's patch " + listed.Location + ": " + PlainFailure(failure);
            return false;
        }
        CPatchRecord placed;
        if (!Layout.PlacePatch(copy, listed.From, Files[job.File].Md5, &placed, error))
            return false;
        *record = placed;
        ++Counts.Carried;
        return true;
    }

    bool Make(const CPatchJob& job, std::optional<CPatchRecord>* record, std::string* error)
    {
        const CReleaseFile& file = Files[job.File];
        const CEarlierFile& earlier = *job.Earlier;
        Shown.Start();
        Shown.Advance(0);
        const std::string unmade = "no patch for " + file.Relative + " from " + earlier.Md5 + ": ";
        if (!earlier.Hashed && Utf8PathMd5Hex(earlier.Location) != earlier.Md5) {
            Warnings.push_back(unmade + "the earlier site's " + earlier.Location + " is not the version it lists");
            Shown.Finished(file.Size);
            return true;
        }
        const fs::path made = Layout.WorkFile("made");
        std::string why;
        const bool written = MakeDelta(earlier.Location, Layout.StagedFile(file).u8string(), made.u8string(),
                                       [this](uint64_t done, uint64_t) { Shown.Advance(done); }, &why);
        Shown.Finished(file.Size);
        if (!written) {
            Warnings.push_back(unmade + why);
            return true;
        }
        ++Counts.Made;
        std::error_code failure;
        const uintmax_t size = fs::file_size(made, failure);
        if (failure || !ClearlySmaller(size, file.Size)) {
            fs::remove(made, failure);
            return true;
        }
        CPatchRecord placed;
        if (!Layout.PlacePatch(made, earlier.Md5, file.Md5, &placed, error))
            return false;
        *record = placed;
        ++Counts.Kept;
        return true;
    }

    std::vector<CReleaseFile>& Files;
    CSiteLayout& Layout;
    const FDeltaMaker& MakeDelta;
    CMakingProgress Shown;
    std::vector<std::string>& Warnings;
    CPatchCounts& Counts;
    // Each pair once: files of one content share one patch (and, in a plain site, one name for it).
    std::map<std::pair<std::string, std::string>, std::optional<CPatchRecord>> Done;
};

} // namespace

bool AddPatches(std::vector<CReleaseFile>* files, const CEarlierReleases& earlier, CSiteLayout* layout,
                const FDeltaMaker& makeDelta, std::ostream* progress, std::vector<std::string>* warnings,
                CPatchCounts* counts, std::string* error)
{
    const std::vector<CPatchJob> jobs = PlanPatches(*files, earlier);
    return CPatchRun(files, layout, makeDelta, progress, warnings, counts).Run(jobs, error);
}
