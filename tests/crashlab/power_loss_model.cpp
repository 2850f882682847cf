// The power-loss file system's tree: entries and bytes now and as last made durable, and the revert of a cut.
#include "crashlab/power_loss_model.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <set>

#include <unistd.h>

namespace {

// Keeps a tree of nodes that each carry two states: Entries and Bytes as programs see them now,
// and durable copies as of the last sync. Calls that change the tree touch the current state
// alone, SyncFile and SyncDirectory copy it over the durable one, and RevertToDurable goes the
// other way after a power loss. Nodes are shared by pointer, so one node can stand in current and
// durable entries of different folders at once. Path calls return 0 or a negative errno value.
// Nothing here takes a lock, so calls on one tree must not overlap.
timespec Now()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// Drops empty parts: "/a//b/" gives "a" and "b", while "/" and "" give no parts, which Find takes
// as the root.
std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Records the half-open range [first, last) as changed since the last sync. Ranges may overlap, as
// zeroing a byte twice does no harm.
void MarkUnsynced(CNode& file, uint64_t first, uint64_t last)
{
    if (first >= last)
        return;
    auto& ranges = file.Unsynced;
    // Sequential writes extend the last range, so a large file written in chunks keeps one range.
    if (!ranges.empty() && ranges.back().second == first)
        ranges.back().second = last;
    else
        ranges.emplace_back(first, last);
}

// Whether folder is node itself or lies below it, which would make a rename of node into folder a cycle.
bool Contains(const CNode& node, const CNode* folder)
{
    if (&node == folder)
        return true;
    for (const auto& entry : node.Entries)
        if (entry.second->Directory && Contains(*entry.second, folder))
            return true;
    return false;
}

// Without zeroUnsynced this is the last synced content. With it, the current length is kept,
// filled from the durable bytes, and the unsynced ranges are zeroed. For "0123456789" with ranges
// [2,5) and [10,16) the result is 16 bytes: "01", three zeros, "56789", six zeros.
std::string BytesAfterCut(const CNode& file, bool zeroUnsynced)
{
    if (!zeroUnsynced)
        return file.DurableBytes;
    std::string bytes(file.Bytes.size(), '\0');
    std::copy_n(file.DurableBytes.begin(), std::min(bytes.size(), file.DurableBytes.size()), bytes.begin());
    for (const auto& range : file.Unsynced) {
        // A later truncation may have left a range partly or wholly past the end. After a cut from
        // 10 bytes to 4, the range [4,10) is clamped to nothing.
        const uint64_t end = std::min<uint64_t>(range.second, bytes.size());
        if (range.first < end)
            std::fill(bytes.begin() + static_cast<ptrdiff_t>(range.first), bytes.begin() + static_cast<ptrdiff_t>(end),
                      '\0');
    }
    return bytes;
}

void RevertFile(CNode& file, bool zeroUnsynced)
{
    file.Bytes = BytesAfterCut(file, zeroUnsynced);
    if (!zeroUnsynced)
        file.Mtime = file.DurableMtime;
    // What the cut left is now what the disk holds, so a second cut with no writes between gives
    // the same bytes.
    CFsModel::SyncFile(file);
}

// Durable entries taken at different moments can nest a folder inside itself; such an entry is dropped, as a
// checker would cut the loop.
void RevertNode(CNode& node, bool zeroUnsynced, std::set<const CNode*>& done, std::set<const CNode*>& above)
{
    // A node can be reached by two names, for example after a move where only the new folder was
    // synced; it is reverted once.
    if (!done.insert(&node).second)
        return;
    if (!node.Directory) {
        RevertFile(node, zeroUnsynced);
        return;
    }
    above.insert(&node);
    node.Entries = node.DurableEntries;
    for (auto entry = node.Entries.begin(); entry != node.Entries.end();) {
        // The set holds the folders on the way from the root to this one. If the durable entries
        // of "a" name "b" and those of "b" name "a", a walk that enters "a" first drops "a" from
        // "b" and keeps "b" in "a".
        if (above.count(entry->second.get())) {
            entry = node.Entries.erase(entry);
            continue;
        }
        RevertNode(*entry->second, zeroUnsynced, done, above);
        ++entry;
    }
    above.erase(&node);
    // Saves the entries without those just dropped, so the durable state holds no loop either.
    node.DurableEntries = node.Entries;
}

void SyncTree(CNode& node, std::set<const CNode*>& done)
{
    if (!done.insert(&node).second)
        return;
    if (!node.Directory) {
        CFsModel::SyncFile(node);
        return;
    }
    CFsModel::SyncDirectory(node);
    for (auto& entry : node.Entries)
        SyncTree(*entry.second, done);
}

// Each node once, whichever maps name it, so that a node in both a folder's entries and its durable entries stays
// one node, and a loop among durable entries ends.
CNodePtr CopyNode(const CNodePtr& node, std::map<const CNode*, CNodePtr>& copies)
{
    const auto known = copies.find(node.get());
    if (known != copies.end())
        return known->second;
    // The copy is registered before its entries are followed, so a loop that leads back here finds
    // it. Until the loops below replace them, its entries still point to the original nodes.
    const CNodePtr copy = copies[node.get()] = std::make_shared<CNode>(*node);
    for (auto* entries : {&copy->Entries, &copy->DurableEntries})
        for (auto& entry : *entries)
            entry.second = CopyNode(entry.second, copies);
    return copy;
}

} // namespace

