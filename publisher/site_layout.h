// Where a site keeps the release's files and patches, and the addresses clients fetch them at: by path (plain),
// or by the SHA-256 of their content (content), so that an address never changes its bytes.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "publisher/release.h"

enum class ESiteLayout { Plain, Content };

// The folder, below the site folder, of a plain site's patches; release files there are refused.
extern const char* const PatchFolderName;

// Why a release file would lie where a plain site keeps its patches, or the empty text.
std::string PatchFolderClash(const std::vector<CReleaseFile>& files, const std::string& siteFolder);

// An object's path below the site's top: <site folder>/objects/<2 hex>/<SHA-256 hex>.
std::string ObjectPath(const std::string& siteFolder, const std::string& sha256);

class CSiteLayout {
public:
    // stagingRoot is the site being built (the output's future content), workFolder a folder outside it;
    // siteFolder and baseUrl are the base URL's folder and text.
    CSiteLayout(ESiteLayout kind, const std::filesystem::path& stagingRoot, const std::filesystem::path& workFolder,
                const std::string& siteFolder, const std::string& baseUrl);

    ESiteLayout Kind() const { return Layout; }
    // Where the release is copied: the site folder itself for a plain site; for a content site a folder in the
    // work folder, from which PlaceFiles moves each copy to its object.
    std::filesystem::path CopyTarget() const;
    // A content site: moves each hashed copy (Sha256 set) to its object, unless the object is there already, and
    // sets the file's Url. Nothing to do for a plain site. False with the reason.
    bool PlaceFiles(std::vector<CReleaseFile>* files, std::string* error);
    // The staged file clients will fetch for the release's file.
    std::filesystem::path StagedFile(const CReleaseFile& file) const;
    // Moves a patch file into the site (plain: .patches/<from>-<to>; content: its object) and fills in its
    // record. False with the reason when it cannot be read or moved.
    bool PlacePatch(const std::filesystem::path& made, const std::string& from, const std::string& to,
                    CPatchRecord* record, std::string* error);
    // A file name in the work folder, for a patch being made or copied.
    std::filesystem::path WorkFile(const std::string& name) const;
    // Every object the site's answer names (files and patches), as paths below the site's top.
    const std::set<std::string>& Objects() const { return Placed; }

private:
    bool PlaceObject(const std::filesystem::path& made, const std::string& sha256, uint64_t size, std::string* url,
                     std::string* error);

    ESiteLayout Layout;
    std::filesystem::path Root, Work;
    std::string Folder, Base;
    std::set<std::string> Placed;
};
