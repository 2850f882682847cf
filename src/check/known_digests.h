// What the check knows of the disk without reading file contents: the digest record of the last check, the
// stamps of the folders the list names, and the record this check leaves for the next.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "check/digest_record.h"
#include "platform/folder_stamps.h"

enum class EDigestTrust {
    Record,    // a file whose stamps the record still has keeps the record's digests
    HashEvery, // a repair: every file is read, whatever the record says
};

class CKnownDigests {
public:
    // Reads update.digests when trust allows it; a record that cannot be taken is logged and ignored.
    explicit CKnownDigests(EDigestTrust trust);
    CKnownDigests(const CKnownDigests&) = delete;
    CKnownDigests& operator=(const CKnownDigests&) = delete;

    // The file's stamp now: from its folder's enumeration, else read by itself; Length -1 when there is no file.
    // Any thread.
    CFileStamp StampNow(const std::string& localPath);
    // Whether the folder's listing shows no file of this name under any spelling the system may take for it
    // (letter case, a short name, trailing dots): then there is nothing to remove. False when unsure. Any thread.
    bool SurelyAbsent(const std::string& localPath);
    // The file may have changed since its folder was listed (the check moved a download onto it, or another record
    // of the list may have): its stamp is read by itself from now on. Any thread.
    void LookAgain(const std::string& localPath);
    // The recorded digests of the file at relative when its stamp now still trusts them: true, and the record's
    // entry in known. Any thread.
    bool Recorded(const std::string& relative, const CFileStamp& now, bool strong, CKnownFile* known) const;

    // What the check learned of a file, for the next check's record. The decision thread only.
    void Note(CKnownFile file, bool fromRecord);
    // Writes this check's record whole or not at all, when it differs from the last; logs the tally. A check that
    // stopped part-way keeps what the last record knew of the files it did not reach.
    void Save(bool stopped = false);

    // A listed file under the key its name compares by.
    struct CKeyedStamp {
        std::string Key;
        CNamedStamp File;
    };

private:
    // The folder's listing, kept from its first use; none for a file to look at again. The vectors stay put: the
    // map only grows while the check runs.
    const std::vector<CKeyedStamp>& FolderStamps(const std::string& folder, const std::string& localPath, bool* listed);

    struct CFolderListing {
        bool Listed = false;
        std::vector<CKeyedStamp> Files; // sorted by key
    };

    std::vector<CKnownFile> Previous;
    std::mutex FolderLock; // guards Folders and Changed
    std::unordered_map<std::string, CFolderListing> Folders;
    std::unordered_set<std::string> Changed;
    std::vector<CKnownFile> Noted;
    size_t FromRecord = 0;
};
