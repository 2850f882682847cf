// update-publish publish: a release checked against what clients can install, laid out as a site in one step.
#include <algorithm>
#include <ostream>
#include <set>

#include "check/list_expiry.h"
#include "publisher/base_url.h"
#include "publisher/command_line.h"
#include "publisher/content_history.h"
#include "publisher/earlier_releases.h"
#include "publisher/key_file.h"
#include "publisher/patch_maker.h"
#include "publisher/publish_command.h"
#include "publisher/publish_options.h"
#include "publisher/release.h"
#include "publisher/release_lines.h"
#include "publisher/release_rules.h"
#include "publisher/rollout.h"
#include "publisher/served_release.h"
#include "publisher/site_layout.h"
#include "publisher/site_staging.h"

namespace {

// What the publish did besides the files, for its closing line.
struct CPublishReport {
    CPatchCounts Patches;
    size_t Removed = 0, Pruned = 0;
};

// How the list is signed: the key, and the expiry the list states. Empty for an unsigned list.
struct CSigning {
    std::string PrivateKey;
    int64_t Expires = 0; // seconds since 1970
};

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
            file.Sha256.assign(64, '0');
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
    if (!earlier->ReadSite(options.OutputFolder, &problem, options.Channel))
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
    HashRelease(layout->CopyTarget().u8string(), files, console.ErrIsTerminal ? &console.Err : nullptr, true);
    for (const CReleaseFile& file : *files)
        if (file.Md5.empty()) {
            *error = file.Relative + " could not be read back from the site being written";
            return false;
        }
    return layout->PlaceFiles(files, error);
}

// The answer, signed when a key is given; false with the reason. A signed answer may stand in for the served
// one under the same release only when it is that very answer.
bool MakeAnswer(const CPublishOptions& options, const std::string& baseText, const CSigning& signing,
                const std::vector<CReleaseFile>& files, const std::vector<CRemovedPath>& removed,
                std::string* answer, std::string* error)
{
    const auto onLine = [&](const std::string& list) {
        return options.Channel.empty() ? list : WithListMember(list, "Channel", "\"" + options.Channel + "\"");
    };
    if (signing.PrivateKey.empty()) {
        *answer = BuildUnsignedAnswer(onLine(BuildFileList(files, baseText, options.Deferred, removed)));
    } else if (!BuildSignedAnswer(onLine(BuildFileList(files, baseText, options.Deferred, removed,
                                                       UtcText(signing.Expires))),
                                  options.Release, signing.PrivateKey, answer)) {
        *error = KeyNameShown(options.KeyFile) + " is not a private key from update-publish keygen";
        return false;
    } else if (options.RolloutPercent < 0) {
        *error = ReleaseNumberRefusal(ReadServedAnswer(options.OutputFolder, options.Channel), options.Release, answer);
        if (!error->empty())
            return false;
    }
    *error = AnswerRefusal(files.size(), answer->size());
    return error->empty();
}

// The answer where the line serves it and, when numbered, its copy among the line's published lists; a staged
// release's answer goes only there, and the line's answer, as served, points to it.
bool WriteLineAnswers(const CPublishOptions& options, const CSigning& signing, const std::string& answer,
                      CSiteStaging* staging, std::string* error)
{
    if (!options.ReleaseText.empty() &&
        !staging->WriteAnswer(answer, error, ReleaseListPathOf(options.Channel, options.Release)))
        return false;
    if (options.RolloutPercent < 0)
        return staging->WriteAnswer(answer, error, AnswerPathOf(options.Channel));
    std::string pointing;
    return PointAnswerAt(options.OutputFolder, options.Channel, options.Release, options.RolloutPercent,
                         signing.PrivateKey, &pointing, error) &&
           staging->WriteAnswer(pointing, error, AnswerPathOf(options.Channel));
}

std::set<std::string> WithServedObjects(std::set<std::string> objects, const std::filesystem::path& staged)
{
    const std::set<std::string> served = ObjectsOfServedLists(staged);
    objects.insert(served.begin(), served.end());
    return objects;
}

