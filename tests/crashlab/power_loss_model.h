// The tree behind the power-loss file system: what each file and folder holds now, what a power cut leaves of it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct CNode;
using CNodePtr = std::shared_ptr<CNode>;

// A file, a folder or a symbolic link. The durable half is what the disk holds as of the last fsync of this very
// node; a link's target is written with it, so it is durable once its entry is.
struct CNode {
    bool Directory = false;
    bool Link = false;
    std::string LinkTarget;
    uint64_t Number = 0;
    mode_t Mode = 0;
    timespec Mtime{};
    timespec DurableMtime{};
    std::string Bytes;
    std::string DurableBytes;
    // Byte ranges [first, second) that may differ from DurableBytes: written, truncated away or grown into.
    std::vector<std::pair<uint64_t, uint64_t>> Unsynced;
    std::map<std::string, CNodePtr> Entries;
    std::map<std::string, CNodePtr> DurableEntries;
};

// Paths are absolute inside the file system ("/" is its root). Calls return 0 or a negative errno, as FUSE wants.
class CFsModel {
public:
    CFsModel();

    int Find(const std::string& path, CNodePtr* node) const;
    // An existing file is returned as it is unless the creation is exclusive; *created tells which happened.
    int Create(const std::string& path, mode_t mode, bool exclusive, CNodePtr* node, bool* created);
    int MakeDirectory(const std::string& path, mode_t mode);
    int MakeLink(const std::string& path, const std::string& target);
    int ReadLink(const std::string& path, std::string* target) const;
    int Unlink(const std::string& path);
    int RemoveDirectory(const std::string& path);
    int Rename(const std::string& from, const std::string& to, bool noReplace);

    static void Stat(const CNode& node, struct stat* info);
    static void Truncate(CNode& file, uint64_t length);
    static void Write(CNode& file, uint64_t offset, const char* data, size_t size);
    static size_t Read(const CNode& file, uint64_t offset, char* data, size_t size);
    static void SyncFile(CNode& file);
    static void SyncDirectory(CNode& folder);
    static void SetMtime(CNode& node, const timespec& when);

    void MakeAllDurable();
    // A copy of the whole tree that shares nothing with it, and the tree put back to such a copy (copied again, so
    // that it serves any number of times).
    CNodePtr CopyTree() const;
    void RestoreTree(const CNodePtr& saved);
    // The tree as the disk holds it after a cut, which becomes the current and durable state alike. With
    // zeroUnsynced each file keeps its length and mtime but its unsynced bytes read as zeros (metadata reached the
    // disk, the data blocks never did); otherwise files read as their durable bytes with their durable mtime.
    void RevertToDurable(bool zeroUnsynced);

private:
    int FindParent(const std::string& path, CNodePtr* parent, std::string* name) const;
    CNodePtr NewNode(bool directory, mode_t mode);

    CNodePtr Root;
    uint64_t NextNumber = 1;
};
