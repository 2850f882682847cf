// The status protocol between the workers and the window: one window message, its codes and records.
#pragma once

#include <cstdint>

const unsigned WM_UPDATE_STATUS = 2024; // WM_USER + 1000

enum : uintptr_t {
    STATUS_CONNECT_FAILED = 1,  // lParam unused
    STATUS_CHECK_RESULT = 2,    // lParam: 1 work found, 0 nothing to do, other: the check failed
    STATUS_UPDATE_FINISHED = 3, // lParam unused
    STATUS_PROGRESS = 4,        // lParam: address of a DownloadProgress
    STATUS_DATA_INVALID = 5,    // lParam unused
    STATUS_CHECK_PROGRESS = 6,  // lParam: address of a CheckProgress
    STATUS_TEXT = 1000,         // lParam: address of a NUL-terminated wide text
};

// Byte counts are 64-bit, so that files beyond 2 GiB (clients ship archives of several GiB) show right figures.
struct DownloadProgress {
    int64_t totalBytes;
    int64_t receivedBytes;
    int32_t elapsedMs;
    int64_t speedBytes;
};

// How far a long check has got: the file list's records decided, and the bytes the list gives for them, of the
// list's. Records without a size count in the files only; totalBytes 0: the list gives no sizes.
struct CheckProgress {
    int64_t checkedFiles;
    int64_t totalFiles;
    int64_t checkedBytes;
    int64_t totalBytes;
};
