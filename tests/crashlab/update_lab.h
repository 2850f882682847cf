// A program folder on the power-loss file system that one published update takes from release 1 to release 2
// (a patch, a whole file, a file added, a file removed, the updater's own new copy through the client's hand-off),
// the starts that run it, and what must hold of the folder after any cut or kill.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "crashlab/power_loss_fs.h"
#include "support/http_test_server.h"
#include "support/temp_dir.h"

// One file of the release, as each release has it (none: the release has no such file).
struct CLabFile {
    std::string Path; // relative to the program folder
    std::optional<std::string> Old, New;
};

// How the lab's starts run.
struct CLabSetup {
    // Programs placed in the program folder beside the release: name there, file copied from. The client is kq.exe.
    std::vector<std::pair<std::string, std::string>> Programs;
    // The command of one start, given the program folder, the server's base address and the public key.
    std::function<std::vector<std::string>(const std::string&, const std::string&, const std::string&)> Command;
};

class CUpdateLab {
public:
    explicit CUpdateLab(CLabSetup setup);
    ~CUpdateLab();
    CUpdateLab(const CUpdateLab&) = delete;
    CUpdateLab& operator=(const CUpdateLab&) = delete;

    // Empty when the site is published, served and the file system mounted; otherwise what failed.
    const std::string& Failure() const { return Error; }

    // The program folder at release 1, with the updater and the client beside it, all of it durable; the client is
    // left out when withClient is false (the self-update then waits for a later start).
    void ResetFolder(bool withClient = true);
    void PlaceClient();
    // Runs one start and the client it starts to their end; false when they did not end within a minute (they
    // are killed then).
    bool RunStart();
    // The folder that the lab's programs may write scratch files in (never on the mount).
    std::string WorkFile(const std::string& name) const { return Work.File(name); }

    // The operations of a whole undisturbed update (the hand-off waiting for a later start when withClient is
    // false), checked complete.
    std::vector<CFsOperation> RecordUpdate(bool withClient = true);
    // Cuts (or kills, with ELossMode::None) at the point in an update from release 1 (or in the start that hands
    // over a waiting copy), then runs one undisturbed start; the faults found, each naming the point.
    std::vector<std::string> CutThenStart(const CCutPoint& point, ELossMode mode, bool handOffWaiting = false);
    size_t Cuts = 0; // the cuts that happened, of those armed

    // What breaks "every file old or new, every record absent or readable", one line a fault.
    std::vector<std::string> OldOrNewFaults() const;
    // What breaks "the folder holds release 2 in full, and nothing left over".
    std::vector<std::string> CompleteFaults() const;

    // The operations that may make something durable, from a recording, in order; each names its occurrence.
    static std::vector<CCutPoint> DurabilityPoints(const std::vector<CFsOperation>& operations);
    // Every operation of a recording as a cut point.
    static std::vector<CCutPoint> AllPoints(const std::vector<CFsOperation>& operations);
    // At most count of the points, evenly spread.
    static std::vector<CCutPoint> EvenlySpread(const std::vector<CCutPoint>& points, size_t count);

private:
    bool Publish();
    void PlaceProgram(const std::string& name, const std::string& source);
    std::string Folder() const; // the program folder, under the mount point
    std::string Served(const std::string& target) const;

    CLabSetup Setup;
    CTempDir Work; // releases, keys, the site, the client's working folder: never on the mount
    std::vector<CLabFile> Files;
    std::string PublicKeyHex, Error;
    CHttpTestServer Server;

public:
    // Last, so that it is unmounted before the folder it is mounted in goes.
    CPowerLossFs Fs;
};

// A cut point as a test's trace shows it: "rename /app/update.kq.tmp #1".
std::string PointText(const CCutPoint& point);
