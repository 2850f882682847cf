// Staging a site beside its output folder and swapping it into place.
#include "publisher/site_staging.h"

#include <cerrno>
#include <fstream>
#include <set>

#include "platform/process.h"
#include "publisher/base_url.h"
#include "publisher/gzip_text.h"
#include "publisher/plain_failure.h"
#include "publisher/release_rules.h"
#include "publisher/site_switch.h"

namespace fs = std::filesystem;

namespace {

const char* const AnswerPath = "get/update/patch";
// The answer gzipped, for servers that hand a client accepting gzip the precompressed file (nginx gzip_static).
const char* const PrecompressedAnswerPath = "get/update/patch.gz";
// Lists every file of a site, so that --clean never replaces a folder with anything else in it.
const char* const SiteMarker = ".update-publish";
const char* const MarkerHeading = "# A site update-publish wrote: every file in it, one a line. publish --clean "
                                  "replaces it only while it holds no other file.";

// The folder's absolute form without a trailing separator, so that a name can be put beside it.
fs::path FolderPath(const std::string& folder)
{
    std::error_code failure;
    fs::path path = fs::absolute(fs::u8path(folder), failure).lexically_normal();
    if (!path.has_filename())
        path = path.parent_path();
    return path;
}

// True when inner is outer or lies in it, as the disk sees them: each existing ancestor of inner is compared with
// outer by file identity, so that letter case, short names and links cannot hide one in the other.
bool IsWithin(const fs::path& inner, const fs::path& outer)
{
    std::error_code failure;
    if (!fs::exists(outer, failure))
        return false;
    for (fs::path at = fs::weakly_canonical(inner, failure);; at = at.parent_path()) {
        if (fs::exists(at, failure) && fs::equivalent(at, outer, failure))
            return true;
        if (at == at.parent_path())
            return false;
    }
}

// What a site's marker says update-publish wrote: every file below its top (Whole), or, in a marker written
// before markers listed every file, the names at its top. Empty when there is no marker.
struct CMarkedSite {
    bool Whole = false;
    std::set<std::string> Names; // relative, "/" between folders
    std::set<std::string> Folders; // every folder the names lie in
};

CMarkedSite MarkedSite(const fs::path& site)
{
    CMarkedSite marked;
    std::ifstream marker(site / SiteMarker);
    for (std::string line; std::getline(marker, line);) {
        if (line == MarkerHeading)
            marked.Whole = true;
        if (line.empty() || line[0] == '#')
            continue;
        marked.Names.insert(line);
        for (size_t slash = line.find('/'); slash != std::string::npos; slash = line.find('/', slash + 1))
            marked.Folders.insert(line.substr(0, slash));
    }
    return marked;
}

// The first entry of the site that its marker does not account for, or the empty text; a folder counts when a
// marked file lies in it. An old marker accounts for the top only.
std::string UnmarkedEntry(const fs::path& site, const CMarkedSite& marked, std::error_code* failure)
{
    for (fs::recursive_directory_iterator entry(site, *failure), end; !*failure && entry != end;
         entry.increment(*failure)) {
        const std::string name = entry->path().lexically_relative(site).generic_u8string();
        const bool folder = entry->is_directory() && !entry->is_symlink();
        if (!marked.Whole && folder)
            entry.disable_recursion_pending();
        if (name == SiteMarker || marked.Names.count(name) || (folder && marked.Folders.count(name)) ||
            (folder && !marked.Whole && marked.Names.count(name)))
            continue;
        return name;
    }
    return std::string();
}

// Why an existing output may not be replaced by a new site, or the empty text when it may.
std::string ReplacementRefusal(const fs::path& output, bool replace)
{
    const CMarkedSite marked = MarkedSite(output);
    if (marked.Names.empty())
        return "the output folder " + output.u8string() +
               " holds files that are not a site update-publish wrote; choose a new or empty folder";
    std::error_code failure;
    const std::string unmarked = UnmarkedEntry(output, marked, &failure);
    if (failure)
        return "cannot read the output folder " + output.u8string() + ": " + PlainFailure(failure);
    if (!unmarked.empty())
        return "the output folder " + output.u8string() + " holds " + unmarked +
               ", which update-publish did not write and a new site would delete; move it elsewhere";
    if (!replace)
        return "the output folder " + output.u8string() +
               " holds an earlier site; add --clean to replace it whole (files that left the release go with it)";
    return std::string();
}

bool Fail(std::string* error, const std::string& action, const fs::path& path, const std::error_code& failure)
{
    *error = "cannot " + action + " " + path.u8string() + ": " + PlainFailure(failure);
    return false;
}

bool WriteWhole(const fs::path& path, const std::string& content, const std::string& what, std::string* error)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    file.close();
    if (!file)
        return Fail(error, "write " + what, path, std::error_code(errno, std::generic_category()));
    return true;
}

} // namespace

std::string OutputRefusal(const std::string& releaseFolder, const std::string& outputFolder, bool replace)
{
    const fs::path release = FolderPath(releaseFolder), output = FolderPath(outputFolder);
    if (IsWithin(output, release))
        return "the output folder lies inside the release folder, so the next publish would take the site for "
               "part of the release; choose a folder outside it";
    if (IsWithin(release, output))
        return "the release folder lies inside the output folder, which the site replaces";
    std::error_code failure;
    const fs::file_status status = fs::status(output, failure);
    if (!fs::exists(status))
        return std::string();
    if (!fs::is_directory(status))
        return "the output " + output.u8string() + " is a file, not a folder";
    const fs::directory_iterator first(output, failure);
    if (failure)
        return "cannot read the output folder " + output.u8string() + ": " + PlainFailure(failure);
    return first == fs::directory_iterator() ? std::string() : ReplacementRefusal(output, replace);
}

