// The checks of an answer, record by record, with the same rules publish applies.
#include "publisher/answer_check.h"

#include <filesystem>

#include "publisher/base_url.h"
#include "publisher/release.h"
#include "publisher/served_site.h"
#include "support/file_digest.h"
#include "support/json_document.h"

namespace fs = std::filesystem;

namespace {

// The updater compares digests without regard to letter case.
bool IsHexDigest(const std::string& digest)
{
    return digest.size() == 32 && digest.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// What a record says of its file; Size is -1 where the record has none (a list from before sizes were listed).
struct CListedFile {
    std::string Md5;
    int64_t Size = -1;
};

// The listed file against the release folder's copy.
std::string ReleaseProblem(const std::string& releaseFolder, std::string path, const CListedFile& listed)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
    const fs::path file = fs::u8path(releaseFolder) / fs::u8path(path);
    std::error_code failure;
    if (!fs::is_regular_file(file, failure))
        return "missing from the release folder";
    if (!SameDigest(Utf8PathMd5Hex(file.u8string()), listed.Md5))
        return "the release's file has another digest";
    const uintmax_t size = fs::file_size(file, failure);
    if (listed.Size >= 0 && !failure && size != static_cast<uintmax_t>(listed.Size))
        return "the release's file has " + std::to_string(size) + " bytes, Size says " + std::to_string(listed.Size);
    return std::string();
}

// The listed file against what the server serves at its Url.
std::string ServedProblem(const std::string& url, const CListedFile& listed)
{
    std::string served, error;
    uint64_t size = 0;
    if (!FetchServedDigest(url, &served, &size, &error))
        return "cannot fetch " + url + ": " + error;
    if (!SameDigest(served, listed.Md5))
        return "the server serves other content at " + url + " (a stale or partly uploaded file?)";
    if (listed.Size >= 0 && size != static_cast<uint64_t>(listed.Size))
        return "the server serves " + std::to_string(size) + " bytes at " + url + ", Size says " +
               std::to_string(listed.Size);
    return std::string();
}

} // namespace

std::vector<std::string> CheckAnswer(const std::string& answer, const CAnswerCheck& check)
{
    std::vector<std::string> problems;
    CJsonDocument envelope;
    if (!envelope.Parse(answer) || answer.empty())
        return {"the answer is not JSON: the updater shows a data error"};
    if (envelope.GetInt("/BaseRequest/success") != 1)
        problems.push_back("/BaseRequest/success does not read as 1: the updater shows a data error");
    CJsonDocument list;
    if (!list.Parse(envelope.GetString("/ResultData")))
        return {"/ResultData is not a JSON file list: the updater reports it cannot read it"};
    const int count = list.GetArraySize("/File");
    const std::string tooLarge = AnswerRefusal(static_cast<size_t>(count), answer.size());
    if (!tooLarge.empty())
        problems.push_back(tooLarge + ": the updater cannot read it whole");
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i)
        paths.push_back(list.GetText("/File/" + std::to_string(i) + "/Path"));
    const std::vector<std::string> refusals = ReleaseRefusals(paths, check.CodePage);
    for (int i = 0; i < count; ++i) {
        const std::string at = "/File/" + std::to_string(i) + "/";
        const CListedFile listed = {list.GetText(at + "MD5"), list.GetCount(at + "Size")};
        const std::string& md5 = listed.Md5;
        const std::string path = paths[i];
        const std::string name = list.GetText(at + "Name"), url = list.GetText(at + "Url");
        const std::string where = "record " + std::to_string(i) + " (" + path + "): ";
        if (!refusals[i].empty()) {
            problems.push_back(where + refusals[i]);
            continue;
        }
        if (!IsHexDigest(md5))
            problems.push_back(where + "MD5 is not 32 hexadecimal digits; it never matches, the file "
                                       "is downloaded on every run");
        if (listed.Size < 0 && !list.GetString(at + "Size").empty())
            problems.push_back(where + "Size is not a whole number of bytes");
        if (name != LastPathComponent(path))
            problems.push_back(where + "Name \"" + name + "\" differs from the last component of Path");
        if (!IsWebAddress(url))
            problems.push_back(where + "Url is not an http:// or https:// address; the download fails");
        const std::string inRelease = check.ReleaseFolder.empty() ? "" : ReleaseProblem(check.ReleaseFolder, path, listed);
        if (!inRelease.empty())
            problems.push_back(where + inRelease);
        const std::string served = check.ServedFiles && IsWebAddress(url) ? ServedProblem(url, listed) : "";
        if (!served.empty())
            problems.push_back(where + served);
    }
    return problems;
}
