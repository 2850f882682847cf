// A published site is built in a folder of its own beside the output and put in place whole (see site_switch.h),
// so that a failed or interrupted publish never leaves an answer that names files the server does not have.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "publisher/release.h"

// Why the output folder cannot take this release's site, or the empty text: it lies inside the release (it
// would be published with the next one) or holds it, it is a file or cannot be read, it holds anything but a
// site update-publish wrote (whose marker names what its top holds), or it holds an earlier site and replace is
// not set.
std::string OutputRefusal(const std::string& releaseFolder, const std::string& outputFolder, bool replace);

// Why the site's files would take the place of the check answer (get/update/patch), its gzipped copy
// (get/update/patch.gz) or a folder above them, or the empty text.
std::string AnswerClash(const std::vector<CReleaseFile>& files, const std::string& siteFolder);

class CSiteStaging {
public:
    explicit CSiteStaging(const std::string& outputFolder);
    // Removes the staging folder with everything in it but a site moved into place.
    ~CSiteStaging();
    CSiteStaging(const CSiteStaging&) = delete;
    CSiteStaging& operator=(const CSiteStaging&) = delete;

    // Each step returns false with the reason in error; what was staged is removed with the object. Begin
    // first clears what interrupted publishes left beside the output (ClearLeftovers), naming it in Notes.
    bool Begin(std::string* error);
    // Copies the release's files under the site folder (the base URL's folder, "/" between names).
    bool CopyFiles(const std::string& releaseFolder, const std::vector<CReleaseFile>& files,
                   const std::string& siteFolder, std::string* error);
    // The same into any folder, the work folder among them.
    bool CopyFilesInto(const std::string& releaseFolder, const std::vector<CReleaseFile>& files,
                       const std::filesystem::path& folder, std::string* error);
    // Where the staged copies of a site folder lie, to hash what will be served rather than the release,
    // which may change meanwhile.
    std::string StagedFolder(const std::string& siteFolder) const;
    // Writes get/update/patch (or another answer's path below the site's top) and its gzip beside it, patch.gz,
    // with the same modification time: the last files of a site.
    bool WriteAnswer(const std::string& answer, std::string* error, const std::string& relative = "get/update/patch");
    // Marks the staged site and puts it in the output's place (SwitchSite); the earlier site is removed after.
    bool Commit(std::string* error);
    // The staged site's top, which becomes the output.
    const std::filesystem::path& Root() const { return Staging; }
    // A folder for work that is never published (copies on their way to their objects, patches being made),
    // removed with the object.
    const std::filesystem::path& WorkFolder() const { return Work; }
    // What an earlier publish left and this one removed, and what this one could not clean up.
    // Each is given once: what Begin found is told before the long work, the rest after the commit.
    std::vector<std::string> TakeNotes() { return std::move(Notes); }

private:
    bool Mark(std::string* error);

    std::filesystem::path Output;
    std::filesystem::path Holder; // beside the output: the staged site and the work folder
    std::filesystem::path Staging, Work;
    std::vector<std::string> Notes;
};

// Lays out a release whose answer is already made: a staged site with the files under the base URL's path and
// the answer, put in place of the output folder (whatever it held). False with the reason in error.
bool LayOutRelease(const std::string& releaseFolder, const std::vector<CReleaseFile>& files,
                   const std::string& answer, const std::string& baseUrl, const std::string& outputFolder,
                   std::string* error);
