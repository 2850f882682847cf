// update-publish rollout and rollback, and the staged answer a publish --rollout writes.
#include "publisher/rollout.h"

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "check/list_routing.h"
#include "check/signed_list.h"
#include "publisher/base_url.h"
#include "publisher/expiry_date.h"
#include "publisher/gzip_text.h"
#include "publisher/key_file.h"
#include "publisher/plain_failure.h"
#include "publisher/publish_command.h"
#include "publisher/publish_options.h"
#include "publisher/release.h"
#include "publisher/release_lines.h"
#include "publisher/site_switch.h"
#include "support/channel_name.h"
#include "support/json_document.h"
#include "support/whole_file.h"

namespace fs = std::filesystem;

namespace {

// A line's answer as the site serves it.
struct CServedLine {
    // True only when the answer has both a signature and a release number that is not negative.
    bool Signed = false;
    int32_t Release = 0;
    // The list is kept as the text ResultData holds, so that members can be added or cut without
    // writing the rest again.
    std::string List;
    CListRouting Routing;
};

bool ReadServedLine(const std::string& output, const std::string& channel, CServedLine* line, std::string* error)
{
    const fs::path path = fs::u8path(output) / fs::u8path(AnswerPathOf(channel));
    CJsonDocument envelope;
    // A missing or unreadable answer reads as the empty text and so ends in the same error as an
    // answer without a list.
    if (!envelope.Parse(ReadUtf8PathText(path.u8string())) || envelope.GetText("/ResultData").empty()) {
        *error = "the site serves no answer at " + path.u8string();
        return false;
    }
    line->Signed = !envelope.GetString("/Signature").empty() && envelope.GetCount("/Release") >= 0;
    line->Release = envelope.GetInt("/Release");
    line->List = envelope.GetString("/ResultData");
    // A malformed routing member fails the whole read, so that no caller acts on a line whose
    // rollout state is unknown.
    if (!ReadListRouting(line->List, &line->Routing)) {
        *error = "the answer at " + path.u8string() + " has a malformed Channel or Rollout member";
        return false;
    }
    return true;
}

// The line's answer and its gzip, each replaced in one rename (a client reads the earlier answer or the new
// one), the gzip first, then given the answer's time as a publish gives it.
bool ReplaceLineAnswer(const std::string& output, const std::string& channel, const std::string& answer,
                       std::string* error)
{
    const fs::path path = fs::u8path(output) / fs::u8path(AnswerPathOf(channel));
    const fs::path gzipped = path.u8string() + ".gz";
    const std::string gzip = GzipText(answer);
    // The conditions run in order: if compressing or writing the gzip fails, the answer itself is
    // left as it was. If only the last write fails, the new gzip already lies beside the earlier
    // answer, which is why the callers' message does not say that nothing changed.
    if (gzip.empty() || !WriteFileWhole(gzipped.string(), gzip) || !WriteFileWhole(path.string(), answer)) {
        *error = "cannot write " + path.u8string() + " or its gzip";
        return false;
    }
    std::error_code failure;
    // Both files are in place by now, so a failure to copy the time is not reported.
    fs::last_write_time(gzipped, fs::last_write_time(path, failure), failure);
    return true;
}

// The options both commands take: <site> [--channel C] [--key K] [--percent N] [--expires D].
struct CLineOptions {
    std::string Site, Channel, KeyFile, PercentText, ExpiresText;
};

// Where an option's value goes, or null for no option of these commands.
std::string* OptionValue(const std::string& option, CLineOptions* options)
{
    if (option == "--channel")
        return &options->Channel;
    if (option == "--key")
        return &options->KeyFile;
    if (option == "--percent")
        return &options->PercentText;
    if (option == "--expires")
        return &options->ExpiresText;
    return nullptr;
}

// The options; the empty text, or why they cannot be used.
std::string ReadLineOptions(const std::vector<std::string>& args, CLineOptions* options)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string* value = OptionValue(arg, options);
        // An option's value is the next argument whatever it looks like, so "--key --percent"
        // takes "--percent" as the key file. When an option is repeated, the last value stands.
        if (value && i + 1 >= args.size())
            return arg + " needs a value";
        if (value)
            *value = args[++i];
        else if (arg.rfind("--", 0) == 0)
            return "unknown option " + ArgumentShown(arg);
        else if (!options->Site.empty())
            return "one site folder, not two: " + ArgumentShown(arg);
        else
            options->Site = arg;
    }
    if (options->Site.empty())
        return "the command needs the site folder (publish's output)";
    // The channel becomes a folder name in the site's paths, so it is checked before any path is
    // built from it. An empty one means the default line.
    if (!options->Channel.empty() && !IsChannelName(options->Channel))
        return "--channel needs a line name of lower-case letters, digits, '-' and '_'";
    return std::string();
}

