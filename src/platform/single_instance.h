// One updater per program folder: a claim on the folder that a second start finds, and the way it hands over.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Claims a program folder for this process for the object's lifetime. Two updaters in one folder would write the
// same downloads and records; one in another folder is not concerned. The claim lives in the system, not in a
// file, so a process that ends however it ends releases it. A second start learns the first's id and holds
// nothing: the folder is free the moment the first ends.
class CSingleInstance {
public:
    // What the holder does: the update the player waits for, or a download ahead, which gives way.
    enum class EKind { Update, Ahead };

    // The folder in the system's narrow encoding, as ExeDirectory gives it. When the claim cannot be made at all,
    // this process counts as the first: a fault of the lock never keeps a player from updating.
    explicit CSingleInstance(const std::string& folder, EKind kind = EKind::Update);
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // True when no other process held the folder as this object was made.
    bool IsFirst() const;

    // For a second start: the process id of the one that held the folder; 0 when it could not be told.
    uint32_t FirstProcessId() const;

    // For a second start: restores the first's window when minimised and makes it the foreground window,
    // waiting a few seconds at most for the first to show one. False when no window was found (always on a
    // system without windows).
    bool BringFirstForward() const;

    // For a second start: when the first is a download ahead, asks it to stop and returns true; false when the
    // first is an update (or an updater that knows no download ahead), which is not asked.
    bool AskAheadToStop() const;

    // For a first that downloads ahead: whether a later start has asked it to stop. Cheap enough to poll.
    bool StopAsked() const;

private:
    struct CClaim;
    std::unique_ptr<CClaim> Claim;
};
