// update-publish: describes a client release for the updater and checks existing answers.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h> // isatty, which MinGW-w64 provides too

#include "platform/http_download.h"
#include "check/release_record.h"
#include "platform/http_request.h"
#include "publisher/release.h"
#include "support/file_digest.h"
#include "support/signature.h"

namespace {

const char* const Usage =
    "usage:\n"
    "  update-publish publish <release-folder> <base-url> <output-folder> [--deferred <relative-path>]...\n"
    "                         [--key <private-key-file> --release <number>]\n"
    "      Writes the check endpoint's answer to <output-folder>/get/update/patch and copies the release\n"
    "      beneath the base URL's path, ready for any static web server. Files named with --deferred get\n"
    "      Update 1: the updater leaves their new content in .tmp for the client. With --key the file list is\n"
    "      signed for updaters built with the matching public key, as release <number> (0 to 999999999);\n"
    "      they refuse a release older than the newest they have accepted.\n"
    "  update-publish keygen <private-key-file> <public-key-file>\n"
    "      Makes an Ed25519 key pair. Keep the private key secret; build update.exe with\n"
    "      -DUPDATE_PUBLIC_KEY=<the public key file's text>.\n"
    "  update-publish check <answer-file-or-url> [<release-folder>]\n"
    "      Reports what the updater would refuse or mishandle; with a release folder, also missing and\n"
    "      mismatching files. Exit code 1 when anything is reported.\n"
    "  update-publish --help\n";

// An address the updater can fetch: HTTPS, or plain HTTP.
bool IsWebAddress(const std::string& text)
{
    return IsHttpsUrl(text) || text.rfind("http://", 0) == 0;
}

int BadUsage(const std::string& message)
{
    std::cerr << "update-publish: " << message << "\n" << Usage;
    return 2;
}

// Progress is for a person watching a terminal; a log or a pipe gets only the closing summary.
bool StandardErrorIsTerminal()
{
    return isatty(fileno(stderr)) != 0;
}

// An answer the updater cannot read whole must not reach the server: every client would only report a
// failure. Every digest has 32 digits, so this is known before the long hashing starts.
bool AnswerFits(std::vector<CReleaseFile> files, const std::string& baseUrl, const std::set<std::string>& deferred)
{
    std::string refusal = AnswerRefusal(files.size(), 0);
    if (refusal.empty()) {
        for (CReleaseFile& file : files)
            file.Md5.assign(32, '0');
        refusal = AnswerRefusal(files.size(), BuildAnswer(files, baseUrl, deferred).size());
    }
    if (refusal.empty())
        return true;
    std::cerr << "update-publish: " << refusal << "; nothing was written\n";
    return false;
}

// The private key file's text without surrounding blanks.
std::string ReadKeyFile(const std::string& path)
{
    std::string key = ReadFileText(path);
    const size_t first = key.find_first_not_of(" \t\r\n");
    const size_t last = key.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : key.substr(first, last - first + 1);
}

int Publish(const std::vector<std::string>& args)
{
    if (args.size() < 3)
        return BadUsage("publish needs a release folder, a base URL and an output folder");
    std::set<std::string> deferred;
    std::string keyFile, releaseText;
    for (size_t i = 3; i < args.size(); ++i) {
        if (i + 1 >= args.size())
            return BadUsage("unexpected argument " + args[i]);
        if (args[i] == "--deferred")
            deferred.insert(args[++i]);
        else if (args[i] == "--key")
            keyFile = args[++i];
        else if (args[i] == "--release")
            releaseText = args[++i];
        else
            return BadUsage("unexpected argument " + args[i]);
    }
    int32_t release = 0;
    if (keyFile.empty() != releaseText.empty())
        return BadUsage("--key and --release go together");
    if (!releaseText.empty() && !ReleaseFromText(releaseText, &release))
        return BadUsage("--release needs a number from 0 to 999999999");
    const std::string privateKey = keyFile.empty() ? std::string() : ReadKeyFile(keyFile);
    if (!keyFile.empty() && privateKey.empty())
        return BadUsage("cannot read the private key " + keyFile);
    if (!IsWebAddress(args[1]))
        return BadUsage("the base URL must start with https:// or http://");
    std::vector<CReleaseFile> files;
    try {
        files = ListRelease(args[0]);
    } catch (const std::exception& failure) {
        std::cerr << "update-publish: cannot read the release folder: " << failure.what() << "\n";
        return 2;
    }
    for (const std::string& path : deferred)
        if (std::none_of(files.begin(), files.end(), [&](const CReleaseFile& f) { return f.Relative == path; }))
            return BadUsage("--deferred " + path + " is not a file of the release");
    if (!AnswerFits(files, args[1], deferred))
        return 2;
    HashRelease(args[0], &files, StandardErrorIsTerminal() ? &std::cerr : nullptr);
    std::string answer;
    if (privateKey.empty()) {
        answer = BuildAnswer(files, args[1], deferred);
    } else if (!BuildSignedAnswer(BuildFileList(files, args[1], deferred), release, privateKey, &answer)) {
        std::cerr << "update-publish: " << keyFile << " is not a private key from update-publish keygen\n";
        return 2;
    }
    const std::string refusal = AnswerRefusal(files.size(), answer.size());
    if (!refusal.empty()) {
        std::cerr << "update-publish: " << refusal << "; nothing was written\n";
        return 2;
    }
    std::string error;
    if (!LayOutRelease(args[0], files, answer, args[1], args[2], &error)) {
        std::cerr << "update-publish: " << error << "\n";
        return 2;
    }
    std::cerr << "published " << files.size() << " files\n";
    return 0;
}

int MakeKeys(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return BadUsage("keygen needs a private key file and a public key file");
    std::error_code missing;
    if (std::filesystem::exists(args[0], missing))
        return BadUsage(args[0] + " exists already; a key is never overwritten");
    std::string privateKey, publicKey;
    if (!MakeSigningKeys(&privateKey, &publicKey)) {
        std::cerr << "update-publish: the system's random source failed\n";
        return 2;
    }
    {
        std::ofstream file(args[0], std::ios::binary | std::ios::trunc);
        std::filesystem::permissions(args[0], std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     missing);
        file << privateKey << "\n";
        if (!file.flush()) {
            std::cerr << "update-publish: cannot write " << args[0] << "\n";
            return 2;
        }
    }
    std::ofstream publicFile(args[1], std::ios::binary | std::ios::trunc);
    if (!(publicFile << publicKey << "\n")) {
        std::cerr << "update-publish: cannot write " << args[1] << "\n";
        return 2;
    }
    std::cout << publicKey << "\n";
    return 0;
}

int Check(const std::vector<std::string>& args)
{
    if (args.empty() || args.size() > 2)
        return BadUsage("check needs an answer file or URL, and optionally a release folder");
    std::string answer;
    if (IsWebAddress(args[0])) {
        const std::string temp = "update-publish-answer.tmp";
        const int32_t result = DownloadToFile(args[0], temp, nullptr, 0);
        answer = ReadFileText(temp);
        std::remove(temp.c_str());
        if (result != DOWNLOAD_OK) {
            std::cerr << "update-publish: cannot fetch " << args[0] << " (" << result << ")\n";
            return 2;
        }
    } else {
        std::ifstream file(args[0], std::ios::binary);
        if (!file)
            return BadUsage("cannot read " + args[0]);
        std::ostringstream text;
        text << file.rdbuf();
        answer = text.str();
    }
    const std::vector<std::string> problems = CheckAnswer(answer, args.size() > 1 ? args[1] : std::string());
    for (const std::string& problem : problems)
        std::cout << problem << "\n";
    if (problems.empty())
        std::cout << "no problems found\n";
    return problems.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return BadUsage("no command");
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "--help" || command == "-h") {
        std::cout << Usage;
        return 0;
    }
    if (command == "publish")
        return Publish(args);
    if (command == "check")
        return Check(args);
    if (command == "keygen")
        return MakeKeys(args);
    return BadUsage("unknown command " + command);
}
