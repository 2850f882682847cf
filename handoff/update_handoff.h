/* The client's side of the updater's self-update: completes what update.exe left in update.exe.tmp and update.kq. */
#ifndef UPDATE_HANDOFF_H
#define UPDATE_HANDOFF_H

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
int CompleteUpdateHandOff(const char* programFolder, unsigned waitMilliseconds);

#ifdef __cplusplus
}
#endif

#endif
