// The power-loss file system's state, shared by its FUSE handlers and by the object the tests hold.
#pragma once

#define FUSE_USE_VERSION 312
#include <fuse.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "crashlab/power_loss_fs.h"
#include "crashlab/power_loss_model.h"

class CFuseMount;

struct CHandle {
    CNodePtr Node;
    int Flags = 0;
    unsigned Epoch = 0; // the power cycle it was opened in
};

// The handlers run on libfuse's threads and the test's calls on its own: every member is guarded by Lock.
class CFsCore {
public:
    CFsCore();
    ~CFsCore();

    // Runs one request against the model, or fails it while the power is off.
    int Serve(const std::function<int()>& work);
    // Records the operation; true when it is the armed cut, which then happens instead of the operation.
    bool Intercept(EFsOp kind, const char* path, const char* target = "", uint64_t bytes = 0);
    // The tree back to its durable state as the mode says and the power off; nothing for ELossMode::None.
    void LosePower(ELossMode mode);
    // The node of an open handle, else of the path.
    int Lookup(const char* path, const fuse_file_info* file, CNodePtr* node, int* flags = nullptr);
    uint64_t OpenHandle(const CNodePtr& node, int flags);
    void CloseHandle(uint64_t handle);

    std::mutex Lock;
    CFsModel Model;
    std::map<uint64_t, CHandle> Handles;
    uint64_t NextHandle = 1;
    unsigned Epoch = 0;
    bool Powered = true;
    bool Armed = false;
    CCutPoint Cut;
    ELossMode Mode = ELossMode::None;
    int Seen = 0;
    bool Fired = false;
    bool Recording = false;
    std::vector<CFsOperation> Records;
    CNodePtr Saved; // the tree Save kept, if any
    std::string MountPoint;
    std::unique_ptr<CFuseMount> Mount; // last: unmounted before the state its threads use goes away
};

// The handlers; each finds its CFsCore as libfuse's private data.
fuse_operations PowerLossOperations();
