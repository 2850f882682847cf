// update-publish check: an answer from a file or the server, judged without writing anything.
#include <filesystem>
#include <ostream>

#include "publisher/answer_check.h"
#include "publisher/base_url.h"
#include "publisher/command_line.h"
#include "publisher/plain_failure.h"
#include "publisher/served_site.h"
#include "publisher/release.h"

namespace {


// The answer from a file or a URL; false with the reason.
bool ReadAnswer(const std::string& source, std::string* answer, std::string* error)
{
    if (IsWebAddress(source)) {
        if (FetchServedAnswer(source, answer, error))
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

} // namespace

int CheckCommand(const std::vector<std::string>& args, const CConsole& console)
{
    CAnswerCheck check;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--served-files") {
            check.ServedFiles = true;
        } else if (args[i] == "--code-page") {
            if (i + 1 >= args.size() || !ReadCodePage(args[i + 1], &check.CodePage))
                return UsageError(console, "check", "--code-page needs a code page this system can convert names into");
            ++i;
        } else if (args[i].rfind("--", 0) == 0) {
            return UsageError(console, "check", "unknown option " + args[i]);
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.empty() || positional.size() > 2)
        return UsageError(console, "check", "check needs an answer file or URL, and optionally a release folder");
    if (positional.size() > 1)
        check.ReleaseFolder = positional[1];
    std::string answer, error;
    if (!ReadAnswer(positional[0], &answer, &error))
        return Failure(console, error);
    const std::vector<std::string> problems = CheckAnswer(answer, check);
    for (const std::string& problem : problems)
        console.Out << problem << "\n";
    if (problems.empty())
        console.Out << "no problems found\n";
    return problems.empty() ? 0 : 1;
}
