// CCheckProgress: how far the file-list evaluation has got, for the window. A check that decides its records in
// under a second (an install whose digests are known) shows nothing; a longer one (a first start, a repair that
// hashes every file) shows the records and bytes decided, a few times a second, and always its last figures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "notify/update_notify.h"
#include "platform/process.h"

class CCheckProgress {
public:
    using CClock = uint32_t (*)(); // milliseconds, wrapping at 2^32

    // Nothing is shown in the QuietMs after this; then at most one update every IntervalMs.
    static const uint32_t QuietMs = 1000;
    static const uint32_t IntervalMs = 150;

    // The clock starts now. The records stay the caller's and must outlive this object.
    CCheckProgress(const CUpdateNotify& notify, const std::vector<UpdateFileEntry>& records,
                   CClock clock = TickCountMs);
    CCheckProgress(const CCheckProgress&) = delete;
    CCheckProgress& operator=(const CCheckProgress&) = delete;

    // Counts records[index] as decided and returns its decision unchanged, so that the evaluation wraps its
    // decision in it: called after the decision, before the record moves. Per call a clock read and no lock;
    // a send to the window only when one is due.
    bool Decided(size_t index, bool queued);

private:
    const CUpdateNotify& Notify;
    const std::vector<UpdateFileEntry>& Records;
    const CClock Clock;
    const uint32_t Start;
    CheckProgress Figures{0, 0, 0, 0};
    bool Shown = false;
    uint32_t LastShown = 0;
};