// --percent's value, 0 to 100; false for anything else.
bool ReadPercent(const std::string& text, int* percent)
{
    // Three digits at most keep stoi from overflowing or throwing. Empty text fails as well, which
    // makes --percent mandatory for rollout.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *percent = std::stoi(text);
    // The value is stored before its range is tested: "101" returns false with 101 already
    // written, so the caller must not use it after a failure.
    return *percent <= 100;
}

// The files of a list, put together in a folder from the site's objects: the release as it was published.
bool RebuildRelease(const std::string& site, const std::string& list, const fs::path& folder,
                    std::vector<std::string>* deferred, std::string* baseUrl, std::string* error)
{
    CJsonDocument document;
    if (!document.Parse(list)) {
        *error = "a published list is not JSON";
        return false;
    }
    for (int i = 0, count = document.GetArraySize("/File"); i < count; ++i) {
        const std::string at = "/File/" + std::to_string(i);
        std::string relative = document.GetText(at + "/Path"), url = document.GetText(at + "/Url"), served;
        // The list spells paths with backslashes; forward slashes suit both the folder join here
        // and the --deferred arguments the rollback passes on.
        std::replace(relative.begin(), relative.end(), '\\', '/');
        const size_t objects = url.find("/objects/");
        // Only objects kept by content survive later publishes, so a URL without an objects folder
        // means the earlier file may already have been replaced, and the rebuild stops.
        if (objects == std::string::npos || !SitePathOfUrl(url, &served)) {
            *error = "the site is not laid out by content (" + relative + " lies at " + url + "): only a "
                     "content site keeps the files of earlier releases; publish the earlier release folder again "
                     "with a higher --release instead";
            return false;
        }
        *baseUrl = url.substr(0, objects);
        // The Update mark lives in the list, not in the file, so it is collected here; otherwise
        // the republished list would lose it.
        if (document.GetInt(at + "/Update") == 1)
            deferred->push_back(relative);
        const fs::path target = folder / fs::u8path(relative);
        std::error_code failure;
        fs::create_directories(target.parent_path(), failure);
        // A hard link shares its content with the site's object, so nothing may write into a
        // rebuilt file: that would change the object too.
        fs::create_hard_link(fs::u8path(site) / fs::u8path(served), target, failure);
        // copy_file runs without an overwrite option, so a list that names one path twice fails
        // here instead of silently keeping one of the two.
        if (failure && !fs::copy_file(fs::u8path(site) / fs::u8path(served), target, failure)) {
            *error = "cannot take " + relative + " from the site's object " + served + ": " + PlainFailure(failure);
            return false;
        }
    }
    return true;
}

// The list of the release before the bad one: the answer's own during a rollout, else the newest list the line
// published below the answer's release.
bool GoodList(const std::string& site, const std::string& channel, const CServedLine& line, int32_t* good,
              std::string* list, std::string* error)
{
    // During a rollout the line's answer still carries the earlier release's list, with only the
    // pointer added. Cutting the pointer gives that release as it was, so no published list has to
    // be read.
    if (line.Routing.HasRollout) {
        *good = line.Release;
        *list = WithoutRollout(line.List);
        return true;
    }
    // The search goes down one number at a time and skips gaps and files that are not JSON: with
    // release 7 served and no list for 6, the list of 5 is taken. At release 0 the loop does not
    // run and the search fails.
    for (int32_t release = line.Release - 1; release >= 0; --release) {
        const fs::path path = fs::u8path(site) / fs::u8path(ReleaseListPathOf(channel, release));
        std::error_code failure;
        if (!fs::is_regular_file(path, failure))
            continue;
        CJsonDocument envelope;
        if (envelope.Parse(ReadUtf8PathText(path.u8string()))) {
            *good = release;
            *list = envelope.GetString("/ResultData");
            return true;
        }
    }
    *error = "the site keeps no list of a release before " + std::to_string(line.Release) + " on this line";
    return false;
}

