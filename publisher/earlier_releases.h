// What players may have from before a publish: each path's earlier versions, from the site the publish replaces
// and from earlier release folders, with the copies patches can be made from.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "publisher/release.h"

class CJsonDocument;

// One earlier version of a path that lies on disk.
struct CEarlierFile {
    std::string Md5;      // lowercase
    std::string Location; // UTF-8 path of the copy
    bool Hashed = false;  // Md5 is the copy's own (an earlier release folder's); a site's answer only says so
};

// A patch the site replaced lists for a path, and where its file lies.
struct CListedPatch {
    std::string From, Md5; // lowercase
    uint64_t Size = 0;
    std::string Location; // UTF-8 path below the output folder
};

struct CEarlierPath {
    std::string Relative;                  // as first seen, "/" between folders
    std::string SiteMd5;                   // the site replaced's version; empty when it did not list the path
    std::vector<CListedPatch> SitePatches; // what the site replaced listed for that version
    std::vector<CEarlierFile> Versions;    // distinct digests with a copy, the site replaced's first
    std::vector<std::string> Digests;      // every digest the path had, copy or not (removed paths list them)
};

class CEarlierReleases {
public:
    // Reads the site in the output folder: its answer (unsigned or signed), each record's file where the Url's
    // path puts it below the output (the output is the web root), its patches and its removed paths. Nothing
    // when the folder holds no answer. False with the reason when the answer cannot be read.
    bool ReadSite(const std::string& outputFolder, std::string* error, const std::string& channel = std::string());
    // Hashes an earlier release folder; its versions come after those read before. Progress as HashRelease's.
    bool ReadFolder(const std::string& folder, std::ostream* progress, std::string* error);

    // The path's earlier versions as Windows compares paths (letter case aside), or null.
    const CEarlierPath* Find(const std::string& relative) const;
    // Every path of an earlier source that the release no longer has, with every digest it had, leaving out
    // paths no client could have installed.
    std::vector<CRemovedPath> Removed(const std::vector<CReleaseFile>& release, unsigned codePage) const;
    // Whether any source was read: the publish then reports its patches.
    bool Any() const { return Sources > 0; }

private:
    CEarlierPath& Entry(const std::string& relative);
    void ReadSiteRecord(const std::string& output, const CJsonDocument& list, const std::string& at);
    void ReadSiteRemoved(const CJsonDocument& list, const std::string& at);

    std::map<std::string, CEarlierPath> Paths; // by FoldedPath
    size_t Sources = 0;
};