// Stages the files and their patches, writes the answer and puts the site in place; a content site then lets
// go of what only publishes before the last --keep named. False with the reason.
bool BuildSite(const CPublishOptions& options, const CBaseUrl& base, const CSigning& signing,
               const CEarlierReleases& earlier, const FDeltaMaker& makeDelta, std::vector<CReleaseFile>* files,
               const CConsole& console, CPublishReport* report, std::string* error)
{
    CSiteStaging staging(options.OutputFolder);
    const bool begun = staging.Begin(error);
    for (const std::string& note : staging.TakeNotes())
        console.Err << "warning: " << note << "\n";
    if (!begun)
        return false;
    const bool content = options.Layout == ESiteLayout::Content;
    const std::string root = staging.Root().u8string();
    CSiteLayout layout(options.Layout, staging.Root(), staging.WorkFolder(), base.Folder, base.Text);
    if ((content && !KeepEarlierObjects(options.OutputFolder, root, error)) ||
        !CarryAnswers(options.OutputFolder, staging.Root(), options.Channel, error) ||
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
    if (!patched || !MakeAnswer(options, base.Text, signing, *files, removed, &answer, error) ||
        !WriteLineAnswers(options, signing, answer, &staging, error) ||
        (content && !RecordObjects(root, WithServedObjects(layout.Objects(), staging.Root()), error)) ||
        !staging.Commit(error))
        return false;
    std::string pruneNote;
    if (content)
        report->Pruned = PruneObjects(options.OutputFolder, options.Keep, &pruneNote);
    std::vector<std::string> notes = staging.TakeNotes();
    notes.push_back(pruneNote);
    for (const std::string& note : notes)
        if (!note.empty())
            console.Err << "warning: " << note << "\n";
    return true;
}

// The closing line: what was published, left out, patched and removed, and how it is signed.
void ReportPublished(const CPublishOptions& options, const std::string& baseText, size_t published, size_t listed,
                     bool anyEarlier, const CPublishReport& report, const CSigning& signing, const CConsole& console)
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
    if (!signing.PrivateKey.empty())
        console.Err << "; signed with " << KeyNameShown(options.KeyFile) << " as release " << options.Release
                    << ", valid until " << UtcText(signing.Expires) << " (re-sign before then)";
    if (!options.Channel.empty())
        console.Err << "; on the line " << options.Channel;
    if (options.RolloutPercent >= 0)
        console.Err << "; staged for " << options.RolloutPercent << " % of installs (update-publish rollout "
                    << options.OutputFolder << " --percent N widens, halts or, at 100, promotes it)";
    console.Err << "\n";
}

// The key and the expiry of a signed publish; false with the reason.
bool ReadSigning(const CPublishOptions& options, CSigning* signing, std::string* error)
{
    if (options.KeyFile.empty())
        return true;
    signing->Expires = ExpiryAfter(NowSeconds(), options.ExpiryDays);
    return ReadKeyFile(options.KeyFile, EKeyKind::Private, &signing->PrivateKey, error);
}

// The release's files, or why there are none to publish.
bool ListFiles(const CPublishOptions& options, std::vector<CReleaseFile>* files, std::string* error)
{
    if (!ListRelease(options.ReleaseFolder, files, error))
        return false;
    if (files->empty())
        *error = "the release folder " + options.ReleaseFolder + " holds no files; its list would tell every "
                 "client that nothing belongs to the release";
    return !files->empty();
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
    if (!ReadPublishOptions(args, &options, &error))
        return UsageError(console, "publish", error);
    CBaseUrl base;
    if (!ParseBaseUrl(options.BaseUrlText, &base, &error))
        return Failure(console, error + ": " + ArgumentShown(options.BaseUrlText));
    CSigning signing;
    std::vector<CReleaseFile> files;
    if (!ReadSigning(options, &signing, &error) || !ListFiles(options, &files, &error))
        return Failure(console, error + "; nothing was published");
    error = OutputRefusal(options.ReleaseFolder, options.OutputFolder, options.Clean);
    if (error.empty() && !signing.PrivateKey.empty())
        error = ReleaseNumberRefusal(ReadServedAnswer(options.OutputFolder, options.Channel), options.Release, nullptr);
    if (error.empty() && options.RolloutPercent >= 0)
        error = RolloutRefusal(options.OutputFolder, options.Channel, options.Release);
    if (!error.empty())
        return Failure(console, error);
    const size_t listed = files.size();
    const std::vector<CReleaseFile> listedFiles = files;
    if (!ApplyRefusals(options, &files, console))
        return 2;
    if (files.empty())
        return Failure(console, "every file of the release was left out; nothing was published");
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
        !BuildSite(options, base, signing, earlier, makeDelta, &files, console, &report, &error))
        return Failure(console, error + "; nothing was published");
    ReportPublished(options, base.Text, files.size(), listed, earlier.Any(), report, signing, console);
    return 0;
}
