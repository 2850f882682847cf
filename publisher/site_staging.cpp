// Staging a site beside its output folder and swapping it into place.
#include "publisher/site_staging.h"

#include <fstream>

#include "platform/process.h"
#include "publisher/base_url.h"
#include "publisher/plain_failure.h"
#include "publisher/release_rules.h"

namespace fs = std::filesystem;

namespace {

const char* const AnswerPath = "get/update/patch";

// The folder's absolute form without a trailing separator, so that a name can be put beside it.
fs::path FolderPath(const std::string& folder)
{
    std::error_code failure;
    fs::path path = fs::absolute(fs::u8path(folder), failure).lexically_normal();
    if (!path.has_filename())
        path = path.parent_path();
    return path;
}

// A sibling of the output, unique to this process.
fs::path Beside(const fs::path& output, const std::string& purpose)
{
    return output.parent_path() / fs::u8path(output.filename().u8string() + "." + purpose + "-" +
                                              std::to_string(CurrentProcessId()));
}

// True when inner is outer or lies in it, as the disk resolves both (links followed).
bool IsWithin(const fs::path& inner, const fs::path& outer)
{
    std::error_code failure;
    const fs::path a = fs::weakly_canonical(inner, failure), b = fs::weakly_canonical(outer, failure);
    auto part = a.begin();
    for (const fs::path& component : b) {
        if (component.empty())
            continue;
        if (part == a.end() || *part != component)
            return false;
        ++part;
    }
    return true;
}

bool Fail(std::string* error, const std::string& action, const fs::path& path, const std::error_code& failure)
{
    *error = "cannot " + action + " " + path.u8string() + ": " + PlainFailure(failure);
    return false;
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
    if (fs::directory_iterator(output, failure) == fs::directory_iterator())
        return std::string();
    if (!fs::is_regular_file(output / AnswerPath, failure))
        return "the output folder " + output.u8string() +
               " holds files that are not a site update-publish wrote; choose a new or empty folder";
    if (!replace)
        return "the output folder " + output.u8string() +
               " holds an earlier site; add --clean to replace it whole (files that left the release go with it)";
    return std::string();
}

CSiteStaging::CSiteStaging(const std::string& outputFolder)
    : Output(FolderPath(outputFolder)), Staging(Beside(Output, "publishing"))
{
}

CSiteStaging::~CSiteStaging()
{
    std::error_code ignored;
    if (!Committed)
        fs::remove_all(Staging, ignored);
}

bool CSiteStaging::Begin(std::string* error)
{
    std::error_code failure;
    fs::remove_all(Staging, failure); // what an interrupted run of a process with the same id left
    if (!fs::create_directories(Staging, failure))
        return Fail(error, "create the staging folder", Staging, failure);
    return true;
}

bool CSiteStaging::CopyFiles(const std::string& releaseFolder, const std::vector<CReleaseFile>& files,
                             const std::string& siteFolder, std::string* error)
{
    const fs::path release = fs::u8path(releaseFolder), site = Staging / fs::u8path(siteFolder);
    const std::string answerKey = FoldedPath(AnswerPath);
    for (const CReleaseFile& file : files) {
        if (FoldedPath((siteFolder.empty() ? "" : siteFolder + "/") + file.Relative) == answerKey) {
            *error = "the release's " + file.Relative + " would be served in the place of the check answer";
            return false;
        }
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

bool CSiteStaging::WriteAnswer(const std::string& answer, std::string* error)
{
    const fs::path path = Staging / AnswerPath;
    std::error_code failure;
    fs::create_directories(path.parent_path(), failure);
    if (failure)
        return Fail(error, "create the folder", path.parent_path(), failure);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << answer;
    file.close();
    if (!file)
        return Fail(error, "write the check answer", path, std::make_error_code(std::errc::io_error));
    return true;
}

bool CSiteStaging::Commit(std::string* error)
{
    const fs::path previous = Beside(Output, "previous");
    std::error_code failure;
    const bool replacing = fs::exists(Output, failure);
    if (replacing) {
        fs::remove_all(previous, failure);
        fs::rename(Output, previous, failure);
        if (failure)
            return Fail(error, "move the earlier site aside from", Output, failure);
    }
    fs::rename(Staging, Output, failure);
    if (failure) {
        std::error_code ignored;
        if (replacing)
            fs::rename(previous, Output, ignored);
        return Fail(error, "move the new site into", Output, failure);
    }
    Committed = true;
    if (replacing)
        fs::remove_all(previous, failure);
    return true;
}

bool LayOutRelease(const std::string& releaseFolder, const std::vector<CReleaseFile>& files,
                   const std::string& answer, const std::string& baseUrl, const std::string& outputFolder,
                   std::string* error)
{
    CBaseUrl base;
    if (!ParseBaseUrl(baseUrl, &base, error))
        return false;
    CSiteStaging staging(outputFolder);
    return staging.Begin(error) && staging.CopyFiles(releaseFolder, files, base.Folder, error) &&
           staging.WriteAnswer(answer, error) && staging.Commit(error);
}
