// update-publish's commands, their usage and help, and key generation.
#include "publisher/command_line.h"

#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>

#include "platform/text_encoding.h"
#include "support/signature.h"

namespace {

const char* const PublishUsage =
    "  update-publish publish <release-folder> <base-url> <output-folder> [--clean] [--deferred <path>]...\n"
    "                         [--key <private-key-file> --release <number>] [--skip-refused] [--code-page <n>]\n"
    "                         [--earlier <release-folder>]... [--layout plain|content] [--keep <n>]\n"
    "      Builds a site for any static web server in <output-folder>: the release's files beneath the base\n"
    "      URL's path and the check answer get/update/patch, which lists them. The site is built in a folder\n"
    "      beside the output and moved into place whole, so a failed publish leaves the output as it was.\n"
    "      --clean         replace the output folder's earlier site (files that left the release go too)\n"
    "      --deferred P    the client finishes P itself: the updater leaves its new content in P.tmp\n"
    "      --key, --release  sign the list for updaters built with the matching public key, as release\n"
    "                      <number> (0 to 999999999, growing); they refuse a release older than the newest\n"
    "      --skip-refused  leave out, with a warning, files that clients could not install, instead of\n"
    "                      refusing to publish\n"
    "      --code-page N   the clients' ANSI code page (default 936); names it cannot write are refused\n"
    "      --earlier F     an earlier release players may have: patches from its files' versions, and its\n"
    "                      files that left the release listed as removed (the site --clean replaces counts too)\n"
    "      --layout L      plain (default): files by path, patches in .patches/; content: every file and\n"
    "                      patch at objects/<2 hex>/<its SHA-256>, earlier objects kept\n"
    "      --keep N        content layout: after the publish, remove objects that none of the last N\n"
    "                      publishes named (default: keep every object)\n";
const char* const CheckUsage =
    "  update-publish check <answer-file-or-url> [<release-folder>] [--served-files] [--code-page <n>]\n"
    "      Reports what the updater would refuse or mishandle in an answer; with a release folder, also files\n"
    "      missing from it or different; with --served-files, fetches every listed file from its Url and\n"
    "      compares its digest. Writes no file. Exit code 1 when anything is reported.\n";
const char* const KeygenUsage =
    "  update-publish keygen <private-key-file> <public-key-file>\n"
    "      Makes an Ed25519 key pair. Keep the private key secret; build update.exe with\n"
    "      -DUPDATE_PUBLIC_KEY=<the public key file's text>.\n";
const char* const OtherUsage =
    "  update-publish --help | <command> --help\n"
    "  update-publish --version\n";

std::string UsageOf(const std::string& command)
{
    if (command == "publish")
        return PublishUsage;
    if (command == "check")
        return CheckUsage;
    if (command == "keygen")
        return KeygenUsage;
    return std::string(PublishUsage) + CheckUsage + KeygenUsage + OtherUsage;
}

bool WantsHelp(const std::vector<std::string>& args)
{
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h")
            return true;
    return false;
}

int KeygenCommand(const std::vector<std::string>& args, const CConsole& console)
{
    namespace fs = std::filesystem;
    if (args.size() != 2)
        return UsageError(console, "keygen", "keygen needs a private key file and a public key file");
    std::error_code missing;
    if (fs::exists(fs::u8path(args[0]), missing))
        return Failure(console, args[0] + " exists already; a key is never overwritten");
    std::string privateKey, publicKey;
    if (!MakeSigningKeys(&privateKey, &publicKey))
        return Failure(console, "the system's random source failed; no key was made");
    {
        std::ofstream file(fs::u8path(args[0]), std::ios::binary | std::ios::trunc);
        fs::permissions(fs::u8path(args[0]), fs::perms::owner_read | fs::perms::owner_write, missing);
        file << privateKey << "\n";
        if (!file.flush())
            return Failure(console, "cannot write the private key to " + args[0]);
    }
    std::ofstream publicFile(fs::u8path(args[1]), std::ios::binary | std::ios::trunc);
    if (!(publicFile << publicKey << "\n"))
        return Failure(console, "cannot write the public key to " + args[1]);
    console.Out << publicKey << "\n";
    return 0;
}

} // namespace

int UsageError(const CConsole& console, const std::string& command, const std::string& message)
{
    console.Err << "update-publish: " << message << "\nusage:\n" << UsageOf(command);
    return 2;
}

int Failure(const CConsole& console, const std::string& message)
{
    console.Err << "update-publish: " << message << "\n";
    return 2;
}

bool ReadCodePage(const std::string& text, unsigned* codePage)
{
    std::string probe;
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *codePage = static_cast<unsigned>(std::stoul(text));
    return Utf8ToCodePage("a", *codePage, &probe);
}

namespace {

int RunCommand(const std::vector<std::string>& args, const CConsole& console)
{
    if (args.empty())
        return UsageError(console, "", "no command");
    const std::string& command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--version") {
        console.Out << "update-publish " << UPDATER_VERSION << "\n";
        return 0;
    }
    if (command == "--help" || command == "-h") {
        console.Out << "usage:\n" << UsageOf("");
        return 0;
    }
    const bool known = command == "publish" || command == "check" || command == "keygen";
    if (known && WantsHelp(rest)) {
        console.Out << "usage:\n" << UsageOf(command);
        return 0;
    }
    if (command == "publish")
        return PublishCommand(rest, console);
    if (command == "check")
        return CheckCommand(rest, console);
    if (command == "keygen")
        return KeygenCommand(rest, console);
    return UsageError(console, "", "unknown command " + command);
}

} // namespace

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
