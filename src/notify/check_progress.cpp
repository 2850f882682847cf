// CCheckProgress: the figures kept on the check thread; the window hears of them only when an update is due.
#include "notify/check_progress.h"

CCheckProgress::CCheckProgress(const CUpdateNotify& notify, const std::vector<UpdateFileEntry>& records,
                               CClock clock)
    : Notify(notify), Records(records), Clock(clock), Start(clock())
{
    Figures.totalFiles = static_cast<int64_t>(records.size());
    for (const UpdateFileEntry& record : records)
        if (record.Size > 0)
            Figures.totalBytes += record.Size;
}

bool CCheckProgress::Decided(size_t index, bool queued)
{
    if (index >= Records.size())
        return queued;
    Figures.checkedFiles = static_cast<int64_t>(index) + 1;
    if (Records[index].Size > 0)
        Figures.checkedBytes += Records[index].Size;
    // Unsigned differences: a wrap of the tick counter is harmless.
    const uint32_t now = Clock();
    const bool last = Figures.checkedFiles == Figures.totalFiles;
    if (now - Start < QuietMs || (Shown && now - LastShown < IntervalMs && !last))
        return queued;
    Shown = true;
    LastShown = now;
    CheckProgress figures = Figures;
    Notify.SendStatus(STATUS_CHECK_PROGRESS, reinterpret_cast<intptr_t>(&figures));
    return queued;
}