std::string BadList(const std::string& site, const std::string& channel, const CServedLine& line, int32_t bad)
{
    // Without a rollout the bad release is the one the line serves, so its list is at hand. A
    // staged one is only pointed to, and its list must be read from the releases folder.
    if (!line.Routing.HasRollout)
        return line.List;
    CJsonDocument envelope;
    // The parse result is not tested here; RebuildRelease parses the returned list again and
    // refuses one that is not JSON.
    envelope.Parse(ReadUtf8PathText((fs::u8path(site) / fs::u8path(ReleaseListPathOf(channel, bad))).u8string()));
    return envelope.GetString("/ResultData");
}

// Removes the folder of the rebuilt releases on every path.
struct CWorkFolder {
    fs::path Path;
    // Removal takes away the folder's links only; the site's objects keep their own names and
    // content. Errors are swallowed because a destructor has nowhere to report them.
    ~CWorkFolder()
    {
        std::error_code ignored;
        fs::remove_all(Path, ignored);
    }
};

} // namespace

std::string RolloutRefusal(const std::string& outputFolder, const std::string& channel, int32_t release)
{
    CServedLine line;
    std::string error;
    // The checks run from the most basic on, since each later one relies on fields the earlier
    // ones have confirmed: the release comparison means little for an unsigned answer.
    if (!ReadServedLine(outputFolder, channel, &line, &error))
        return error + ": a staged release needs the line's current answer, which every other install keeps";
    if (!line.Signed)
        return "the line's answer is not signed: a staged release points from a signed answer";
    // A line's answer has room for one pointer, so a second staged release would displace the
    // first one.
    if (line.Routing.HasRollout)
        return "release " + std::to_string(line.Routing.RolloutRelease) + " is staged already: promote it "
               "(update-publish rollout <site> --percent 100) or roll it back (update-publish rollback) first";
    // The staged number must be strictly higher: with release 4 served, staging 4 is refused and 5
    // accepted.
    if (release <= line.Release)
        return "the line serves release " + std::to_string(line.Release) + "; stage a higher --release";
    return std::string();
}

bool PointAnswerAt(const std::string& outputFolder, const std::string& channel, int32_t release, int percent,
                   const std::string& privateKey, std::string* answer, std::string* error)
{
    CServedLine line;
    if (!ReadServedLine(outputFolder, channel, &line, error))
        return false;
    // The pointer is a flat object, which WithoutRollout depends on when it later cuts the member
    // at the first closing brace.
    const std::string pointer = "{\"Release\":" + std::to_string(release) + ",\"Percent\":" +
                                std::to_string(percent) + "}";
    // The old pointer goes before the new one is added, so repeated calls leave a single Rollout
    // member. The answer is signed as the line's own release, not the staged one, because its
    // files are still those of that release: release 4 with 5 staged at 10 percent stays signed as
    // 4 and ends in "Rollout":{"Release":5,"Percent":10}.
    if (!BuildSignedAnswer(WithListMember(WithoutRollout(line.List), "Rollout", pointer), line.Release, privateKey,
                           answer)) {
        *error = "the key is not a private key from update-publish keygen";
        return false;
    }
    return true;
}

