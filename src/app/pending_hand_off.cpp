// The pending self-update at start-up: rewritten for this start's hand-off, or removed once it cannot succeed.
#include "app/pending_hand_off.h"

#include <string>

#include "download/pending_update_record.h"
#include "platform/file_system.h"
#include "platform/module_path.h"
#include "platform/startup_environment.h"
#include "support/file_digest.h"
#include "support/update_log.h"

namespace {

bool GiveUp(const std::string& folder, const std::string& reason)
{
    RemoveFile(folder + PathSeparator + "update.kq");
    RemoveFile(folder + PathSeparator + "update.exe.tmp");
    LogEvent(reason + ": update.kq and update.exe.tmp are removed, and this start checks for updates");
    return false;
}

} // namespace

bool HandOffPending()
{
    return EntryExists("update.kq") && EntryExists("update.exe.tmp") && EntryExists("kq.exe");
}

bool ReadyHandOff()
{
    const std::string folder = ExeDirectory();
    const std::string target = folder + PathSeparator + "update.exe";
    CPendingUpdate record;
    // The client cannot complete such a record either: handing it over would only repeat at every start.
    if (!ReadPendingUpdateRecord(ReadFileText(folder + PathSeparator + "update.kq"), &record) ||
        !RecordNamesFolder(record, folder))
        return GiveUp(folder, "update.kq is not a hand-off record for this folder's update.exe");
    if (PendingRecordIsStale(record, folder))
        return GiveUp(folder, "update.exe was replaced after update.kq was written");
    if (record.HandOffs >= MostHandOffs)
        return GiveUp(folder, "the client has not replaced update.exe in " + std::to_string(record.HandOffs + 1) +
                                  " hand-offs (read-only, or held by another program?)");
    // Each start names itself: the client waits for this process, not for the one that downloaded the copy.
    if (!WritePendingUpdateRecord(folder, target + ".tmp", target, record.Md5, record.HandOffs + 1))
        return GiveUp(folder, "update.kq could not be rewritten for this start's hand-off");
    LogEvent("update.kq rewritten for hand-off " + std::to_string(record.HandOffs + 2) + " of at most " +
             std::to_string(MostHandOffs + 1) + ", naming this process");
    return true;
}
