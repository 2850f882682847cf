// update-publish upload: its options, the keys and the bucket's address, and the run's closing summary.
#include <ostream>

#include "publisher/bucket_upload.h"
#include "publisher/command_line.h"
#include "publisher/multipart_upload.h"
#include "publisher/s3_credentials.h"

namespace {

// Turns the arguments of an upload into settings, a store location and credentials, runs one
// CBucketUpload with them and reports how it went. ReadOptions fills a CUploadOptions first; its
// Settings go to the upload as they are, while the strings beside them serve here to load the keys
// and to let ChooseLocation build the address. A step that fails ends the run with its reason, and
// the credentials are loaded before the upload object exists.
struct CUploadOptions {
    CUploadSettings Settings;
    std::string Bucket, Endpoint, Region, Profile, Addressing;
};

// Digits alone are taken, so a sign, a space or a unit is refused, and the limit of 15 digits
// keeps std::stoull from throwing on overflow. The value is written before the range is checked:
// "17" with the range 1 to 16 leaves 17 in it and returns false, so callers must go by the result.
bool ReadNumber(const std::string& text, uint64_t lowest, uint64_t highest, uint64_t* value)
{
    if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::stoull(text);
    return *value >= lowest && *value <= highest;
}

// "s3://bucket/prefix": the bucket and the prefix (maybe empty).
bool ReadDestination(const std::string& text, CUploadOptions* options)
{
    if (text.rfind("s3://", 0) != 0)
        return false;
    const std::string rest = text.substr(5);
    const auto slash = rest.find('/');
    options->Bucket = rest.substr(0, slash);
    options->Settings.Prefix = slash == std::string::npos ? "" : rest.substr(slash + 1);
    return !options->Bucket.empty();
}

// Options and the two positional arguments may come in any order, and a repeated option keeps its
// last value. On false the options may be partly filled.
bool ReadOptions(const std::vector<std::string>& args, CUploadOptions* options, std::string* error)
{
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool flag = arg == "--dry-run" || arg == "--delete-unreferenced";
        // This check lets the branches below read args[i + 1] and step over it without a bounds
        // check of their own. Any argument with two dashes that is not one of the two flags must
        // have a successor, even an unknown one.
        if (arg.rfind("--", 0) == 0 && !flag && i + 1 >= args.size()) {
            *error = arg + " needs a value";
            return false;
        }
        uint64_t number = 0;
        if (arg == "--dry-run") {
            options->Settings.DryRun = true;
        } else if (arg == "--delete-unreferenced") {
            options->Settings.DeleteUnreferenced = true;
        } else if (arg == "--endpoint") {
            options->Endpoint = args[++i];
        } else if (arg == "--region") {
            options->Region = args[++i];
        } else if (arg == "--profile") {
            options->Profile = args[++i];
        } else if (arg == "--addressing") {
            options->Addressing = args[++i];
            if (options->Addressing != "path" && options->Addressing != "virtual") {
                *error = "--addressing takes path or virtual";
                return false;
            }
        } else if (arg == "--grace" && ReadNumber(args[i + 1], 0, 3650, &number)) {
            options->Settings.GraceDays = static_cast<int>(number);
            // The value is stepped over after ReadNumber took it. A refused value fails the
            // condition instead, and the option falls through to the last "--" branch, whose
            // message names both.
            ++i;
        } else if (arg == "--answer-max-age" && ReadNumber(args[i + 1], 0, 86400, &number)) {
            options->Settings.AnswerMaxAge = static_cast<int>(number);
            ++i;
        } else if (arg == "--connections" && ReadNumber(args[i + 1], 1, 16, &number)) {
            options->Settings.Connections = static_cast<unsigned>(number);
            ++i;
        } else if (arg == "--multipart-threshold" && ReadNumber(args[i + 1], SmallestPartBytes, 5ull << 30, &number)) {
            // The upper bound is 5 * 2^30 = 5368709120 bytes, ten digits, which fits the 15 that
            // ReadNumber takes.
            options->Settings.MultipartThreshold = number;
            ++i;
        } else if (arg.rfind("--", 0) == 0) {
            *error = "unknown option " + arg + " or a value it does not take (" + args[i + 1] + ")";
            return false;
        } else {
            positional.push_back(arg);
        }
    }
    // The trimmed copy serves this check alone; ChooseLocation trims the stored endpoint again.
    std::string endpoint = options->Endpoint;
    while (!endpoint.empty() && endpoint.back() == '/')
        endpoint.pop_back();
    const auto scheme = endpoint.find("://");
    if (!options->Endpoint.empty() && (scheme == std::string::npos || endpoint.find('/', scheme + 3) != std::string::npos)) {
        *error = "--endpoint takes the store's address, https://host[:port], without a path";
        return false;
    }
    // The count is tested first, so positional[1] exists when ReadDestination runs.
    if (positional.size() != 2 || !ReadDestination(positional[1], options)) {
        *error = "upload takes a site folder and s3://<bucket>/<prefix>";
        return false;
    }
    options->Settings.Site = positional[0];
    return true;
}

