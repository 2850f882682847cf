// The power-loss file system's FUSE handlers: each request checked against the armed cut, then run on the model.
#include "crashlab/power_loss_core.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>

namespace {

// The request's thread belongs to a process; all of its threads die, as in a power cut. The test process itself
// is spared: it serves the mount.
void KillCaller()
{
    std::ifstream status("/proc/" + std::to_string(fuse_get_context()->pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Tgid:", 0) != 0)
            continue;
        const auto group = static_cast<pid_t>(std::stol(line.substr(5)));
        if (group > 0 && group != getpid())
            kill(group, SIGKILL);
        return;
    }
}

} // namespace

int CFsCore::Serve(const std::function<int()>& work)
{
    std::lock_guard<std::mutex> hold(Lock);
    return Powered ? work() : -EIO;
}

bool CFsCore::Intercept(EFsOp kind, const char* path, const char* target, uint64_t bytes)
{
    const std::string name = path ? path : "";
    if (Recording)
        Records.push_back({kind, name, target, bytes});
    if (!Armed || Cut.Kind != kind || Cut.Path != name || ++Seen < Cut.Occurrence)
        return false;
    Armed = false;
    Fired = true;
    LosePower(Mode);
    KillCaller();
    return true;
}

void CFsCore::LosePower(ELossMode mode)
{
    if (mode == ELossMode::None)
        return;
    Model.RevertToDurable(mode == ELossMode::Zeros);
    Powered = false;
    ++Epoch;
}

// libfuse passes no path for a file removed while open, hence the handle first.
int CFsCore::Lookup(const char* path, const fuse_file_info* file, CNodePtr* node, int* flags)
{
    if (file && file->fh) {
        auto handle = Handles.find(file->fh);
        if (handle == Handles.end() || handle->second.Epoch != Epoch)
            return -EIO;
        *node = handle->second.Node;
        if (flags)
            *flags = handle->second.Flags;
        return 0;
    }
    return path ? Model.Find(path, node) : -ESTALE;
}

uint64_t CFsCore::OpenHandle(const CNodePtr& node, int flags)
{
    Handles[NextHandle] = {node, flags, Epoch};
    return NextHandle++;
}

// A handle closes even while the power is off, so that none is kept for ever.
void CFsCore::CloseHandle(uint64_t handle)
{
    std::lock_guard<std::mutex> hold(Lock);
    Handles.erase(handle);
}

namespace {

CFsCore& Core()
{
    return *static_cast<CFsCore*>(fuse_get_context()->private_data);
}

int WithNode(CFsCore& core, const char* path, fuse_file_info* file, const std::function<int(CNode&)>& work)
{
    CNodePtr node;
    const int result = core.Lookup(path, file, &node);
    return result ? result : work(*node);
}

// Serves a request on an existing node, found by handle or path.
int OnNode(const char* path, fuse_file_info* file, const std::function<int(CNode&)>& work)
{
    CFsCore& core = Core();
    return core.Serve([&] { return WithNode(core, path, file, work); });
}

// Serves a request that the armed cut may stop.
int OnCuttable(EFsOp kind, const char* path, const std::function<int(CFsCore&)>& work, const char* target = "",
               uint64_t bytes = 0)
{
    CFsCore& core = Core();
    return core.Serve([&] { return core.Intercept(kind, path, target, bytes) ? -EIO : work(core); });
}

void* OnInit(fuse_conn_info* connection, fuse_config* config)
{
    // A cut changes entries, attributes and bytes behind the kernel's back: it must cache none of them. Pages
    // are dropped at each open since kernel_cache is off; mmap still reads through the page cache.
    config->entry_timeout = config->negative_timeout = config->attr_timeout = 0;
    config->kernel_cache = config->auto_cache = config->direct_io = 0;
    // Without it, libfuse renames a file removed while open to .fuse_hidden*, an operation no program made.
    config->hard_remove = 1;
    config->use_ino = 1;
    connection->want &= ~FUSE_CAP_WRITEBACK_CACHE;
    return fuse_get_context()->private_data;
}

int OnGetattr(const char* path, struct stat* info, fuse_file_info* file)
{
    return OnNode(path, file, [&](CNode& node) {
        CFsModel::Stat(node, info);
        return 0;
    });
}

int OnAccess(const char* path, int)
{
    return OnNode(path, nullptr, [](CNode&) { return 0; });
}

int OnMkdir(const char* path, mode_t mode)
{
    return OnCuttable(EFsOp::Mkdir, path, [&](CFsCore& core) { return core.Model.MakeDirectory(path, mode); });
}

int OnUnlink(const char* path)
{
    return OnCuttable(EFsOp::Unlink, path, [&](CFsCore& core) { return core.Model.Unlink(path); });
}

int OnRmdir(const char* path)
{
    return OnCuttable(EFsOp::Rmdir, path, [&](CFsCore& core) { return core.Model.RemoveDirectory(path); });
}

int OnRename(const char* from, const char* to, unsigned int flags)
{
    return OnCuttable(
        EFsOp::Rename, from,
        [&](CFsCore& core) {
            if (flags & ~static_cast<unsigned>(RENAME_NOREPLACE))
                return -EINVAL; // RENAME_EXCHANGE, RENAME_WHITEOUT
            return core.Model.Rename(from, to, flags & RENAME_NOREPLACE);
        },
        to);
}

// Hard links stay refused: a node has one name here, which keeps what a cut reverts simple.
int OnRefuseLink(const char*, const char*)
{
    return -EPERM;
}

// Recorded as a creation, so that a cut can name it; the recording keeps the target.
int OnSymlink(const char* target, const char* path)
{
    return OnCuttable(EFsOp::Create, path, [&](CFsCore& core) { return core.Model.MakeLink(path, target); }, target);
}

int OnReadlink(const char* path, char* buffer, size_t size)
{
    CFsCore& core = Core();
    return core.Serve([&] {
        std::string target;
        if (int result = core.Model.ReadLink(path, &target))
            return result;
        if (size == 0)
            return -EINVAL;
        target.resize(std::min(target.size(), size - 1)); // libfuse's form: cut to fit and ended by a NUL
        std::copy(target.begin(), target.end(), buffer);
        buffer[target.size()] = '\0';
        return 0;
    });
}

int OnRefuseNode(const char*, mode_t, dev_t)
{
    return -EPERM;
}

int OnChmod(const char* path, mode_t mode, fuse_file_info* file)
{
    return OnNode(path, file, [&](CNode& node) {
        node.Mode = mode & 07777;
        return 0;
    });
}

// Owners are not kept: every program here runs as the one user.
int OnChown(const char* path, uid_t, gid_t, fuse_file_info* file)
{
    return OnNode(path, file, [](CNode&) { return 0; });
}

int OnTruncate(const char* path, off_t length, fuse_file_info* file)
{
    const auto bytes = static_cast<uint64_t>(length);
    return OnCuttable(
        EFsOp::Truncate, path,
        [&](CFsCore& core) {
            return WithNode(core, path, file, [&](CNode& node) {
                if (node.Directory)
                    return -EISDIR;
                CFsModel::Truncate(node, bytes);
                return 0;
            });
        },
        "", bytes);
}

int OnFallocate(const char* path, int mode, off_t offset, off_t length, fuse_file_info* file)
{
    if (mode != 0)
        return -EOPNOTSUPP;
    return OnNode(path, file, [&](CNode& node) {
        const auto end = static_cast<uint64_t>(offset + length);
        if (end > node.Bytes.size())
            CFsModel::Truncate(node, end);
        return 0;
    });
}

// The kernel sends O_TRUNC here (atomic_o_trunc) or as a truncation before the open; both count as Truncate.
int OnOpen(const char* path, fuse_file_info* file)
{
    CFsCore& core = Core();
    return core.Serve([&] {
        CNodePtr node;
        if (int result = core.Model.Find(path, &node))
            return result;
        if (node->Directory)
            return -EISDIR;
        if (node->Link)
            return -ELOOP;
        if ((file->flags & O_TRUNC) && (file->flags & O_ACCMODE) != O_RDONLY) {
            if (core.Intercept(EFsOp::Truncate, path))
                return -EIO;
            CFsModel::Truncate(*node, 0);
        }
        file->keep_cache = 0;
        file->direct_io = 0;
        file->fh = core.OpenHandle(node, file->flags);
        return 0;
    });
}

int OnCreate(const char* path, mode_t mode, fuse_file_info* file)
{
    return OnCuttable(EFsOp::Create, path, [&](CFsCore& core) {
        CNodePtr node;
        bool created = false;
        if (int result = core.Model.Create(path, mode, file->flags & O_EXCL, &node, &created))
            return result;
        if (!created && (file->flags & O_TRUNC))
            CFsModel::Truncate(*node, 0);
        file->fh = core.OpenHandle(node, file->flags);
        return 0;
    });
}

int OnRead(const char* path, char* data, size_t size, off_t offset, fuse_file_info* file)
{
    return OnNode(path, file, [&](CNode& node) {
        return static_cast<int>(CFsModel::Read(node, static_cast<uint64_t>(offset), data, size));
    });
}

int OnWrite(const char* path, const char* data, size_t size, off_t offset, fuse_file_info* file)
{
    return OnCuttable(
        EFsOp::Write, path,
        [&](CFsCore& core) {
            CNodePtr node;
            int flags = 0;
            if (int result = core.Lookup(path, file, &node, &flags))
                return result;
            const uint64_t at = (flags & O_APPEND) ? node->Bytes.size() : static_cast<uint64_t>(offset);
            CFsModel::Write(*node, at, data, size);
            return static_cast<int>(size);
        },
        "", size);
}

// Ample room: the updater checks the free space before it downloads.
int OnStatfs(const char*, struct statvfs* info)
{
    return Core().Serve([&] {
        *info = {};
        info->f_bsize = info->f_frsize = 4096;
        info->f_blocks = (2ull << 30) / 4096;
        info->f_bfree = info->f_bavail = (1ull << 30) / 4096;
        info->f_files = 1u << 20;
        info->f_ffree = info->f_favail = 1u << 19;
        info->f_namemax = 255;
        return 0;
    });
}

int OnFlush(const char*, fuse_file_info*)
{
    return Core().Serve([] { return 0; });
}

int OnRelease(const char*, fuse_file_info* file)
{
    Core().CloseHandle(file->fh);
    return 0;
}

int OnFsync(const char* path, int, fuse_file_info* file)
{
    return OnCuttable(EFsOp::Fsync, path, [&](CFsCore& core) {
        return WithNode(core, path, file, [](CNode& node) {
            CFsModel::SyncFile(node);
            return 0;
        });
    });
}

int OnOpendir(const char* path, fuse_file_info* file)
{
    CFsCore& core = Core();
    return core.Serve([&] {
        CNodePtr node;
        if (int result = core.Model.Find(path, &node))
            return result;
        if (!node->Directory)
            return -ENOTDIR;
        file->fh = core.OpenHandle(node, file->flags);
        return 0;
    });
}

int OnReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* file, fuse_readdir_flags)
{
    return OnNode(path, file, [&](CNode& node) {
        const auto plain = static_cast<fuse_fill_dir_flags>(0);
        fill(buffer, ".", nullptr, 0, plain);
        fill(buffer, "..", nullptr, 0, plain);
        for (const auto& entry : node.Entries) {
            struct stat info;
            CFsModel::Stat(*entry.second, &info);
            fill(buffer, entry.first.c_str(), &info, 0, plain);
        }
        return 0;
    });
}

int OnFsyncdir(const char* path, int, fuse_file_info* file)
{
    return OnCuttable(EFsOp::FsyncDir, path, [&](CFsCore& core) {
        return WithNode(core, path, file, [](CNode& node) {
            CFsModel::SyncDirectory(node);
            return 0;
        });
    });
}

int OnUtimens(const char* path, const timespec times[2], fuse_file_info* file)
{
    return OnNode(path, file, [&](CNode& node) {
        if (times[1].tv_nsec != UTIME_OMIT)
            CFsModel::SetMtime(node, times[1]);
        return 0;
    });
}

} // namespace

// Extended attributes stay unset: libfuse answers ENOSYS, which the kernel turns into EOPNOTSUPP for good.
fuse_operations PowerLossOperations()
{
    fuse_operations operations{};
    operations.init = OnInit;
    operations.getattr = OnGetattr;
    operations.access = OnAccess;
    operations.mkdir = OnMkdir;
    operations.unlink = OnUnlink;
    operations.rmdir = OnRmdir;
    operations.rename = OnRename;
    operations.symlink = OnSymlink;
    operations.readlink = OnReadlink;
    operations.link = OnRefuseLink;
    operations.mknod = OnRefuseNode;
    operations.chmod = OnChmod;
    operations.chown = OnChown;
    operations.truncate = OnTruncate;
    operations.fallocate = OnFallocate;
    operations.open = OnOpen;
    operations.create = OnCreate;
    operations.read = OnRead;
    operations.write = OnWrite;
    operations.statfs = OnStatfs;
    operations.flush = OnFlush;
    operations.release = OnRelease;
    operations.fsync = OnFsync;
    operations.opendir = OnOpendir;
    operations.readdir = OnReaddir;
    operations.releasedir = OnRelease;
    operations.fsyncdir = OnFsyncdir;
    operations.utimens = OnUtimens;
    return operations;
}
