// The two layouts of a site: files by path with patches beside them, or every file and patch by its SHA-256.
#include "publisher/site_layout.h"

#include "publisher/file_digests.h"
#include "publisher/plain_failure.h"
#include "publisher/release_rules.h"

namespace fs = std::filesystem;

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be visible in this file alone.
const char* const PatchFolderName = ".patches";

namespace {

// An empty folder must add no slash: "/objects" would count as rooted, and joining it to the
// staging root with the path operator would drop that root.
std::string Joined(const std::string& folder, const std::string& rest)
{
    return folder.empty() ? rest : folder + "/" + rest;
}

bool Fail(std::string* error, const std::string& action, const fs::path& path, const std::error_code& failure)
{
    *error = "cannot " + action + " " + path.u8string() + ": " + PlainFailure(failure);
    return false;
}

// Moves a finished file to its place in the site, replacing what lies there.
bool MoveInto(const fs::path& made, const fs::path& target, std::string* error)
{
    std::error_code failure;
    // For a folder that already exists this returns false without an error, so the error code is
    // tested and not the result. On POSIX systems the rename after it works only within one file
    // system, so the work folder and the site must share one.
    fs::create_directories(target.parent_path(), failure);
    if (failure)
        return Fail(error, "create the folder", target.parent_path(), failure);
    fs::rename(made, target, failure);
    if (failure)
        return Fail(error, "move " + made.u8string() + " to", target, failure);
    return true;
}

} // namespace

std::string PatchFolderClash(const std::vector<CReleaseFile>& files, const std::string& siteFolder)
{
    // Folded as Windows compares names: a server on Windows serves .Patches/x and .patches/x as one file.
    const std::string patches = FoldedPath(Joined(siteFolder, PatchFolderName)) + "\\";
    for (const CReleaseFile& file : files) {
        // The closing separator on both sides makes whole names compare. With no site folder, a
        // file named .patches and one at .patches/x both clash, while .patches2/x does not.
        const std::string key = FoldedPath(Joined(siteFolder, file.Relative)) + "\\";
        if (key.compare(0, patches.size(), patches) == 0)
            return "the release's " + file.Relative + " would be served where the site keeps its patches (" +
                   PatchFolderName + "/)";
    }
    return std::string();
}

// For folder "game" and a digest starting "ab12" this gives game/objects/ab/ab12 and so on. The
// digest's length is not checked here; PlaceObject does that before it calls.
std::string ObjectPath(const std::string& siteFolder, const std::string& sha256)
{
    return Joined(siteFolder, "objects/" + sha256.substr(0, 2) + "/" + sha256);
}

CSiteLayout::CSiteLayout(ESiteLayout kind, const fs::path& stagingRoot, const fs::path& workFolder,
                         const std::string& siteFolder, const std::string& baseUrl)
    : Layout(kind), Root(stagingRoot), Work(workFolder), Folder(siteFolder), Base(baseUrl)
{
}

fs::path CSiteLayout::CopyTarget() const
{
    return Layout == ESiteLayout::Plain ? Root / fs::u8path(Folder) : Work / "incoming";
}

bool CSiteLayout::PlaceFiles(std::vector<CReleaseFile>* files, std::string* error)
{
    if (Layout == ESiteLayout::Plain)
        return true;
    const fs::path incoming = CopyTarget();
    // Files with equal content share one object: the first copy is moved there, the second is
    // removed, and both get the same Url. A failure stops the loop and leaves the earlier files
    // moved.
    for (CReleaseFile& file : *files)
        if (!PlaceObject(incoming / fs::u8path(file.Relative), file.Sha256, file.Size, &file.Url, error))
            return false;
    return true;
}

fs::path CSiteLayout::StagedFile(const CReleaseFile& file) const
{
    // For a content site the file's Sha256 must already be set, as the path is made from it alone.
    return Root / fs::u8path(Layout == ESiteLayout::Plain ? Joined(Folder, file.Relative) : ObjectPath(Folder, file.Sha256));
}

bool CSiteLayout::PlacePatch(const fs::path& made, const std::string& from, const std::string& to,
                             CPatchRecord* record, std::string* error)
{
    // Digests and size are taken before the move, since made no longer exists at its old path
    // afterwards. An empty Md5 stands for a file that could not be read.
    const CFileDigests digests = Utf8PathDigests(made.u8string());
    std::error_code failure;
    const uintmax_t size = fs::file_size(made, failure);
    if (digests.Md5.empty() || failure) {
        *error = "cannot read the patch " + made.u8string() + " back";
        return false;
    }
    *record = {from, "", digests.Md5, size, digests.Sha256};
    if (Layout == ESiteLayout::Content)
        return PlaceObject(made, digests.Sha256, size, &record->Url, error);
    // A plain patch is named by its two ends, so a second patch for the same pair replaces the
    // first. From "1" to "2" becomes .patches/1-2.
    const std::string name = std::string(PatchFolderName) + "/" + from + "-" + to;
    record->Url = Base + "/" + name;
    return MoveInto(made, Root / fs::u8path(Joined(Folder, name)), error);
}

fs::path CSiteLayout::WorkFile(const std::string& name) const
{
    return Work / fs::u8path(name);
}

bool CSiteLayout::PlaceObject(const fs::path& made, const std::string& sha256, uint64_t size, std::string* url,
                              std::string* error)
{
    // A SHA-256 digest is 32 bytes, hence 64 hex digits. Testing first keeps a file that was never
    // hashed from getting a path and Url made of an empty name.
    if (sha256.size() != 64) {
        *error = made.u8string() + " has no SHA-256 digest";
        return false;
    }
    // The disk path carries the site folder but the Url does not, because the base URL already
    // includes it.
    const std::string object = ObjectPath(Folder, sha256);
    const fs::path target = Root / fs::u8path(object);
    *url = Base + "/objects/" + sha256.substr(0, 2) + "/" + sha256;
    // Recorded before the disk is looked at, so an object that is already there counts as named by
    // this site too. The set holds a shared object once.
    Placed.insert(object);
    // An object kept from the earlier site has this content already (its name is its digest); one of another
    // size is damaged and is replaced.
    std::error_code failure;
    // The error code is read last, so it reflects the size query. A missing target, another size
    // or a failed query all lead to the move below.
    if (fs::is_regular_file(target, failure) && fs::file_size(target, failure) == size && !failure) {
        // The copy is now surplus. The result is ignored because the object is in place either
        // way.
        fs::remove(made, failure);
        return true;
    }
    return MoveInto(made, target, error);
}
