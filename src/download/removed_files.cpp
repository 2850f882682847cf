// RemoveLeftFiles: only a file whose content a release once had is removed.
#include "download/removed_files.h"

#include <algorithm>

#include "download/delta_fetch.h"
#include "download/resume_record.h"
#include "platform/file_system.h"
#include "support/file_digest.h"
#include "support/own_files.h"
#include "support/program_path.h"
#include "support/update_log.h"

namespace {

// Why the file stays, or the empty text when it may go.
std::string KeepReason(const RemovedFileEntry& entry, const std::string& path)
{
    // This check has to come first: for such an entry RemoveLeftFiles passes an empty path, which
    // the file checks below must not be given.
    if (!IsContainedPath(entry.Path))
        return "the path leaves the program folder";
    if (IsUpdaterItself(entry.Path) || !OwnFileRefusal(entry.Path).empty())
        return "it is one of the updater's own files";
    if (FileLength(path) < 0)
        return "none there";
    // Hashing reads the file's content, so it waits until the checks on name and length have
    // passed.
    const std::string digest = FileMd5Hex(path);
    // Without a digest nothing shows that the content came from a release, so the file stays.
    if (digest.empty())
        return "it cannot be read";
    // One matching digest is enough, whichever of the listed ones it is. An entry without digests
    // matches nothing, and its file is kept.
    const bool released = std::any_of(entry.MD5.begin(), entry.MD5.end(),
                                      [&](const std::string& md5) { return SameDigest(digest, md5); });
    return released ? std::string() : "its content is no release's (made or changed here)";
}

} // namespace

void RemoveLeftFiles(const std::vector<RemovedFileEntry>& removed)
{
    for (const RemovedFileEntry& entry : removed) {
        const std::string file = "file " + LogQuote(NarrowForLog(entry.Path)) + ": left the release";
        const std::string path = IsContainedPath(entry.Path) ? ProgramFilePath(entry.Path) : std::string();
        const std::string reason = KeepReason(entry, path);
        if (!reason.empty()) {
            LogEvent(file + ", kept: " + reason);
            continue;
        }
        RemoveFile(path);
        // Success is judged by whether the file is still there, so a removal that failed is logged
        // as kept and the leftovers beside the file stay as well.
        const bool gone = FileLength(path) < 0;
        LogEvent(file + (gone ? ", removed" : ", kept: it could not be removed (in use?)"));
        // The updater's own leftovers for it go with it.
        if (gone) {
            RemoveFile(path + ".tmp");
            RemoveResumeRecord(path + ".tmp");
            RemovePatchDownload(path + ".tmp");
        }
    }
}
