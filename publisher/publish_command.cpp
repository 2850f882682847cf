// update-publish publish: a release checked against what clients can install, laid out as a site in one step.
#include <algorithm>
#include <ostream>
#include <set>

#include "check/release_record.h"
#include "publisher/base_url.h"
#include "publisher/command_line.h"
#include "publisher/content_history.h"
#include "publisher/earlier_releases.h"
#include "publisher/patch_maker.h"
#include "publisher/publish_command.h"
#include "publisher/release.h"
#include "publisher/release_rules.h"
#include "publisher/site_layout.h"
#include "publisher/site_staging.h"

namespace {

struct CPublishOptions {
    std::string ReleaseFolder, BaseUrlText, OutputFolder;
    std::set<std::string> Deferred;
    std::string KeyFile, ReleaseText;
    int32_t Release = 0; // ReleaseText's number
    bool Clean = false, SkipRefused = false;
    unsigned CodePage = DefaultClientCodePage;
    std::vector<std::string> Earlier; // earlier release folders, in the order given
    ESiteLayout Layout = ESiteLayout::Plain;
    size_t Keep = 0; // publishes whose objects a content site keeps; 0: all
};

// What the publish did besides the files, for its closing line.
struct CPublishReport {
    CPatchCounts Patches;
    size_t Removed = 0, Pruned = 0;
};

bool Refuse(std::string* error, const std::string& reason)
{
    *error = reason;
    return false;
}

// An option's value into the options; false with the reason.
bool ReadOptionValue(const std::string& option, const std::string& value, CPublishOptions* options, std::string* error)
{
    if (option == "--deferred") {
        options->Deferred.insert(value);
    } else if (option == "--key") {
        options->KeyFile = value;
    } else if (option == "--release") {
        options->ReleaseText = value;
    } else if (option == "--earlier") {
        options->Earlier.push_back(value);
    } else if (option == "--layout") {
        if (value != "plain" && value != "content")
            return Refuse(error, "--layout is plain or content");
        options->Layout = value == "plain" ? ESiteLayout::Plain : ESiteLayout::Content;
    } else if (option == "--keep") {
        if (value.empty() || value.size() > 6 || value.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(value) == 0)
            return Refuse(error, "--keep needs a number of publishes from 1 to 999999");
        options->Keep = std::stoul(value);
    } else if (!ReadCodePage(value, &options->CodePage)) {
        return Refuse(error, "--code-page " + value + " is not a code page this system can convert names into");
    }
    return true;
}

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
        } else if (arg == "--deferred" || arg == "--key" || arg == "--release" || arg == "--code-page" ||
                   arg == "--earlier" || arg == "--layout" || arg == "--keep") {
            if (!hasValue) {
                *error = arg + " needs a value";
                return false;
            }
            if (!ReadOptionValue(arg, args[++i], options, error))
                return false;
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
    if (options->Keep > 0 && options->Layout != ESiteLayout::Content) {
        *error = "--keep goes with --layout content: a plain site keeps only the release it lists";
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
std::string SizeRefusal(std::vector<CReleaseFile> files, const std::string& baseUrl, const std::set<std::string>& deferred,
                        ESiteLayout layout)
{
    std::string refusal = AnswerRefusal(files.size(), 0);
    if (refusal.empty()) {
        for (CReleaseFile& file : files) {
            file.Md5.assign(32, '0');
            if (layout == ESiteLayout::Content)
                file.Url = baseUrl + "/objects/00/" + std::string(64, '0');
        }
        refusal = AnswerRefusal(files.size(), BuildAnswer(files, baseUrl, deferred).size());
    }
    return refusal;
}

// Why the release's files or the site's own would take another's place, or the empty text: a plain site holds
// the files by path beside the answer and its patches, a content site only its objects.
std::string LayoutClash(const CPublishOptions& options, const std::vector<CReleaseFile>& files, const CBaseUrl& base)
{
    if (options.Layout == ESiteLayout::Plain) {
        const std::string clash = AnswerClash(files, base.Folder);
        return clash.empty() ? PatchFolderClash(files, base.Folder) : clash;
    }
    if (!AnswerClash({{"objects", ""}}, base.Folder).empty())
        return "the site's objects would lie where the check answer get/update/patch lies; choose another base URL";
    return std::string();
}

// The earlier versions players may have: the site replaced, then each --earlier folder. False with the reason.
bool ReadEarlier(const CPublishOptions& options, const CConsole& console, CEarlierReleases* earlier, std::string* error)
{
    std::string problem;
    if (!earlier->ReadSite(options.OutputFolder, &problem))
        console.Err << "warning: " << problem << "; no patches are made from it and its removed files are not "
                                                 "carried along\n";
    for (const std::string& folder : options.Earlier)
        if (!earlier->ReadFolder(folder, console.ErrIsTerminal ? &console.Err : nullptr, error)) {
            *error = "--earlier: " + *error;
            return false;
        }
    return true;
}

// Copies the release into the site being built, hashes the copies (so that the answer matches what will be
// served even if the release changes meanwhile) and puts each where the layout serves it.
bool StageFiles(const CPublishOptions& options, CSiteStaging* staging, CSiteLayout* layout,
                std::vector<CReleaseFile>* files, const CConsole& console, std::string* error)
{
    if (!staging->CopyFilesInto(options.ReleaseFolder, *files, layout->CopyTarget(), error))
        return false;
    HashRelease(layout->CopyTarget().u8string(), files, console.ErrIsTerminal ? &console.Err : nullptr,
                layout->Kind() == ESiteLayout::Content);
    for (const CReleaseFile& file : *files)
        if (file.Md5.empty()) {
            *error = file.Relative + " could not be read back from the site being written";
            return false;
        }
    return layout->PlaceFiles(files, error);
}

// The answer, signed when a key is given; false with the reason.
bool MakeAnswer(const CPublishOptions& options, const std::string& baseText, const std::string& privateKey,
                const std::vector<CReleaseFile>& files, const std::vector<CRemovedPath>& removed,
                std::string* answer, std::string* error)
{
    if (privateKey.empty()) {
        *answer = BuildAnswer(files, baseText, options.Deferred, removed);
    } else if (!BuildSignedAnswer(BuildFileList(files, baseText, options.Deferred, removed), options.Release,
                                  privateKey, answer)) {
        *error = options.KeyFile + " is not a private key from update-publish keygen";
        return false;
    }
    *error = AnswerRefusal(files.size(), answer->size());
    return error->empty();
}

// Stages the files and their patches, writes the answer and puts the site in place; a content site then lets
// go of what only publishes before the last --keep named. False with the reason.
bool BuildSite(const CPublishOptions& options, const CBaseUrl& base, const std::string& privateKey,
               const CEarlierReleases& earlier, const FDeltaMaker& makeDelta, std::vector<CReleaseFile>* files,
               const CConsole& console, CPublishReport* report, std::string* error)
{
    CSiteStaging staging(options.OutputFolder);
    if (!staging.Begin(error))
        return false;
    const bool content = options.Layout == ESiteLayout::Content;
    const std::string root = staging.Root().u8string();
    CSiteLayout layout(options.Layout, staging.Root(), staging.WorkFolder(), base.Folder, base.Text);
    if ((content && !KeepEarlierObjects(options.OutputFolder, root, error)) ||
        !StageFiles(options, &staging, &layout, files, console, error))
        return false;
    std::vector<std::string> warnings;
    const bool patched = AddPatches(files, earlier, &layout, makeDelta, console.ErrIsTerminal ? &console.Err : nullptr,
                                    &warnings, &report->Patches, error);
    for (const std::string& warning : warnings)
        console.Err << "warning: " << warning << "\n";
    const std::vector<CRemovedPath> removed = earlier.Removed(*files, options.CodePage);
    report->Removed = removed.size();
    std::string answer;
    if (!patched || !MakeAnswer(options, base.Text, privateKey, *files, removed, &answer, error) ||
        (content && !RecordObjects(root, layout.Objects(), error)) || !staging.WriteAnswer(answer, error) ||
        !staging.Commit(error))
        return false;
    std::string pruneNote;
    if (content)
        report->Pruned = PruneObjects(options.OutputFolder, options.Keep, &pruneNote);
    for (const std::string& note : {staging.LeftoverNote(), pruneNote})
        if (!note.empty())
            console.Err << "warning: " << note << "\n";
    return true;
}

// The closing line: what was published, left out, patched and removed.
void ReportPublished(const CPublishOptions& options, const std::string& baseText, size_t published, size_t listed,
                     bool anyEarlier, const CPublishReport& report, const CConsole& console)
{
    console.Err << "published " << published << " files to " << options.OutputFolder << " for " << baseText;
    if (published < listed)
        console.Err << " (" << listed - published << " left out)";
    if (anyEarlier)
        console.Err << "; patches: " << report.Patches.Made << " made, " << report.Patches.Kept << " kept, "
                    << report.Patches.Carried << " carried along";
    if (report.Removed > 0)
        console.Err << "; " << report.Removed << " removed path(s) listed";
    if (report.Pruned > 0)
        console.Err << "; " << report.Pruned << " object(s) only older publishes named removed";
    console.Err << "\n";
}

} // namespace

int PublishCommand(const std::vector<std::string>& args, const CConsole& console)
{
    return PublishCommandWith(args, console, MakeDelta);
}

int PublishCommandWith(const std::vector<std::string>& args, const CConsole& console, const FDeltaMaker& makeDelta)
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
    error = LayoutClash(options, files, base);
    if (error.empty())
        error = SizeRefusal(files, base.Text, options.Deferred, options.Layout);
    CEarlierReleases earlier;
    CPublishReport report;
    if (!error.empty() || !ReadEarlier(options, console, &earlier, &error) ||
        !BuildSite(options, base, privateKey, earlier, makeDelta, &files, console, &report, &error))
        return Failure(console, error + "; nothing was published");
    ReportPublished(options, base.Text, files.size(), listed, earlier.Any(), report, console);
    return 0;
}