// NewNode takes its number from NextNumber, which must therefore be initialised before Root.
CFsModel::CFsModel() : Root(NewNode(true, 0755)) {}

CNodePtr CFsModel::NewNode(bool directory, mode_t mode)
{
    auto node = std::make_shared<CNode>();
    node->Directory = directory;
    node->Number = NextNumber++;
    // Keeps the permission bits only; Stat adds the file type from the node's flags.
    node->Mode = mode & 07777;
    node->Mtime = Now();
    node->DurableMtime = node->Mtime;
    return node;
}

// Links are not followed: one in last place is returned itself, and one in the middle gives
// -ENOTDIR.
int CFsModel::Find(const std::string& path, CNodePtr* node) const
{
    CNodePtr at = Root;
    for (const auto& part : SplitPath(path)) {
        if (!at->Directory)
            return -ENOTDIR;
        auto entry = at->Entries.find(part);
        if (entry == at->Entries.end())
            return -ENOENT;
        at = entry->second;
    }
    *node = at;
    return 0;
}

int CFsModel::FindParent(const std::string& path, CNodePtr* parent, std::string* name) const
{
    // "/a/b" splits into parent "/a" and name "b"; "/new" leaves an empty parent path, which Find
    // resolves to the root. "/" has no last name and is refused.
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash + 1 == path.size())
        return -EINVAL;
    *name = path.substr(slash + 1);
    if (int result = Find(path.substr(0, slash), parent))
        return result;
    return (*parent)->Directory ? 0 : -ENOTDIR;
}

int CFsModel::Create(const std::string& path, mode_t mode, bool exclusive, CNodePtr* node, bool* created)
{
    CNodePtr parent;
    std::string name;
    if (int result = FindParent(path, &parent, &name))
        return result;
    *created = false;
    auto entry = parent->Entries.find(name);
    if (entry != parent->Entries.end()) {
        if (exclusive)
            return -EEXIST;
        if (entry->second->Directory)
            return -EISDIR;
        // placeholder
        if (entry->second->Link)
            return -ELOOP; // the kernel follows links before it creates: only a link it did not follow lands here
        *node = entry->second;
        return 0;
    }
    *node = parent->Entries[name] = NewNode(false, mode);
    *created = true;
    parent->Mtime = Now();
    return 0;
}

