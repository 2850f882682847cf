// update-publish's commands, their usage and help, and key generation.
#include "publisher/command_line.h"

#include <filesystem>
#include <ostream>
#include <stdexcept>

#include "platform/text_encoding.h"
#include "publisher/key_file.h"
#include "publisher/rollout.h"
#include "support/signature.h"

namespace {

// UsageOf returns these texts as they stand, for help on standard output and after a usage error
// on standard error. Nothing wraps or indents them later, so every line carries its own indent and
// "\n". The ranges and defaults are plain words that no code reads: a change to an option's
// parsing has to be repeated here.
const char* const PublishUsage =
    "  update-publish publish <release-folder> <base-url> <output-folder> [--clean] [--deferred <path>]...\n"
    "                         [--key <private-key-file> --release <number> [--expires <days>]]\n"
    "                         [--skip-refused] [--code-page <n>] [--earlier <release-folder>]...\n"
    "                         [--layout plain|content] [--keep <n>]\n"
    "      Builds a site for any static web server in <output-folder>: the release's files beneath the base\n"
    "      URL's path and the check answer get/update/patch, which lists them with their MD5, SHA-256 and\n"
    "      size. The site is built in a folder of its own beside the output, which then becomes a link to\n"
    "      it, switched in one step: the output is never absent, and a failed publish leaves it as it was.\n"
    "      --clean         replace the output folder's earlier site (files that left the release go too)\n"
    "      --deferred P    the client finishes P itself: the updater leaves its new content in P.tmp\n"
    "      --key, --release  sign the list with the private key file (update-publish keygen) as release\n"
    "                      <number> (0 to 999999999): updaters built with the public key take only lists\n"
    "                      it signed, and refuse a release lower than the newest they took. The number\n"
    "                      must be above the release the replaced site serves, unless the list is the\n"
    "                      very one it serves\n"
    "      --expires D     the signed list's life in days, 1 to 365 (default 30: a release a month with\n"
    "                      days to spare, and a list frozen on a server dies within a month); updaters\n"
    "                      refuse it a day after. Publish again, with a higher --release, before then\n"
    "      --skip-refused  leave out, with a warning, files that clients could not install, instead of\n"
    "                      refusing to publish\n"
    "      --code-page N   the clients' ANSI code page (default 936); names it cannot write are refused\n"
    "      --earlier F     an earlier release players may have: patches from its files' versions, and its\n"
    "                      files that left the release listed as removed (the site --clean replaces counts too)\n"
    "      --layout L      plain (default): files by path, patches in .patches/; content: every file and\n"
    "                      patch at objects/<2 hex>/<its SHA-256>, earlier objects kept\n"
    "      --keep N        content layout: after the publish, remove objects that none of the last N\n"
    "                      publishes named (default: keep every object)\n"
    "      --channel C     publish on the release line C: its answer at get/update/C/patch (content layout;\n"
    "                      other lines' answers stay); installs whose update.channel names C follow it\n"
    "      --rollout P     stage the release for P per cent (0 to 99) of installs (content layout, --key):\n"
    "                      its list goes to get/update/releases/<release>, and the line's answer, as served,\n"
    "                      points to it; the others stay on the answer's release\n";
// The percentage reaches 100 here but ends at 99 for publish --rollout: 100 is the promotion of a
// release that is already staged.
const char* const RolloutUsage =
    "  update-publish rollout <output-folder> --percent <n> [--key <private-key-file>] [--channel <c>]\n"
    "      Changes the share of installs that take the staged release: the line's answer alone is signed\n"
    "      again (with --key), files untouched. 0 halts it (installs that took it stay on it); 100 promotes it:\n"
    "      its list becomes the line's answer, for every install.\n";
// The key stands without brackets, unlike in rollout, because a rollback publishes under a new
// release number and that needs a signature.
const char* const RollbackUsage =
    "  update-publish rollback <output-folder> --key <private-key-file> [--channel <c>] [--expires <days>]\n"
    "      Publishes the release before the bad one again under a new, higher number, so that every install\n"
    "      goes back to it: during a rollout the line's answer (the staged release is the bad one), otherwise\n"
    "      the newest list the line published below its answer. Files the bad release added are listed as\n"
    "      removed, and patches lead from its files back. Needs a content site, which keeps earlier files.\n";
// Exit code 1 is for problems found in the answer. CheckCommand also prints notes, which leave the
// code at 0, while an answer that cannot be read or a wrong option ends with 2 through Failure and
// UsageError.
const char* const CheckUsage =
    "  update-publish check <answer-file-or-url> [<release-folder>] [--served-files] [--code-page <n>]\n"
    "                       [--public-key <public-key-file>]...\n"
    "      Reports what the updater would refuse or mishandle in an answer; with a release folder, also files\n"
    "      missing from it or different, and its files the answer does not list; with --served-files, fetches\n"
    "      every listed file from its Url and compares its digest. With --public-key (one per key an updater\n"
    "      may trust, for a change of keys), a signed answer's signature must be by one of them; its release\n"
    "      and expiry are checked either way. Writes no file. Exit code 1 when anything is reported.\n";
// The JSON keys are listed for scripts that read them, so a key that is renamed or added in the
// report has to change here too. The quotes are escaped because the sample is part of a C string.
const char* const ReportUsage =
    "  update-publish report <log>... [--since <date-or-time>] [--json]\n"
    "      Sums up the report each updater run sends at its end (a GET of get/update/report that a static\n"
    "      server answers 404, a bucket 403 or 404, and logs) from access logs. Each file may be in any of\n"
    "      three formats, told from its first lines: nginx's default combined format, Amazon S3's server\n"
    "      access log, or the W3C extended format of a CDN's standard log (CloudFront's), its columns found\n"
    "      by its #Fields: line. A report is a GET whose path ends in /get/update/report, whatever base\n"
    "      path, bucket or prefix is before it. Logs compressed with gzip (access.log.2.gz, CloudFront's .gz)\n"
    "      are read as they are; a file in none of the formats fails the run. Per channel (stable: the\n"
    "      default line) and release: runs, successes, failures by result with the window's text, the\n"
    "      median and 90th percentile (nearest rank) of a run's seconds, bytes downloaded, files installed\n"
    "      and how many of them were rebuilt from a patch. Other lines are skipped; malformed report lines\n"
    "      are counted on standard error. Writes no file.\n"
    "      --since T       leave out requests logged before T: 2026-12-17 (midnight UTC) or 2026-12-17T05:00:00Z\n"
    "      --json          one JSON document instead of the text: {\"groups\":[{\"channel\", \"release\", \"runs\",\n"
    "                      \"successes\", \"failures\":{\"<result>\":{\"text\", \"count\"}}, \"seconds_median\",\n"
    "                      \"seconds_p90\", \"bytes\", \"files\", \"patches\", \"files_by_patch_percent\"}],\n"
    "                      \"reports\", \"malformed\", \"before_since\", \"since\"}\n";
// The order described is the one CBucketUpload::Run keeps. The defaults of 60 seconds, 4
// connections and 7 days repeat the initial values in CUploadSettings and have to change together
// with them.
const char* const UploadUsage =
    "  update-publish upload <site> s3://<bucket>/<prefix> [--endpoint <url>] [--region <r>] [--profile <p>]\n"
    "                        [--addressing path|virtual] [--answer-max-age <seconds>] [--connections <n>]\n"
    "                        [--multipart-threshold <bytes>] [--delete-unreferenced [--grace <days>]] [--dry-run]\n"
    "      Puts a content site (publish --layout content) into an S3 bucket below the prefix, in the order that\n"
    "      keeps the served answer whole: objects the bucket lacks, then the numbered lists, then a check that\n"
    "      the bucket holds everything they name, then each line's answer. A run stopped at any point leaves the\n"
    "      old answer or the new one served; run it again to finish. Keys come from AWS_ACCESS_KEY_ID and\n"
    "      AWS_SECRET_ACCESS_KEY (and AWS_SESSION_TOKEN), else the profile in ~/.aws/credentials.\n"
    "      --endpoint U    another S3 store (Ceph, MinIO): its address; default AWS in the region\n"
    "      --region R      the bucket's region (default AWS_REGION, else us-east-1)\n"
    "      --addressing A  path: /<bucket>/<key> (default with --endpoint); virtual: <bucket>.<host>/<key>\n"
    "      --answer-max-age S  how long caches may keep the answers and lists (default 60 seconds)\n"
    "      --connections N requests at once (default 4)\n"
    "      --multipart-threshold B  larger objects go in parts (default 64 MiB, at least 5 MiB)\n"
    "      --delete-unreferenced  afterwards, delete objects no served list of any line names and that are\n"
    "                      older than --grace days (default 7)\n"
    "      --dry-run       print what would be sent, kept and deleted; change nothing\n";
// KeygenCommand keeps these promises: it refuses names already taken before it makes a key, and
// prints the public key alone on standard output.
const char* const KeygenUsage =
    "  update-publish keygen <private-key-file> <public-key-file>\n"
    "      Makes an Ed25519 key pair in two new files (an existing file is never replaced); the private one\n"
    "      is readable by its owner alone. Each file's first line says what it holds, the second is the key.\n"
    "      Keep the private key secret; build update.exe with -DUPDATE_PUBLIC_KEY=<the public key's line of\n"
    "      hexadecimal digits> (printed on standard output).\n";
// Belongs to no command, so it appears only in the full text.
const char* const OtherUsage =
    "  update-publish --help | <command> --help\n"
    "  update-publish --version\n";

// Any name not listed here, the empty one included, gets the usage of all commands. RunCommand
// relies on this for --help, for a call without a command and for an unknown one. A new command
// needs its own case and a place in the joined text at the end.
std::string UsageOf(const std::string& command)
{
    if (command == "publish")
        return PublishUsage;
    if (command == "check")
        return CheckUsage;
    if (command == "report")
        return ReportUsage;
    if (command == "rollout")
        return RolloutUsage;
    if (command == "rollback")
        return RollbackUsage;
    if (command == "keygen")
        return KeygenUsage;
    if (command == "upload")
        return UploadUsage;
    // The first text is made a std::string because two C strings cannot be joined with +; the rest
    // are then appended from left to right.
    return std::string(PublishUsage) + RolloutUsage + RollbackUsage + CheckUsage + ReportUsage + UploadUsage +
           KeygenUsage +
           OtherUsage;
}

// Looks at every argument without knowing which are values of options: "publish --key --help"
// prints the help too and publishes nothing.
bool WantsHelp(const std::vector<std::string>& args)
{
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h")
            return true;
    return false;
}

// Why a key file may not be written at path, or the empty text: anything there, a dangling link among them.
std::string KeyFileTaken(const std::string& path)
{
    std::error_code failure;
    // symlink_status looks at the link itself. With status, a link whose target is gone would pass
    // for a free name. The error code overload keeps a missing file from being thrown as an
    // exception.
    const std::filesystem::file_status status = std::filesystem::symlink_status(std::filesystem::u8path(path), failure);
    // Only a clear "not found" frees the name. When the lookup fails in another way, for instance
    // in a folder that may not be read, the type is a different one and the name is refused.
    if (status.type() == std::filesystem::file_type::not_found)
        return std::string();
    return path + " exists already; keygen never overwrites a key file: choose another name, or move the file "
                  "away if it is no longer needed";
}

// Checks everything that can be checked by name, then makes the pair, then writes it, the private
// key first. Every refusal returns 2 and either writes nothing or takes the private key file away
// again.
int KeygenCommand(const std::vector<std::string>& args, const CConsole& console)
{
    if (args.size() > 2)
        return UsageError(console, "keygen", "keygen takes two file names, but was given " +
                                                 std::to_string(args.size()));
    if (args.size() < 2)
        return UsageError(console, "keygen", "keygen needs a private key file and a public key file");
    // Two equal new names would both pass the test for existing files below, and the pair would
    // then compete for one file.
    if (args[0] == args[1])
        return UsageError(console, "keygen", "the private and the public key need two files");
    // Both are checked before either is written: a refusal leaves no half pair behind.
    for (const std::string& path : args)
        if (!KeyFileTaken(path).empty())
            return Failure(console, KeyFileTaken(path) + "; no key was made");
    std::string privateKey, publicKey, error;
    // Made in memory first, so a failing random source leaves no file behind.
    if (!MakeSigningKeys(&privateKey, &publicKey))
        return Failure(console, "the system's random source failed; no key was made");
    if (!WriteNewKeyFile(args[0], EKeyKind::Private, privateKey, &error))
        return Failure(console, error + "; no key was made");
    // By now the private key file exists and is this run's own, as the name was free before. That
    // is why it may be removed here, and why the failure of the first write above removes nothing.
    if (!WriteNewKeyFile(args[1], EKeyKind::Public, publicKey, &error)) {
        std::error_code ignored;
        // An error of the removal is dropped so that the message gives the reason the public key
        // could not be written.
        std::filesystem::remove(std::filesystem::u8path(args[0]), ignored); // a private key without its public half
        return Failure(console, error + "; no key was made");
    }
    // Standard output gets the key and nothing else, so a build script can capture it; the
    // explanation goes to standard error.
    console.Out << publicKey << "\n";
    console.Err << "wrote the private key to " << args[0] << " (readable by you alone; keep it off the server) and "
                << "the public key to " << args[1] << "; build update.exe with -DUPDATE_PUBLIC_KEY=" << publicKey
                << "\n";
    return 0;
}

} // namespace

