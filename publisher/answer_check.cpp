// The checks of an answer, record by record, with the same rules publish applies.
#include "publisher/answer_check.h"

#include <filesystem>
#include <set>

#include "publisher/base_url.h"
#include "publisher/file_digests.h"
#include "publisher/release.h"
#include "publisher/served_site.h"
#include "support/file_digest.h"
#include "support/json_document.h"

namespace fs = std::filesystem;

namespace {

// The updater compares digests without regard to letter case.
bool IsHexDigest(const std::string& digest)
{
    // Either letter case passes, unlike in IsSha256, which takes lowercase digits and nothing
    // else.
    return digest.size() == 32 && digest.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

bool IsSha256(const std::string& digest)
{
    return digest.size() == 64 && digest.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// What a record says of its file; Size is -1 where the record has none (a list from before sizes were listed),
// Sha256 empty likewise.
struct CListedFile {
    // CheckAnswer fills these members by position (MD5, Size, SHA256), so their order must not
    // change without changing that initializer.
    std::string Md5;
    // A Size that cannot be read as a count is negative too; CheckAnswer looks at the raw member
    // to tell it from an absent one.
    int64_t Size = -1;
    std::string Sha256{};
};

// The listed file against the release folder's copy.
std::string ReleaseProblem(const std::string& releaseFolder, std::string path, const CListedFile& listed)
{
    // Listed paths may use backslashes, which are ordinary file name characters outside Windows;
    // with slashes the path splits into folders on either platform.
    for (char& c : path)
        if (c == '\\')
            c = '/';
    const fs::path file = fs::u8path(releaseFolder) / fs::u8path(path);
    std::error_code failure;
    // An error while looking the file up also counts as missing, since the error code is not
    // examined.
    if (!fs::is_regular_file(file, failure))
        return "missing from the release folder";
    const CFileDigests digests = Utf8PathDigests(file.u8string());
    // MD5 is compared in any case, SHA-256 only when the record lists one. The digests come before
    // the size, so the size message below appears when the content matches and the listed Size is
    // what differs.
    if (!SameDigest(digests.Md5, listed.Md5) || (!listed.Sha256.empty() && !SameDigest(digests.Sha256, listed.Sha256)))
        return "the release's file has another digest";
    const uintmax_t size = fs::file_size(file, failure);
    // A negative Size means there is nothing to compare, and testing it first keeps the cast to
    // unsigned from turning -1 into a huge number. If the size cannot be read, the comparison is
    // skipped.
    if (listed.Size >= 0 && !failure && size != static_cast<uintmax_t>(listed.Size))
        return "the release's file has " + std::to_string(size) + " bytes, Size says " + std::to_string(listed.Size);
    return std::string();
}

// The listed file against what the server serves at its Url.
std::string ServedProblem(const std::string& url, const CListedFile& listed)
{
    std::string served, error;
    uint64_t size = 0;
    // Gets digest and size from a single fetch. The digest is held against the record's MD5; its
    // SHA256 member plays no part in this check.
    if (!FetchServedDigest(url, &served, &size, &error))
        return "cannot fetch " + url + ": " + error;
    if (!SameDigest(served, listed.Md5))
        return "the server serves other content at " + url + " (a stale or partly uploaded file?)";
    if (listed.Size >= 0 && size != static_cast<uint64_t>(listed.Size))
        return "the server serves " + std::to_string(size) + " bytes at " + url + ", Size says " +
               std::to_string(listed.Size);
    return std::string();
}

// What a keyed updater refuses in a signed record and its patches (no SHA-256 or size), and a SHA256 member of
// any list that is no SHA-256.
std::vector<std::string> StrongDigestProblems(const CJsonDocument& list, const std::string& at, bool signedList)
{
    std::vector<std::string> problems;
    // Holds the JSON prefix of the record itself and then one for each patch, so that one loop
    // applies the same rules to both: "/File/2/" is followed by "/File/2/Patches/0/".
    std::vector<std::string> parts = {at};
    for (int k = 0, count = list.GetArraySize(at + "Patches"); k < count; ++k)
        parts.push_back(at + "Patches/" + std::to_string(k) + "/");
    for (const std::string& part : parts) {
        // Cuts the patch number out of the prefix: 8 is the length of "Patches/", and 9 adds the
        // closing slash. For "/File/2/Patches/0/" (18 characters) with an 8-character record
        // prefix, that is 1 character from position 16, "0".
        const std::string what = part == at ? "" : "patch " + part.substr(at.size() + 8, part.size() - at.size() - 9) + ": ";
        const std::string sha256 = list.GetText(part + "SHA256");
        // A malformed SHA256 is a problem in any list, a missing one only in a signed list. As the
        // second test is an else, a part yields at most one problem.
        if (!sha256.empty() && !IsSha256(sha256))
            problems.push_back(what + "SHA256 is not 64 lowercase hexadecimal digits");
        else if (signedList && (sha256.empty() || list.GetCount(part + "Size") < 0))
            problems.push_back(what + "a signed record without SHA256 and Size: keyed updaters refuse it");
    }
    return problems;
}

// The release's files that the answer does not list: clients never get them.
std::vector<std::string> UnlistedProblems(const std::string& releaseFolder, const std::vector<std::string>& paths)
{
    std::vector<CReleaseFile> files;
    std::string error;
    // When the release cannot be listed there is nothing to compare with, so the reason stands as
    // the only entry.
    if (!ListRelease(releaseFolder, &files, &error))
        return {error};
    std::set<std::string> listed;
    // Both sides go through FoldedPath, here and in the lookup below; folding just one of them
    // would report listed files as missing.
    for (const std::string& path : paths)
        listed.insert(FoldedPath(path));
    std::vector<std::string> problems;
    for (const CReleaseFile& file : files)
        if (!listed.count(FoldedPath(file.Relative)))
            problems.push_back("the release's " + file.Relative + " is not in the answer: clients never get it "
                               "(left out, or the answer is from another release?)");
    return problems;
}

} // namespace

// Works from the outside in: the envelope, the list inside it, the records, then the release as a
// whole. An envelope or list that cannot be parsed ends the check with that single problem; what
// is found later is collected, so one run shows as much as possible.
std::vector<std::string> CheckAnswer(const std::string& answer, const CAnswerCheck& check)
{
    std::vector<std::string> problems;
    CJsonDocument envelope;
    // The empty answer is tested on its own, so the outcome does not depend on what Parse makes of
    // empty text.
    if (!envelope.Parse(answer) || answer.empty())
        return {"the answer is not JSON: the updater shows a data error"};
    if (envelope.GetInt("/BaseRequest/success") != 1)
        problems.push_back("/BaseRequest/success does not read as 1: the updater shows a data error");
    CJsonDocument list;
    // A list given as a string is held to the stricter rules of StrongDigestProblems. The
    // signature itself is not verified in this function.
    const bool signedList = !envelope.GetText("/ResultData").empty(); // the list as a string, as signatures cover it
    if (!list.Parse(envelope.GetString("/ResultData")))
        return {"/ResultData is not a JSON file list: the updater reports it cannot read it"};
    const int count = list.GetArraySize("/File");
    // The limits on record count and answer size add a problem but do not stop the check, so the
    // records are still examined.
    const std::string tooLarge = AnswerRefusal(static_cast<size_t>(count), answer.size());
    if (!tooLarge.empty())
        problems.push_back(tooLarge + ": the updater cannot read it whole");
    // All paths are gathered before the record loop because ReleaseRefusals takes them together;
    // its refusals are then read by the same index as the records.
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i)
        paths.push_back(list.GetText("/File/" + std::to_string(i) + "/Path"));
    const std::vector<std::string> refusals = ReleaseRefusals(paths, check.CodePage);
    for (int i = 0; i < count; ++i) {
        const std::string at = "/File/" + std::to_string(i) + "/";
        const CListedFile listed = {list.GetText(at + "MD5"), list.GetCount(at + "Size"), list.GetText(at + "SHA256")};
        const std::string& md5 = listed.Md5;
        const std::string path = paths[i];
        const std::string name = list.GetText(at + "Name"), url = list.GetText(at + "Url");
        const std::string where = "record " + std::to_string(i) + " (" + path + "): ";
        // A refused path ends this record's checks here, so it is not joined to the release folder
        // and its Url is not fetched.
        if (!refusals[i].empty()) {
            problems.push_back(where + refusals[i]);
            continue;
        }
        if (!IsHexDigest(md5))
            problems.push_back(where + "MD5 is not 32 hexadecimal digits; it never matches, the file "
                                       "is downloaded on every run");
        // Size is below 0 both when absent and when unreadable; a non-empty raw text singles out
        // the unreadable one.
        if (listed.Size < 0 && !list.GetString(at + "Size").empty())
            problems.push_back(where + "Size is not a whole number of bytes");
        for (const std::string& problem : StrongDigestProblems(list, at, signedList))
            problems.push_back(where + problem);
        if (name != LastPathComponent(path))
            problems.push_back(where + "Name \"" + name + "\" differs from the last component of Path");
        if (!IsWebAddress(url))
            problems.push_back(where + "Url is not an http:// or https:// address; the download fails");
        const std::string inRelease = check.ReleaseFolder.empty() ? "" : ReleaseProblem(check.ReleaseFolder, path, listed);
        if (!inRelease.empty())
            problems.push_back(where + inRelease);
        // The address is tested again so that a bad Url is reported once, above, and not a second
        // time as a failed fetch.
        const std::string served = check.ServedFiles && IsWebAddress(url) ? ServedProblem(url, listed) : "";
        if (!served.empty())
            problems.push_back(where + served);
    }
    // Runs after the loop with all the paths, refused ones included, so a file whose record was
    // refused is not also reported as unlisted.
    if (!check.ReleaseFolder.empty())
        for (std::string& problem : UnlistedProblems(check.ReleaseFolder, paths))
            problems.push_back(std::move(problem));
    return problems;
}