// Without --endpoint, AWS itself; a bucket on AWS by its own host name, one elsewhere (Ceph, MinIO) below the
// endpoint's path, which every such store takes, unless --addressing says otherwise. A name with a dot cannot be
// a host under the store's certificate.
CS3Location ChooseLocation(const CUploadOptions& options, const std::string& region)
{
    CS3Location location;
    location.Bucket = options.Bucket;
    location.Region = region;
    location.Endpoint = options.Endpoint.empty() ? "https://s3." + region + ".amazonaws.com" : options.Endpoint;
    while (!location.Endpoint.empty() && location.Endpoint.back() == '/')
        location.Endpoint.pop_back();
    // With no --addressing, the bucket "files" on AWS gets false, "my.files" gets true because of
    // its dot, and a bucket at a given endpoint gets true. A given --addressing overrules both
    // tests.
    location.PathStyle = options.Addressing.empty()
                             ? !options.Endpoint.empty() || options.Bucket.find('.') != std::string::npos
                             : options.Addressing == "path";
    return location;
}

} // namespace

int UploadCommand(const std::vector<std::string>& args, const CConsole& console)
{
    CUploadOptions options;
    // Set before the options are read, so that --multipart-threshold can replace it.
    options.Settings.MultipartThreshold = DefaultMultipartThreshold;
    std::string error;
    if (!ReadOptions(args, &options, &error))
        return UsageError(console, "upload", error);
    CS3Credentials credentials;
    if (!LoadS3Credentials(options.Profile, ProcessEnvironment, &credentials, &error))
        return Failure(console, error + "; nothing was uploaded");
    const CS3Location location = ChooseLocation(options, ChooseS3Region(options.Region, ProcessEnvironment));
    CBucketUpload upload(options.Settings, location, credentials, console.Err, console.ErrIsTerminal);
    const bool done = upload.Run(console.Out, &error);
    const CUploadCounts& counts = upload.Counts();
    const std::string where = "s3://" + options.Bucket + "/" + options.Settings.Prefix;
    // Whether the bucket was changed decides what the user is told: to run the upload again, or
    // that nothing was uploaded.
    if (!done)
        return Failure(console, error + (upload.Changed() ? "; the served answer is as it was or the new one, whole: "
                                                            "run the upload again to finish it"
                                                          : "; nothing was uploaded"));
    // The summary goes to the error stream, apart from the output stream handed to Run.
    console.Err << (options.Settings.DryRun ? "planned " : "uploaded ") << options.Settings.Site << " to " << where
                << ": objects " << counts.ObjectsSent << " sent, " << counts.ObjectsKept << " already there; lists "
                << counts.ListsSent << " sent, " << counts.ListsKept << " unchanged; " << counts.BytesSent
                << " bytes; " << counts.Aborted << " unfinished upload(s) aborted; " << counts.Deleted
                << " unreferenced object(s) " << (options.Settings.DryRun ? "to delete" : "deleted") << "; "
                << upload.Requests() << " requests\n";
    return 0;
}