// Returns the exit code, so that a command can report and leave in one statement. The usage shown
// is the named command's, or all of them for an empty name.
int UsageError(const CConsole& console, const std::string& command, const std::string& message)
{
    console.Err << "update-publish: " << message << "\nusage:\n" << UsageOf(command);
    return 2;
}

// For wrong input that the usage would not help with, such as a file that cannot be read. The code
// is 2 as for a usage error, which keeps it apart from the 1 that check returns for problems
// found.
int Failure(const CConsole& console, const std::string& message)
{
    console.Err << "update-publish: " << message << "\n";
    return 2;
}

// Takes decimal digits only and then asks the system whether it can convert into that code page.
// The number is stored before that question, so codePage may have changed even when the result is
// false.
bool ReadCodePage(const std::string& text, unsigned* codePage)
{
    std::string probe;
    // These tests keep std::stoul from throwing: the text has a digit, and five digits give at
    // most 99999. They also turn away signs and blanks, which stoul would accept. Empty text needs
    // its own test, as the search for a non-digit finds nothing in it.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *codePage = static_cast<unsigned>(std::stoul(text));
    // One letter is enough to try the conversion; the converted text is not used.
    return Utf8ToCodePage("a", *codePage, &probe);
}

namespace {

// The first argument alone picks the command, and each command gets the arguments after it. What a
// command returns becomes the result unchanged.
int RunCommand(const std::vector<std::string>& args, const CConsole& console)
{
    if (args.empty())
        return UsageError(console, "", "no command");
    const std::string& command = args[0];
    // Valid only after the test for an empty list above, since begin() + 1 needs at least one
    // argument.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--version") {
        console.Out << "update-publish " << UPDATER_VERSION << "\n";
        return 0;
    }
    // Help that was asked for goes to standard output with code 0; the same text after a mistake
    // goes to standard error with code 2.
    if (command == "--help" || command == "-h") {
        console.Out << "usage:\n" << UsageOf("");
        return 0;
    }
    // Help after a command is answered here, before the command sees its arguments, so it works
    // even when the others are wrong or missing. The test for known names lets "foo --help" end as
    // an unknown command instead of a success. A new command has to be added both here and to the
    // calls below.
    const bool known = command == "publish" || command == "check" || command == "report" || command == "keygen" ||
                       command == "rollout" || command == "rollback" || command == "upload";
    if (known && WantsHelp(rest)) {
        console.Out << "usage:\n" << UsageOf(command);
        return 0;
    }
    if (command == "publish")
        return PublishCommand(rest, console);
    if (command == "check")
        return CheckCommand(rest, console);
    if (command == "report")
        return ReportCommand(rest, console);
    if (command == "rollout")
        return RolloutCommand(rest, console);
    if (command == "rollback")
        return RollbackCommand(rest, console);
    if (command == "keygen")
        return KeygenCommand(rest, console);
    if (command == "upload")
        return UploadCommand(rest, console);
    // The empty name brings up the usage of every command, so the right one can be found in it.
    return UsageError(console, "", "unknown command " + command);
}

} // namespace

// Turns anything derived from std::exception into a message and exit code 2, the same code the
// commands return for failures they report themselves.
int RunUpdatePublish(const std::vector<std::string>& args, const CConsole& console)
{
    // A failure the commands did not foresee (out of memory, a name the file system library cannot convert)
    // still ends with a message; a staging folder is removed as the exception passes its owner.
    try {
        return RunCommand(args, console);
    } catch (const std::exception& failure) {
        return Failure(console, std::string("unexpected failure, nothing was published: ") + failure.what());
    }
}
