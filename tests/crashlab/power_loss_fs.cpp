// The power-loss file system's mount, served through libfuse's path API by threads of the test process.
#include "crashlab/power_loss_fs.h"

#include "crashlab/power_loss_core.h"

#include <fuse_lowlevel.h>

#include <pthread.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

constexpr long FuseSuperMagic = 0x65735546;

// The devices of this process's mounts. A forked child that kept one open would keep the connection alive after
// a server that died, and wait for ever on a request nobody answers: children close them.
std::atomic<int> Devices[8] = {-1, -1, -1, -1, -1, -1, -1, -1};

void CloseDevicesInChild()
{
    for (auto& device : Devices)
        if (device.load() >= 0)
            close(device.load());
}

void RegisterDevice(int device)
{
    static std::once_flag once;
    std::call_once(once, [] { pthread_atfork(nullptr, nullptr, CloseDevicesInChild); });
    for (auto& slot : Devices) {
        int free = -1;
        if (slot.compare_exchange_strong(free, device))
            return;
    }
}

void ForgetDevice(int device)
{
    for (auto& slot : Devices) {
        int expected = device;
        slot.compare_exchange_strong(expected, -1);
    }
}

} // namespace

// One mount and the loop threads that serve it; ending it unmounts even a mount that is still in use.
class CFuseMount {
public:
    CFuseMount(fuse* session, std::string path)
        : Session(session), Device(fuse_session_fd(fuse_get_session(session))), Path(std::move(path)),
          Loop([this] { Serve(); })
    {
        RegisterDevice(Device);
    }
    ~CFuseMount()
    {
        fuse_exit(Session);
        // MNT_FORCE aborts the connection, which wakes every loop thread; a mount still in use is then detached.
        if (umount2(Path.c_str(), MNT_FORCE) != 0)
            umount2(Path.c_str(), MNT_DETACH);
        Loop.join();
        ForgetDevice(Device);
        // Closes the device and frees the mount's name; the mount itself is gone already.
        fuse_unmount(Session);
        fuse_destroy(Session);
    }
    CFuseMount(const CFuseMount&) = delete;
    CFuseMount& operator=(const CFuseMount&) = delete;

private:
    // One request at a time, as the model serves them anyway. With several loop threads, libfuse can forget a
    // node (the kernel drops a killed caller's names) while another thread's request still holds a lock on its
    // folder, and aborts on its own assertion in delete_node.
    void Serve() { fuse_loop(Session); }

    fuse* Session;
    int Device;
    std::string Path;
    std::thread Loop;
};

namespace {

// A FUSE mount whose server died stays behind as a dead mount point until it is detached.
void DropStaleMount(const std::string& path)
{
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, type, rest;
    while (mounts >> device >> point >> type && std::getline(mounts, rest))
        if (point == path && type.rfind("fuse", 0) == 0)
            umount2(path.c_str(), MNT_DETACH);
}

} // namespace

const char* FsOpName(EFsOp op)
{
    static const char* const names[] = {"fsync", "fsyncdir", "rename", "unlink", "create",
                                        "mkdir", "rmdir",    "truncate", "write"};
    return names[static_cast<int>(op)];
}

// Here, where CFuseMount is complete.
CFsCore::CFsCore() = default;
CFsCore::~CFsCore() = default;

CPowerLossFs::CPowerLossFs() : Core(new CFsCore) {}

CPowerLossFs::~CPowerLossFs() = default;

bool CPowerLossFs::Mount(const std::string& mountPoint, std::string* error)
{
    namespace fs = std::filesystem;
    std::string path = fs::absolute(mountPoint).lexically_normal().string();
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (Core->Mount) {
        *error = "already mounted at " + Core->MountPoint;
        return false;
    }
    DropStaleMount(path);
    std::error_code failure;
    fs::create_directories(path, failure);
    if (failure) {
        *error = "cannot make " + path + ": " + failure.message();
        return false;
    }
    const fuse_operations operations = PowerLossOperations();
    char name[] = "power_loss_fs", option[] = "-o", names[] = "fsname=power_loss_fs,subtype=power_loss_fs";
    char* words[] = {name, option, names, nullptr};
    fuse_args arguments = FUSE_ARGS_INIT(3, words);
    fuse* session = fuse_new(&arguments, &operations, sizeof operations, Core.get());
    fuse_opt_free_args(&arguments);
    if (!session) {
        *error = "fuse_new failed";
        return false;
    }
    if (fuse_mount(session, path.c_str()) != 0) {
        fuse_destroy(session);
        *error = "fuse_mount failed on " + path + " (is /dev/fuse there?)";
        return false;
    }
    Core->MountPoint = path;
    Core->Mount.reset(new CFuseMount(session, path));
    struct statfs volume {};
    if (statfs(path.c_str(), &volume) != 0 || volume.f_type != FuseSuperMagic) {
        Core->Mount.reset();
        *error = "the mount at " + path + " does not answer";
        return false;
    }
    return true;
}

const std::string& CPowerLossFs::MountPoint() const
{
    return Core->MountPoint;
}

std::string CPowerLossFs::InnerPath(const std::string& path) const
{
    const std::string& root = Core->MountPoint;
    if (path.compare(0, root.size(), root) != 0 || (path.size() > root.size() && path[root.size()] != '/'))
        return path;
    return path.size() == root.size() ? "/" : path.substr(root.size());
}

void CPowerLossFs::MakeAllDurable()
{
    std::lock_guard<std::mutex> hold(Core->Lock);
    Core->Model.MakeAllDurable();
}

void CPowerLossFs::Save()
{
    std::lock_guard<std::mutex> hold(Core->Lock);
    Core->Model.MakeAllDurable();
    Core->Saved = Core->Model.CopyTree();
}

void CPowerLossFs::Restore()
{
    std::lock_guard<std::mutex> hold(Core->Lock);
    if (!Core->Saved)
        return;
    Core->Model.RestoreTree(Core->Saved);
    Core->Powered = true;
    ++Core->Epoch;
}

void CPowerLossFs::ArmCut(const CCutPoint& point, ELossMode mode)
{
    std::lock_guard<std::mutex> hold(Core->Lock);
    Core->Armed = true;
    Core->Cut = point;
    Core->Mode = mode;
    Core->Seen = 0;
    Core->Fired = false;
}

void CPowerLossFs::Disarm()
{
    std::lock_guard<std::mutex> hold(Core->Lock);
    Core->Armed = false;
}

bool CPowerLossFs::CutHappened() const
{
    std::lock_guard<std::mutex> hold(Core->Lock);
    return Core->Fired;
}

void CPowerLossFs::CutNow(ELossMode mode)
{
    std::lock_guard<std::mutex> hold(Core->Lock);
    Core->LosePower(mode);
}

void CPowerLossFs::PowerOn()
{
    std::lock_guard<std::mutex> hold(Core->Lock);
    Core->Powered = true;
}

void CPowerLossFs::StartRecording()
{
    std::lock_guard<std::mutex> hold(Core->Lock);
    Core->Recording = true;
    Core->Records.clear();
}

std::vector<CFsOperation> CPowerLossFs::Recorded() const
{
    std::lock_guard<std::mutex> hold(Core->Lock);
    return Core->Records;
}
