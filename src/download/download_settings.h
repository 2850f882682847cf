// How a download run uses the network: files at once, retries and their pauses, the pace of its progress.
#pragma once

#include <cstdint>

struct CDownloadSettings {
    // Files downloading at once when the list gives every file's size (without sizes, one at a time, so that
    // the window's figures can describe the file under way).
    int ParallelFiles = 8;
    // Tries per file; between two, a pause that starts at FirstPauseMs and doubles.
    int Attempts = 5;
    unsigned FirstPauseMs = 1000;
    // A connection that delivers nothing for this long is given up and tried again.
    int StallSeconds = 30;
    // The least time between two progress messages to the window; the last figures are always sent.
    unsigned ProgressIntervalMs = 50;
    // The run's cap in bytes per second over all its files at once; 0 for none.
    int64_t MaxBytesPerSecond = 0;
};
