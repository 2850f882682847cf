/* The client's side of the updater: completes the self-update update.exe left in update.exe.tmp and update.kq, and
   starts a download ahead while the game runs. */
#ifndef UPDATE_HANDOFF_H
#define UPDATE_HANDOFF_H

/* Plain C (C89 and later, and C++), for MinGW and MSVC clients alike. On Windows the functions live in
   update_handoff.dll: a client includes this header as it is (the functions are then imported from the DLL). A
   program that compiles the component into itself defines UPDATE_HANDOFF_STATIC; the DLL's own build defines
   UPDATE_HANDOFF_BUILDING.
   The calling convention is __cdecl, written out so that a client compiled with another default (MSVC's /Gz or
   /Gr) still calls the functions right. A cdecl C name carries no @N suffix on 32-bit Windows, so the DLL's export
   names, the two import libraries and GetProcAddress all use the bare names below. */
#ifdef _WIN32
#define UPDATE_HANDOFF_CALL __cdecl
#if defined(UPDATE_HANDOFF_STATIC)
#define UPDATE_HANDOFF_API
#elif defined(UPDATE_HANDOFF_BUILDING)
#define UPDATE_HANDOFF_API __declspec(dllexport)
#else
#define UPDATE_HANDOFF_API __declspec(dllimport)
#endif
#else
#define UPDATE_HANDOFF_CALL
#define UPDATE_HANDOFF_API
#endif

/* Results; the command-line program update-handoff exits with them. */
#define UPDATE_HANDOFF_COMPLETED 0       /* new copy verified and renamed onto the target, record removed */
#define UPDATE_HANDOFF_NOTHING 1         /* no update.kq in the folder; nothing touched */
#define UPDATE_HANDOFF_BAD_RECORD 2      /* record malformed, or naming other files than the folder's update.exe.tmp
                                            and update.exe: it and update.exe.tmp removed, to be downloaded anew */
#define UPDATE_HANDOFF_DIGEST_MISMATCH 3 /* source missing or not the recorded MD5: source and record removed */
#define UPDATE_HANDOFF_TARGET_LOCKED 4   /* the source could not be read or the rename failed: record and source
                                            kept for the next start */
#define UPDATE_HANDOFF_STALE_RECORD 5    /* update.exe was replaced since the record was written: completing it
                                            could put an older copy back; it and update.exe.tmp removed */

#ifdef __cplusplus
extern "C" {
#endif

/* Reads programFolder's update.kq (the folder in the system's narrow encoding, as the record's paths are), which
   must name the folder's own update.exe.tmp and update.exe, waits at most waitMilliseconds for the updater process
   it names to end, then goes on anyway (the id may be another process's by now; the rename decides), checks the
   new copy's MD5 and renames it onto update.exe in one step, its data flushed to the disk first. A null or empty
   folder names none: UPDATE_HANDOFF_NOTHING. Never throws. */
UPDATE_HANDOFF_API int UPDATE_HANDOFF_CALL CompleteUpdateHandOff(const char* programFolder, unsigned waitMilliseconds);

/* Starts programFolder's update.exe (the folder in the system's narrow encoding) to download the next release ahead
   while the game runs: "update.exe --prefetch --client-pid <this process's id> [--max-rate <maxBytesPerSecond>]".
   It shows no window, runs at background priority over at most two connections and at most maxBytesPerSecond
   (0: the updater's default, 256 KiB/s), downloads and verifies the files the next start needs and installs
   nothing: the next start installs them without downloading. It ends when this process ends, and gives way to a
   start of the updater. Does not wait for it. UPDATE_PREFETCH_STARTED; UPDATE_PREFETCH_NOT_STARTED when the
   folder is null or empty or update.exe could not be started; UPDATE_PREFETCH_HANDOFF_PENDING when a self-update
   still waits for the client (update.kq): the update.exe there may be one that knows no download ahead and
   would open its window over the game, so CompleteUpdateHandOff comes first. Never throws. */
#define UPDATE_PREFETCH_STARTED 0
#define UPDATE_PREFETCH_NOT_STARTED 1
#define UPDATE_PREFETCH_HANDOFF_PENDING 2
UPDATE_HANDOFF_API int UPDATE_HANDOFF_CALL StartUpdatePrefetch(const char* programFolder, unsigned long maxBytesPerSecond);

/* Starts programFolder's update.exe (the folder in the system's narrow encoding) with its window to repair the
   installation: "update.exe --repair". It reads every file whatever it recorded of them, downloads and installs
   what differs from the release, and starts the client at its end as after every update: the client calls this
   for its "repair" button and then ends. Does not wait for it. UPDATE_REPAIR_STARTED; UPDATE_REPAIR_NOT_STARTED
   when the folder is null or empty or update.exe could not be started; UPDATE_REPAIR_HANDOFF_PENDING when a
   self-update still waits for the client (update.kq): CompleteUpdateHandOff comes first. Never throws. */
#define UPDATE_REPAIR_STARTED 0
#define UPDATE_REPAIR_NOT_STARTED 1
#define UPDATE_REPAIR_HANDOFF_PENDING 2
UPDATE_HANDOFF_API int UPDATE_HANDOFF_CALL StartUpdateRepair(const char* programFolder);

/* The component's version, "major.minor.patch" as the updater's own; a static text, never null. */
UPDATE_HANDOFF_API const char* UPDATE_HANDOFF_CALL UpdateHandOffVersion(void);

/* The functions' types, for a client that finds them with GetProcAddress. */
typedef int(UPDATE_HANDOFF_CALL* UpdateHandOffFunction)(const char* programFolder, unsigned waitMilliseconds);
typedef const char*(UPDATE_HANDOFF_CALL* UpdateHandOffVersionFunction)(void);
typedef int(UPDATE_HANDOFF_CALL* UpdatePrefetchFunction)(const char* programFolder, unsigned long maxBytesPerSecond);
typedef int(UPDATE_HANDOFF_CALL* UpdateRepairFunction)(const char* programFolder);

#ifdef __cplusplus
}
#endif

#endif
