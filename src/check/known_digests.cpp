// The digest record as the check uses it: loaded once, looked up by the workers, made anew by the decisions.
#include "check/known_digests.h"

#include <algorithm>
#include <utility>

#include "platform/file_system.h"
#include "support/file_digest.h"
#include "support/program_path.h"
#include "support/update_log.h"
#include "support/whole_file.h"

namespace {

std::string RecordPath()
{
    return ProgramFilePath(DigestRecordName);
}

// The part of a full path after its folder (ParentDirectory's), without the separator.
std::string LeafName(const std::string& path, const std::string& folder)
{
    return folder.size() < path.size() ? path.substr(folder.size() + 1) : std::string();
}

bool KeyBefore(const CKnownDigests::CKeyedStamp& file, const std::string& key)
{
    return file.Key < key;
}

} // namespace

CKnownDigests::CKnownDigests(EDigestTrust trust)
{
    if (trust == EDigestTrust::HashEvery) {
        LogEvent("check: a repair: every file is read, whatever the digest record says");
        return;
    }
    if (!PathExists(RecordPath())) {
        LogEvent("check: no digest record: every file is read");
        return;
    }
    std::string why;
    if (!ReadDigestRecord(ReadFileText(RecordPath()), UPDATER_VERSION, &Previous, &why))
        LogEvent("check: the digest record is ignored (" + why + "): every file is read");
}

const std::vector<CKnownDigests::CKeyedStamp>& CKnownDigests::FolderStamps(const std::string& folder,
                                                                           const std::string& localPath, bool* listed)
{
    static const std::vector<CKeyedStamp> none;
    std::lock_guard<std::mutex> guard(FolderLock);
    if (!Changed.empty() && Changed.count(localPath) != 0)
        return *listed = false, none;
    auto found = Folders.find(folder);
    if (found == Folders.end()) {
        found = Folders.emplace(folder, CFolderListing()).first;
        CFolderListing& listing = found->second;
        std::vector<CNamedStamp> files;
        listing.Listed = ReadFolderStamps(folder, &files);
        listing.Files.reserve(files.size());
        for (CNamedStamp& file : files)
            listing.Files.push_back({FileNameKey(file.Name), std::move(file)});
        std::sort(listing.Files.begin(), listing.Files.end(),
                  [](const CKeyedStamp& a, const CKeyedStamp& b) { return a.Key < b.Key; });
    }
    *listed = found->second.Listed;
    return found->second.Files;
}

bool CKnownDigests::SurelyAbsent(const std::string& localPath)
{
    const std::string folder = ParentDirectory(localPath);
    const std::string name = LeafName(localPath, folder);
    // A short name's "~", and the trailing dots and spaces Windows drops, may reach a file under another name.
    if (name.empty() || name.find('~') != std::string::npos || name.back() == '.' || name.back() == ' ')
        return false;
    bool listed = false;
    const std::vector<CKeyedStamp>& files = FolderStamps(folder, localPath, &listed);
    const std::string key = FileNameKey(name);
    const auto at = std::lower_bound(files.begin(), files.end(), key, KeyBefore);
    return listed && (at == files.end() || at->Key != key);
}

void CKnownDigests::LookAgain(const std::string& localPath)
{
    std::lock_guard<std::mutex> guard(FolderLock);
    Changed.insert(localPath);
}

CFileStamp CKnownDigests::StampNow(const std::string& localPath)
{
    const std::string folder = ParentDirectory(localPath);
    const std::string name = LeafName(localPath, folder);
    bool listed = false;
    const std::vector<CKeyedStamp>& files = FolderStamps(folder, localPath, &listed);
    const std::string key = FileNameKey(name);
    for (auto at = std::lower_bound(files.begin(), files.end(), key, KeyBefore); at != files.end() && at->Key == key; ++at)
        if (at->File.Name == name)
            return at->File.Stamp;
    // Another spelling of the name (letter case, a short name), a link, or no file: asked by itself.
    CFileStamp stamp;
    ReadFileStamp(localPath, &stamp);
    return stamp;
}

bool CKnownDigests::Recorded(const std::string& relative, const CFileStamp& now, bool strong, CKnownFile* known) const
{
    const CKnownFile* file = FindKnownFile(Previous, relative);
    if (!file || !KnownFileTrusted(*file, now, strong))
        return false;
    *known = *file;
    return true;
}

void CKnownDigests::Note(CKnownFile file, bool fromRecord)
{
    FromRecord += fromRecord ? 1 : 0;
    Noted.push_back(std::move(file));
}

void CKnownDigests::Save(bool stopped)
{
    const size_t read = Noted.size() - FromRecord;
    LogEvent("check: " + std::to_string(FromRecord) + " files taken from the digest record unread, " +
             std::to_string(read) + " read");
    // Nothing learned, nothing left: the record on disk says it all already.
    if (read == 0 && (stopped || Noted.size() == Previous.size()))
        return;
    // A first start the player closes early still leaves what it read, and keeps the rest for the next.
    if (stopped)
        Noted.insert(Noted.end(), std::make_move_iterator(Previous.begin()), std::make_move_iterator(Previous.end()));
    // What the check held of the disk goes before the record's bytes are made, so that they do not add to its peak.
    std::vector<CKnownFile>().swap(Previous);
    {
        std::lock_guard<std::mutex> guard(FolderLock);
        Folders.clear();
    }
    const bool written = WriteFileWhole(RecordPath(), DigestRecordBytes(std::move(Noted), UPDATER_VERSION));
    Noted.clear();
    LogEvent(written ? "check: digest record written" : "check: the digest record could not be written");
}