int CFsModel::MakeDirectory(const std::string& path, mode_t mode)
{
    CNodePtr parent;
    std::string name;
    if (int result = FindParent(path, &parent, &name))
        return result;
    if (parent->Entries.count(name))
        return -EEXIST;
    parent->Entries[name] = NewNode(true, mode);
    parent->Mtime = Now();
    return 0;
}

int CFsModel::MakeLink(const std::string& path, const std::string& target)
{
    CNodePtr parent;
    std::string name;
    if (int result = FindParent(path, &parent, &name))
        return result;
    if (parent->Entries.count(name))
        return -EEXIST;
    // A link's target has no separate durable copy: it is set once here, and the link survives a
    // cut if a folder's durable entries name it.
    const CNodePtr link = parent->Entries[name] = NewNode(false, 0777);
    link->Link = true;
    link->LinkTarget = target;
    parent->Mtime = Now();
    return 0;
}

int CFsModel::ReadLink(const std::string& path, std::string* target) const
{
    CNodePtr node;
    if (int result = Find(path, &node))
        return result;
    if (!node->Link)
        return -EINVAL;
    *target = node->LinkTarget;
    return 0;
}

int CFsModel::Unlink(const std::string& path)
{
    CNodePtr parent;
    std::string name;
    if (int result = FindParent(path, &parent, &name))
        return result;
    auto entry = parent->Entries.find(name);
    if (entry == parent->Entries.end())
        return -ENOENT;
    if (entry->second->Directory)
        return -EISDIR;
    // Just the current entry goes. The folder's durable entries keep the node until the folder is
    // synced, so a cut can bring the file back.
    parent->Entries.erase(entry);
    parent->Mtime = Now();
    return 0;
}

int CFsModel::RemoveDirectory(const std::string& path)
{
    CNodePtr parent;
    std::string name;
    if (int result = FindParent(path, &parent, &name))
        return result;
    auto entry = parent->Entries.find(name);
    if (entry == parent->Entries.end())
        return -ENOENT;
    if (!entry->second->Directory)
        return -ENOTDIR;
    // Emptiness is judged by the current entries. A folder whose files were unlinked but never
    // synced away can be removed, and a cut may bring it back with them.
    if (!entry->second->Entries.empty())
        return -ENOTEMPTY;
    parent->Entries.erase(entry);
    parent->Mtime = Now();
    return 0;
}

int CFsModel::Rename(const std::string& from, const std::string& to, bool noReplace)
{
    CNodePtr fromFolder, toFolder;
    std::string fromName, toName;
    if (int result = FindParent(from, &fromFolder, &fromName))
        return result;
    if (int result = FindParent(to, &toFolder, &toName))
        return result;
    auto source = fromFolder->Entries.find(fromName);
    if (source == fromFolder->Entries.end())
        return -ENOENT;
    // A pointer of its own keeps the node alive while entries change. The checks below come before
    // the first change, so a refused rename leaves the tree as it was.
    const CNodePtr moving = source->second;
    auto target = toFolder->Entries.find(toName);
    if (target != toFolder->Entries.end()) {
        const CNodePtr& replaced = target->second;
        if (replaced == moving)
            return 0;
        if (noReplace)
            return -EEXIST;
        if (moving->Directory != replaced->Directory)
            return moving->Directory ? -ENOTDIR : -EISDIR;
        if (replaced->Directory && !replaced->Entries.empty())
            return -ENOTEMPTY;
    }
    // Moving "/a" to "/a/b/c" would cut the folder off from the root and close a loop.
    if (moving->Directory && Contains(*moving, toFolder.get()))
        return -EINVAL;
    toFolder->Entries[toName] = moving;
    fromFolder->Entries.erase(fromName);
    fromFolder->Mtime = toFolder->Mtime = Now();
    return 0;
}