std::string AnswerClash(const std::vector<CReleaseFile>& files, const std::string& siteFolder)
{
    // The answer needs get, get/update, get/update/patch and patch.gz beside it; a file at any of them, or a
    // folder at the last two, takes its place.
    for (const char* const answerPath : {AnswerPath, PrecompressedAnswerPath}) {
        const std::string answer = FoldedPath(answerPath) + "\\";
        const auto clashes = [&](const std::string& path) {
            const std::string key = FoldedPath(path) + "\\";
            return answer.compare(0, key.size(), key) == 0 || key.compare(0, answer.size(), answer) == 0;
        };
        for (const CReleaseFile& file : files)
            if (clashes((siteFolder.empty() ? "" : siteFolder + "/") + file.Relative))
                return "the release's " + file.Relative + " would be served where the check answer " +
                       answerPath + " lies";
    }
    return std::string();
}

// The site and the work folder share one folder beside the output, so that nothing of the work can be
// published, whatever the release's names, and one removal takes what is left.
CSiteStaging::CSiteStaging(const std::string& outputFolder)
    : Output(FolderPath(outputFolder)), Holder(BesideOutput(Output, "publishing")), Staging(Holder / "site"),
      Work(Holder / "work")
{
}

CSiteStaging::~CSiteStaging()
{
    std::error_code ignored;
    fs::remove_all(Holder, ignored); // once committed, the site is no longer in it
}

bool CSiteStaging::Begin(std::string* error)
{
    if (!ClearLeftovers(Output, &Notes, error))
        return false;
    std::error_code failure;
    fs::remove_all(Holder, failure); // what an interrupted run of a process with the same id left
    for (const fs::path& folder : {Staging, Work})
        if (!fs::create_directories(folder, failure))
            return Fail(error, "create the staging folder", folder, failure);
    return true;
}

bool CSiteStaging::CopyFiles(const std::string& releaseFolder, const std::vector<CReleaseFile>& files,
                             const std::string& siteFolder, std::string* error)
{
    return CopyFilesInto(releaseFolder, files, Staging / fs::u8path(siteFolder), error);
}

bool CSiteStaging::CopyFilesInto(const std::string& releaseFolder, const std::vector<CReleaseFile>& files,
                                 const fs::path& site, std::string* error)
{
    const fs::path release = fs::u8path(releaseFolder);
    for (const CReleaseFile& file : files) {
        const fs::path target = site / fs::u8path(file.Relative);
        std::error_code failure;
        fs::create_directories(target.parent_path(), failure);
        if (failure)
            return Fail(error, "create the folder", target.parent_path(), failure);
        if (!fs::copy_file(release / fs::u8path(file.Relative), target, failure))
            return Fail(error, "copy " + file.Relative + " to", target, failure);
    }
    return true;
}

std::string CSiteStaging::StagedFolder(const std::string& siteFolder) const
{
    return (Staging / fs::u8path(siteFolder)).u8string();
}

bool CSiteStaging::WriteAnswer(const std::string& answer, std::string* error, const std::string& relative)
{
    const fs::path path = Staging / fs::u8path(relative), gzipped = Staging / fs::u8path(relative + ".gz");
    std::error_code failure;
    fs::create_directories(path.parent_path(), failure);
    if (failure)
        return Fail(error, "create the folder", path.parent_path(), failure);
    // A file carried from the earlier site is a hard link to it: written through, it would change that site.
    fs::remove(path, failure);
    fs::remove(gzipped, failure);
    const std::string gzip = GzipText(answer);
    if (gzip.empty()) {
        *error = "cannot compress the check answer";
        return false;
    }
    if (!WriteWhole(path, answer, "the check answer", error) ||
        !WriteWhole(gzipped, gzip, "the compressed check answer", error))
        return false;
    // One time on both: a server that tells clients the answer's date tells the same for either form.
    fs::last_write_time(gzipped, fs::last_write_time(path, failure), failure);
    if (failure)
        return Fail(error, "set the time of", gzipped, failure);
    return true;
}

bool CSiteStaging::Mark(std::string* error)
{
    std::ofstream marker(Staging / SiteMarker, std::ios::binary | std::ios::trunc);
    marker << MarkerHeading << "\n";
    std::error_code failure;
    for (fs::recursive_directory_iterator entry(Staging, failure), end; !failure && entry != end;
         entry.increment(failure))
        if (!entry->is_directory() && entry->path().filename() != SiteMarker)
            marker << entry->path().lexically_relative(Staging).generic_u8string() << "\n";
    marker.close();
    if (failure || !marker)
        return Fail(error, "write the site's marker in", Staging,
                    failure ? failure : std::error_code(errno, std::generic_category()));
    return true;
}

bool CSiteStaging::Commit(std::string* error)
{
    return Mark(error) && SwitchSite(Output, Staging, &Notes, error);
}

bool LayOutRelease(const std::string& releaseFolder, const std::vector<CReleaseFile>& files,
                   const std::string& answer, const std::string& baseUrl, const std::string& outputFolder,
                   std::string* error)
{
    CBaseUrl base;
    if (!ParseBaseUrl(baseUrl, &base, error))
        return false;
    *error = OutputRefusal(releaseFolder, outputFolder, true);
    if (error->empty())
        *error = AnswerClash(files, base.Folder);
    if (!error->empty())
        return false;
    CSiteStaging staging(outputFolder);
    return staging.Begin(error) && staging.CopyFiles(releaseFolder, files, base.Folder, error) &&
           staging.WriteAnswer(answer, error) && staging.Commit(error);
}
