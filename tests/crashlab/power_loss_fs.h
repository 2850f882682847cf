// An in-memory FUSE file system that loses power at a chosen operation, for crash-consistency tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The operations a cut can name and the recording lists. Fsync covers fdatasync too, Create symbolic links.
enum class EFsOp { Fsync, FsyncDir, Rename, Unlink, Create, Mkdir, Rmdir, Truncate, Write };

const char* FsOpName(EFsOp op);

// What a cut leaves of data not made durable.
enum class ELossMode {
    None,     // no power loss: only the caller is killed, nothing is lost and the power stays on
    OldBytes, // each file reads as it was at its last fsync
    Zeros,    // each file keeps its length, but bytes not synced since its last fsync read as zeros
};

// Paths here are inside the file system: "/" is the mount point (see CPowerLossFs::InnerPath).
struct CCutPoint {
    EFsOp Kind = EFsOp::Fsync;
    std::string Path;   // for a rename, its source
    int Occurrence = 1; // the n-th operation of this kind on this path since the cut was armed
};

struct CFsOperation {
    EFsOp Kind = EFsOp::Fsync;
    std::string Path;   // empty for an open file whose name was removed
    std::string Target; // a rename's new path, a symbolic link's target
    uint64_t Bytes = 0; // a write's byte count, a truncation's new length
};

class CFsCore;

// Files, folders and symbolic links live in memory, each with the state it had when last made durable: a file's
// bytes as of its last fsync, a folder's entries (links among them, with their targets) as of its last fsync; hard
// links are refused. The test process serves the mount from a thread of its own, so the programs under test run
// in other processes (a cut never kills the test process itself).
class CPowerLossFs {
public:
    CPowerLossFs();
    // Unmounts, even when programs still hold files open on it.
    ~CPowerLossFs();
    CPowerLossFs(const CPowerLossFs&) = delete;
    CPowerLossFs& operator=(const CPowerLossFs&) = delete;

    // Creates the folder, first detaching a mount of this file system left there by a run that died.
    bool Mount(const std::string& mountPoint, std::string* error);
    const std::string& MountPoint() const;
    // A path under the mount point as this file system names it: "<mount point>/a/b" -> "/a/b".
    std::string InnerPath(const std::string& path) const;

    // Makes everything as it is now durable, as after copying the initial files in and syncing the disk.
    void MakeAllDurable();
    // Makes everything durable and keeps the tree, so that each run of a program can start from the same disk.
    void Save();
    // The tree as saved, the power on; files opened before fail with EIO, as after a cut. Nothing without a Save.
    void Restore();

    // When the named operation arrives it is not performed: the tree reverts to its durable state as the mode says,
    // the power goes off (every operation fails with EIO) and the calling process is killed with SIGKILL.
    void ArmCut(const CCutPoint& point, ELossMode mode);
    void Disarm();
    bool CutHappened() const;
    // A power loss now, at no operation and killing no one: what programs that have ended reported done must
    // have been made durable. Nothing happens for ELossMode::None.
    void CutNow(ELossMode mode);
    // Serves again, on what the cut left; files opened before the cut keep failing with EIO.
    void PowerOn();

    // Lists operations in their order of arrival from now on, until the next StartRecording.
    void StartRecording();
    std::vector<CFsOperation> Recorded() const;

private:
    std::unique_ptr<CFsCore> Core;
};