void CFsModel::Stat(const CNode& node, struct stat* info)
{
    *info = {};
    info->st_ino = node.Number;
    info->st_mode = (node.Directory ? S_IFDIR : node.Link ? S_IFLNK : S_IFREG) | node.Mode;
    info->st_nlink = 1;
    // By Unix custom a folder counts its own name, its "." and the ".." of each subfolder.
    if (node.Directory)
        info->st_nlink = 2 + std::count_if(node.Entries.begin(), node.Entries.end(),
                                           [](const auto& entry) { return entry.second->Directory; });
    info->st_uid = getuid();
    info->st_gid = getgid();
    info->st_size = static_cast<off_t>(node.Directory ? 4096 : node.Link ? node.LinkTarget.size() : node.Bytes.size());
    info->st_blksize = 4096;
    // Rounds up to units of 512 bytes: 0 gives 0, 1 gives 1, 513 gives 2.
    info->st_blocks = (info->st_size + 511) / 512;
    info->st_mtim = info->st_ctim = info->st_atim = node.Mtime;
}

void CFsModel::Truncate(CNode& file, uint64_t length)
{
    const uint64_t old = file.Bytes.size();
    // The bytes between the two lengths are marked in both directions. When shrinking from 10 to 4
    // and growing back to 10, the mark keeps the old durable bytes 4 to 9 from showing up again
    // after a cut in the zeroing mode.
    MarkUnsynced(file, std::min(old, length), std::max(old, length));
    file.Bytes.resize(length, '\0');
    file.Mtime = Now();
}

void CFsModel::Write(CNode& file, uint64_t offset, const char* data, size_t size)
{
    const uint64_t old = file.Bytes.size();
    // A write past the end also marks the gap: 4 bytes at offset 12 of a 10-byte file mark
    // [10,16). The old size must be read before the resize below.
    MarkUnsynced(file, std::min(old, offset), offset + size);
    if (offset + size > old)
        file.Bytes.resize(offset + size, '\0');
    std::copy_n(data, size, file.Bytes.begin() + static_cast<ptrdiff_t>(offset));
    file.Mtime = Now();
}

size_t CFsModel::Read(const CNode& file, uint64_t offset, char* data, size_t size)
{
    if (offset >= file.Bytes.size())
        return 0;
    // Cannot wrap, as offset is below the size here. Reading 4 bytes at offset 8 of 10 gives 2.
    const size_t count = std::min<uint64_t>(size, file.Bytes.size() - offset);
    std::copy_n(file.Bytes.begin() + static_cast<ptrdiff_t>(offset), count, data);
    return count;
}

void CFsModel::SyncFile(CNode& file)
{
    file.DurableBytes = file.Bytes;
    file.DurableMtime = file.Mtime;
    file.Unsynced.clear();
}

void CFsModel::SyncDirectory(CNode& folder)
{
    // Saves names and the nodes they lead to, not the bytes of those files or the entries of
    // subfolders; these need syncs of their own.
    folder.DurableEntries = folder.Entries;
}

void CFsModel::SetMtime(CNode& node, const timespec& when)
{
    // UTIME_NOW in the nanoseconds asks for the current time, as utimensat defines it.
    node.Mtime = when.tv_nsec == UTIME_NOW ? Now() : when;
}

void CFsModel::MakeAllDurable()
{
    std::set<const CNode*> done;
    SyncTree(*Root, done);
}

CNodePtr CFsModel::CopyTree() const
{
    std::map<const CNode*, CNodePtr> copies;
    return CopyNode(Root, copies);
}

void CFsModel::RestoreTree(const CNodePtr& saved)
{
    std::map<const CNode*, CNodePtr> copies;
    // Copies again instead of adopting the saved tree, so it stays untouched for the next restore.
    // Pointers taken from the former tree lead to nodes no longer in this one.
    Root = CopyNode(saved, copies);
}

void CFsModel::RevertToDurable(bool zeroUnsynced)
{
    // One pair of sets serves the whole walk: done grows until the end, while above shrinks again
    // as each folder is left.
    std::set<const CNode*> done, above;
    RevertNode(*Root, zeroUnsynced, done, above);
}