int RolloutCommand(const std::vector<std::string>& args, const CConsole& console)
{
    CLineOptions options;
    int percent = 0;
    std::string error = ReadLineOptions(args, &options), key;
    // Skipped when the options already failed, so the first error is the one shown.
    if (error.empty() && !ReadPercent(options.PercentText, &percent))
        error = "rollout needs --percent, 0 (halt) to 100 (promote)";
    if (!error.empty())
        return UsageError(console, "rollout", error);
    CServedLine line;
    if (!ReadServedLine(options.Site, options.Channel, &line, &error))
        return Failure(console, error + "; nothing was changed");
    if (!line.Routing.HasRollout)
        return Failure(console, "no release is staged on this line; nothing was changed");
    const int32_t staged = line.Routing.RolloutRelease;
    std::string answer;
    if (percent == 100) {
        // Promotion uses the staged list's file as it is. It was signed as its own release when
        // published, so no key is needed, and once it replaces the answer the pointer is gone with
        // the earlier list.
        answer = ReadUtf8PathText((fs::u8path(options.Site) / fs::u8path(ReleaseListPathOf(options.Channel, staged))).u8string());
        if (answer.empty())
            return Failure(console, "the staged release's list " + ReleaseListPathOf(options.Channel, staged) +
                                        " is missing; nothing was changed");
    } else if (options.KeyFile.empty()) {
        return UsageError(console, "rollout", "rollout needs --key to sign the answer again");
    } else if (!ReadKeyFile(options.KeyFile, EKeyKind::Private, &key, &error) ||
               !PointAnswerAt(options.Site, options.Channel, staged, percent, key, &answer, &error)) {
        return Failure(console, error + "; nothing was changed");
    }
    // This is the first step that touches the site; the failures before it can therefore promise
    // that nothing was changed.
    if (!ReplaceLineAnswer(options.Site, options.Channel, answer, &error))
        return Failure(console, error);
    if (percent == 100)
        console.Err << "release " << staged << " promoted: it is the line's answer, for every install\n";
    else
        console.Err << "release " << staged << " staged for " << percent << " % of installs" <<
            (percent == 0 ? " (halted: no further install takes it; those that took it stay on it)" : "") << "\n";
    return 0;
}

int RollbackCommand(const std::vector<std::string>& args, const CConsole& console)
{
    CLineOptions options;
    std::string error = ReadLineOptions(args, &options);
    if (error.empty() && options.KeyFile.empty())
        error = "rollback needs --key";
    if (!error.empty())
        return UsageError(console, "rollback", error);
    CServedLine line;
    int32_t good = 0;
    std::string goodList, base;
    if (!ReadServedLine(options.Site, options.Channel, &line, &error) ||
        !GoodList(options.Site, options.Channel, line, &good, &goodList, &error))
        return Failure(console, error + "; nothing was published");
    // With release 5 staged on a line serving 4, the bad release is 5 and the good one 4. Without
    // a rollout, on a line serving 7, the bad one is 7 and the good one the newest list found
    // below it.
    const int32_t bad = line.Routing.HasRollout ? line.Routing.RolloutRelease : line.Release;
    // The old content goes out under a number above both releases, since installs may have taken
    // either: 4 with 5 staged gives 6. Reusing the good release's number would put it below what
    // some installs already have.
    const int32_t next = std::max(line.Release, bad) + 1;
    fs::path output = fs::absolute(fs::u8path(options.Site)).lexically_normal();
    if (!output.has_filename()) // "site/"
        output = output.parent_path();
    // The guard is made before anything is rebuilt, so a failure halfway still removes what was
    // linked or copied.
    CWorkFolder work{BesideOutput(output, "rollback")};
    std::vector<std::string> deferred, unused;
    // The bad release's base URL goes into its own variable, so that it cannot replace the good
    // one's, which the new list is published under.
    std::string badBase;
    if (!RebuildRelease(options.Site, goodList, work.Path / "good", &deferred, &base, &error) ||
        !RebuildRelease(options.Site, BadList(options.Site, options.Channel, line, bad), work.Path / "bad", &unused,
                        &badBase, &error))
        return Failure(console, error + "; nothing was published");
    // The rebuilt good release is published as an ordinary content release into the same site,
    // with the rebuilt bad one given as the earlier release.
    std::vector<std::string> publish = {(work.Path / "good").u8string(), base, options.Site, "--clean", "--layout",
                                        "content", "--key", options.KeyFile, "--release", std::to_string(next),
                                        "--earlier", (work.Path / "bad").u8string()};
    if (!options.Channel.empty())
        publish.insert(publish.end(), {"--channel", options.Channel});
    if (!options.ExpiresText.empty())
        publish.insert(publish.end(), {"--expires", options.ExpiresText});
    // Each deferred path of the good list is passed on, so its files keep their Update mark in the
    // new release.
    for (const std::string& path : deferred)
        publish.insert(publish.end(), {"--deferred", path});
    console.Err << "rolling back from release " << bad << " to the content of release " << good << ", published as "
                << "release " << next << "\n";
    // The publish finishes before the work folder's destructor runs, so both rebuilt releases are
    // there for as long as it reads them. Its exit code becomes the rollback's.
    return PublishCommand(publish, console);
}
