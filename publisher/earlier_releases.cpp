// Earlier versions gathered from a published site and from release folders, each path keyed as Windows compares it.
#include "publisher/earlier_releases.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "publisher/base_url.h"
#include "publisher/release_lines.h"
#include "publisher/release_rules.h"
#include "support/json_document.h"

namespace fs = std::filesystem;

namespace {

// Merges what a published site and earlier release folders tell about each path into one map keyed
// by FoldedPath. Both kinds of source reach a path's record through Entry, then use AddVersion for
// a digest with a copy on disk or AddDigest for a digest alone. The first source to bring a copy
// of a digest keeps it, so ReadSite has to run before ReadFolder for the site's versions to come
// first. Find and Removed then only read the map.
std::string Lowered(std::string text)
{
    // The lambda takes unsigned char because tolower is undefined for the negative values that
    // bytes above 127 can have as plain char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Slashed(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Capitals fail here, so digests go through Lowered first.
bool IsMd5(const std::string& digest)
{
    return digest.size() == 32 && digest.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Where the site keeps the file a Url names: the output folder is the web root. False when it has none.
bool SiteFileAt(const std::string& output, const std::string& url, std::string* location)
{
    std::string path;
    std::error_code failure;
    if (!SitePathOfUrl(url, &path))
        return false;
    const fs::path file = fs::u8path(output) / fs::u8path(path);
    if (!fs::is_regular_file(file, failure))
        return false;
    *location = file.u8string();
    return true;
}

void AddDigest(CEarlierPath* entry, const std::string& md5)
{
    if (std::find(entry->Digests.begin(), entry->Digests.end(), md5) == entry->Digests.end())
        entry->Digests.push_back(md5);
}

// Versions is searched apart from Digests, because a digest may be known without a copy: when the
// site's file was missing, a later folder with the same content still adds its copy.
void AddVersion(CEarlierPath* entry, const CEarlierFile& version)
{
    AddDigest(entry, version.Md5);
    const bool known = std::any_of(entry->Versions.begin(), entry->Versions.end(),
                                   [&](const CEarlierFile& v) { return v.Md5 == version.Md5; });
    if (!known)
        entry->Versions.push_back(version);
}

} // namespace

bool CEarlierReleases::ReadSite(const std::string& outputFolder, std::string* error, const std::string& channel)
{
    const fs::path answerPath = fs::u8path(outputFolder) / fs::u8path(AnswerPathOf(channel));
    std::error_code failure;
    // Sources stays as it was, so Any does not count a folder without an answer.
    if (!fs::is_regular_file(answerPath, failure))
        return true;
    CJsonDocument envelope, list;
    // A signed answer carries the list as a JSON string, an unsigned one as an object; GetString gives both.
    if (!envelope.Parse(ReadUtf8PathText(answerPath.u8string())) || !list.Parse(envelope.GetString("/ResultData"))) {
        *error = "the earlier site's answer " + answerPath.u8string() + " is not a file list";
        return false;
    }
    ++Sources;
    for (int i = 0, count = list.GetArraySize("/File"); i < count; ++i)
        ReadSiteRecord(outputFolder, list, "/File/" + std::to_string(i));
    for (int i = 0, count = list.GetArraySize("/Removed"); i < count; ++i)
        ReadSiteRemoved(list, "/Removed/" + std::to_string(i));
    return true;
}

void CEarlierReleases::ReadSiteRecord(const std::string& output, const CJsonDocument& record, const std::string& at)
{
    const std::string path = Slashed(record.GetText(at + "/Path")), md5 = Lowered(record.GetText(at + "/MD5"));
    if (path.empty() || !IsMd5(md5))
        return;
    CEarlierPath& entry = Entry(path);
    if (!entry.SiteMd5.empty())
        return; // a second record of one path on Windows; the updater keeps the first
    entry.SiteMd5 = md5;
    CEarlierFile version{md5, "", false};
    // Without its file the version still counts by digest, so Removed can list it, but it gives no
    // copy to make a patch from.
    if (SiteFileAt(output, record.GetText(at + "/Url"), &version.Location))
        AddVersion(&entry, version);
    else
        AddDigest(&entry, md5);
    for (int k = 0, count = record.GetArraySize(at + "/Patches"); k < count; ++k) {
        const std::string patch = at + "/Patches/" + std::to_string(k) + "/";
        CListedPatch listed{Lowered(record.GetText(patch + "From")), Lowered(record.GetText(patch + "MD5")), 0, ""};
        const int64_t size = record.GetCount(patch + "Size");
        if (!IsMd5(listed.From))
            continue;
        // A valid From is enough to record a digest the path once had; the patch itself is kept
        // only with a valid MD5, a size that is not negative and its file on disk.
        AddDigest(&entry, listed.From);
        if (IsMd5(listed.Md5) && size >= 0 && SiteFileAt(output, record.GetText(patch + "Url"), &listed.Location)) {
            listed.Size = static_cast<uint64_t>(size);
            entry.SitePatches.push_back(listed);
        }
    }
}

// Adds digests only, so a path removed by an earlier publish stays in the next Removed result for
// as long as the release lacks it.
void CEarlierReleases::ReadSiteRemoved(const CJsonDocument& removed, const std::string& at)
{
    const std::string path = Slashed(removed.GetText(at + "/Path"));
    if (path.empty())
        return;
    CEarlierPath& entry = Entry(path);
    for (int k = 0, count = removed.GetArraySize(at + "/MD5"); k < count; ++k) {
        const std::string md5 = Lowered(removed.GetText(at + "/MD5/" + std::to_string(k)));
        if (IsMd5(md5))
            AddDigest(&entry, md5);
    }
}

bool CEarlierReleases::ReadFolder(const std::string& folder, std::ostream* progress, std::string* error)
{
    std::vector<CReleaseFile> files;
    if (!ListRelease(folder, &files, error))
        return false;
    HashRelease(folder, &files, progress, false); // patches are made from a version, which MD5 names
    ++Sources;
    const fs::path root = fs::u8path(folder);
    // A file without an MD5 is skipped before Entry is called, so it leaves no empty entry behind.
    for (const CReleaseFile& file : files)
        if (!file.Md5.empty())
            AddVersion(&Entry(file.Relative), {file.Md5, (root / fs::u8path(file.Relative)).u8string(), true});
    return true;
}

const CEarlierPath* CEarlierReleases::Find(const std::string& relative) const
{
    const auto found = Paths.find(FoldedPath(relative));
    return found == Paths.end() ? nullptr : &found->second;
}

std::vector<CRemovedPath> CEarlierReleases::Removed(const std::vector<CReleaseFile>& release, unsigned codePage) const
{
    std::set<std::string> present;
    // Folded names are compared, so a file renamed only in letter case counts as present.
    for (const CReleaseFile& file : release)
        present.insert(FoldedPath(file.Relative));
    std::vector<CRemovedPath> removed;
    // The map's order sorts the result by folded path, whatever order the sources were read in.
    // Entries without digests can occur, since ReadSiteRemoved makes the entry before it checks
    // them.
    for (const auto& path : Paths)
        if (!present.count(path.first) && !path.second.Digests.empty() &&
            PathRefusal(path.second.Relative, codePage).empty())
            removed.push_back({path.second.Relative, path.second.Digests});
    return removed;
}

// Creates the entry when the path is new, which an empty Relative shows. The first spelling stays:
// after "Data/A.txt", "data/a.TXT" reaches the same entry and leaves its Relative alone.
CEarlierPath& CEarlierReleases::Entry(const std::string& relative)
{
    CEarlierPath& entry = Paths[FoldedPath(relative)];
    if (entry.Relative.empty())
        entry.Relative = relative;
    return entry;
}
