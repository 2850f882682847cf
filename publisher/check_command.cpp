// update-publish check: an answer from a file or the server, judged without writing anything.
#include <filesystem>
#include <ostream>
#include <utility>

#include "check/file_list_budget.h"

#include "publisher/answer_check.h"
#include "publisher/base_url.h"
#include "publisher/command_line.h"
#include "publisher/expiry_date.h"
#include "publisher/key_file.h"
#include "publisher/gzip_text.h"
#include "publisher/plain_failure.h"
#include "publisher/served_site.h"
#include "publisher/release.h"
#include "publisher/signed_answer_check.h"

namespace {

// The answer as the updater gets it from a file or a URL; false with the reason.
bool ReadAnswer(const std::string& source, std::string* answer, std::string* error)
{
    if (IsWebAddress(source)) {
        if (FetchServedAnswer(source, EAnswerEncoding::AsTheUpdater, answer, error))
            return true;
        *error = "cannot fetch " + source + ": " + *error;
        return false;
    }
    std::error_code failure;
    if (!std::filesystem::is_regular_file(std::filesystem::u8path(source), failure)) {
        *error = "cannot read " + source + ": " + (failure ? PlainFailure(failure) : "it is not a file");
        return false;
    }
    *answer = ReadUtf8PathText(source);
    return true;
}

// Whether every client gets the same answer: a server that serves a precompressed patch.gz hands it to the
// updater, which accepts gzip, and the plain answer to clients that do not, so a patch.gz left from another
// publish would give the updater another release. For a file, the patch.gz beside it; for a URL, the answer
// asked for plainly. One line when they differ, none when they agree or there is no patch.gz.
std::vector<std::string> VariantProblems(const std::string& source, const std::string& answer)
{
    std::string other, error;
    if (IsWebAddress(source)) {
        if (!FetchServedAnswer(source, EAnswerEncoding::Plain, &other, &error))
            return {"the answer asked for without gzip cannot be fetched: " + error};
        if (other != answer)
            return {"the server answers a client that accepts gzip (the updater) with other bytes than one that "
                    "does not: is its patch.gz from another publish?"};
        return {};
    }
    const std::filesystem::path gzipped = std::filesystem::u8path(source + ".gz");
    std::error_code failure;
    if (!std::filesystem::exists(gzipped, failure))
        return {};
    if (!GunzipText(ReadUtf8PathText(gzipped.u8string()), MaxCheckAnswerBytes, &other))
        return {gzipped.u8string() + " is not one whole gzip file of at most the updater's answer limit; servers "
                                     "that serve it precompressed hand it to the updater"};
    if (other != answer)
        return {gzipped.u8string() + " holds another answer than " + source + "; servers that serve it "
                                     "precompressed hand it to the updater: publish again"};
    return {};
}

} // namespace

int CheckCommand(const std::vector<std::string>& args, const CConsole& console)
{
    CAnswerCheck check;
    std::vector<CNamedKey> keys;
    std::vector<std::string> positional;
    std::string error;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--served-files") {
            check.ServedFiles = true;
        } else if (args[i] == "--code-page") {
            if (i + 1 >= args.size() || !ReadCodePage(args[i + 1], &check.CodePage))
                return UsageError(console, "check", "--code-page needs a code page this system can convert names into");
            ++i;
        } else if (args[i] == "--public-key") {
            if (i + 1 >= args.size())
                return UsageError(console, "check", "--public-key needs the public key file of the publisher");
            keys.push_back({KeyNameShown(args[++i]), ""});
            if (!ReadKeyFile(args[i], EKeyKind::Public, &keys.back().Hex, &error))
                return Failure(console, error);
        } else if (args[i].rfind("--", 0) == 0) {
            return UsageError(console, "check", "unknown option " + KeyNameShown(args[i]));
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() > 2)
        return UsageError(console, "check", "check takes an answer file or URL and a release folder, but was given " +
                                                std::to_string(positional.size()) + " arguments");
    if (positional.empty())
        return UsageError(console, "check", "check needs an answer file or URL, and optionally a release folder");
    if (positional.size() > 1)
        check.ReleaseFolder = positional[1];
    std::string answer;
    if (!ReadAnswer(positional[0], &answer, &error))
        return Failure(console, error);
    std::vector<std::string> problems = VariantProblems(positional[0], answer);
    for (std::string& problem : CheckAnswer(answer, check))
        problems.push_back(std::move(problem));
    const CSigningReport signing = CheckSigning(answer, keys, NowSeconds());
    problems.insert(problems.end(), signing.Problems.begin(), signing.Problems.end());
    for (const std::string& problem : problems)
        console.Out << problem << "\n";
    for (const std::string& note : signing.Notes)
        console.Out << "note: " << note << "\n";
    if (problems.empty())
        console.Out << "no problems found\n";
    return problems.empty() ? 0 : 1;
}
