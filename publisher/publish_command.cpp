// update-publish publish: a release checked against what clients can install, laid out as a site in one step.
#include <algorithm>
#include <ostream>
#include <set>

#include "check/release_record.h"
#include "publisher/base_url.h"
#include "publisher/command_line.h"
#include "publisher/release.h"
#include "publisher/release_rules.h"
#include "publisher/site_staging.h"

namespace {

struct CPublishOptions {
    std::string ReleaseFolder, BaseUrlText, OutputFolder;
    std::set<std::string> Deferred;
    std::string KeyFile, ReleaseText;
    int32_t Release = 0; // ReleaseText's number
    bool Clean = false, SkipRefused = false;
    unsigned CodePage = DefaultClientCodePage;
};

// The options, or the reason they cannot be used in error.
bool ReadOptions(const std::vector<std::string>& args, CPublishOptions* options, std::string* error)
{
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--clean") {
            options->Clean = true;
        } else if (arg == "--skip-refused") {
            options->SkipRefused = true;
        } else if (arg == "--deferred" || arg == "--key" || arg == "--release" || arg == "--code-page") {
            if (!hasValue) {
                *error = arg + " needs a value";
                return false;
            }
            const std::string& value = args[++i];
            if (arg == "--deferred")
                options->Deferred.insert(value);
            else if (arg == "--key")
                options->KeyFile = value;
            else if (arg == "--release")
                options->ReleaseText = value;
            else if (!ReadCodePage(value, &options->CodePage)) {
                *error = "--code-page " + value + " is not a code page this system can convert names into";
                return false;
            }
        } else if (arg.rfind("--", 0) == 0) {
            *error = "unknown option " + arg;
            return false;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 3) {
        *error = "publish needs a release folder, a base URL and an output folder";
        return false;
    }
    options->ReleaseFolder = positional[0];
    options->BaseUrlText = positional[1];
    options->OutputFolder = positional[2];
    if (options->KeyFile.empty() != options->ReleaseText.empty()) {
        *error = "--key and --release go together";
        return false;
    }
    if (!options->ReleaseText.empty() && !ReleaseFromText(options->ReleaseText, &options->Release)) {
        *error = "--release needs a number from 0 to 999999999";
        return false;
    }
    return true;
}

// The private key file's text without surrounding blanks.
std::string ReadKeyFile(const std::string& path)
{
    std::string key = ReadUtf8PathText(path);
    const size_t first = key.find_first_not_of(" \t\r\n");
    const size_t last = key.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : key.substr(first, last - first + 1);
}

// Leaves out, or refuses, the files clients could not install; false when the publish must stop.
bool ApplyRefusals(const CPublishOptions& options, std::vector<CReleaseFile>* files, const CConsole& console)
{
    std::vector<std::string> paths;
    for (const CReleaseFile& file : *files)
        paths.push_back(file.Relative);
    const std::vector<std::string> reasons = ReleaseRefusals(paths, options.CodePage);
    std::vector<CReleaseFile> kept;
    for (size_t i = 0; i < files->size(); ++i) {
        if (reasons[i].empty())
            kept.push_back((*files)[i]);
        else
            console.Err << (options.SkipRefused ? "warning: left out " : "refused: ") << paths[i] << ": "
                        << reasons[i] << "\n";
    }
    const size_t refused = files->size() - kept.size();
    if (refused > 0 && !options.SkipRefused) {
        console.Err << "update-publish: clients could not install " << refused
                    << " file(s); nothing was published. Rename or remove them, or add --skip-refused to leave "
                       "them out.\n";
        return false;
    }
    files->swap(kept);
    return true;
}

// An answer the updater cannot read whole must not reach the server: every client would only report a
// failure. Every digest has 32 digits, so this is known before the long copying and hashing start.
std::string SizeRefusal(std::vector<CReleaseFile> files, const std::string& baseUrl, const std::set<std::string>& deferred)
{
    std::string refusal = AnswerRefusal(files.size(), 0);
    if (refusal.empty()) {
        for (CReleaseFile& file : files)
            file.Md5.assign(32, '0');
        refusal = AnswerRefusal(files.size(), BuildAnswer(files, baseUrl, deferred).size());
    }
    return refusal;
}

// Copies, hashes what was copied, writes the answer and puts the site in place; false with the reason.
bool BuildSite(const CPublishOptions& options, const CBaseUrl& base, const std::string& privateKey,
               std::vector<CReleaseFile>* files, const CConsole& console, std::string* error)
{
    CSiteStaging staging(options.OutputFolder);
    if (!staging.Begin(error) || !staging.CopyFiles(options.ReleaseFolder, *files, base.Folder, error))
        return false;
    HashRelease(staging.StagedFolder(base.Folder), files, console.ErrIsTerminal ? &console.Err : nullptr);
    for (const CReleaseFile& file : *files)
        if (file.Md5.empty()) {
            *error = file.Relative + " could not be read back from the site being written";
            return false;
        }
    std::string answer;
    if (privateKey.empty()) {
        answer = BuildAnswer(*files, base.Text, options.Deferred);
    } else if (!BuildSignedAnswer(BuildFileList(*files, base.Text, options.Deferred), options.Release, privateKey,
                                  &answer)) {
        *error = options.KeyFile + " is not a private key from update-publish keygen";
        return false;
    }
    *error = AnswerRefusal(files->size(), answer.size());
    if (!error->empty() || !staging.WriteAnswer(answer, error) || !staging.Commit(error))
        return false;
    if (!staging.LeftoverNote().empty())
        console.Err << "warning: " << staging.LeftoverNote() << "\n";
    return true;
}

} // namespace

int PublishCommand(const std::vector<std::string>& args, const CConsole& console)
{
    CPublishOptions options;
    std::string error;
    if (!ReadOptions(args, &options, &error))
        return UsageError(console, "publish", error);
    CBaseUrl base;
    if (!ParseBaseUrl(options.BaseUrlText, &base, &error))
        return Failure(console, error + ": " + options.BaseUrlText);
    const std::string privateKey = options.KeyFile.empty() ? std::string() : ReadKeyFile(options.KeyFile);
    if (!options.KeyFile.empty() && privateKey.empty())
        return Failure(console, "cannot read the private key " + options.KeyFile);
    std::vector<CReleaseFile> files;
    if (!ListRelease(options.ReleaseFolder, &files, &error))
        return Failure(console, error);
    error = OutputRefusal(options.ReleaseFolder, options.OutputFolder, options.Clean);
    if (!error.empty())
        return Failure(console, error);
    const size_t listed = files.size();
    const std::vector<CReleaseFile> listedFiles = files;
    if (!ApplyRefusals(options, &files, console))
        return 2;
    const auto lists = [](const std::vector<CReleaseFile>& in, const std::string& path) {
        return std::any_of(in.begin(), in.end(), [&](const CReleaseFile& f) { return f.Relative == path; });
    };
    for (const std::string& path : options.Deferred)
        if (!lists(files, path))
            return UsageError(console, "publish", "--deferred " + path + (lists(listedFiles, path)
                                                                              ? " was left out of the release"
                                                                              : " is not a file of the release"));
    error = AnswerClash(files, base.Folder);
    if (error.empty())
        error = SizeRefusal(files, base.Text, options.Deferred);
    if (!error.empty() || !BuildSite(options, base, privateKey, &files, console, &error))
        return Failure(console, error + "; nothing was published");
    console.Err << "published " << files.size() << " files to " << options.OutputFolder << " for " << base.Text;
    if (files.size() < listed)
        console.Err << " (" << listed - files.size() << " left out)";
    console.Err << "\n";
    return 0;
}
