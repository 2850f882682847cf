// The evaluation of the server's file list against the disk, run on the check thread.
#pragma once

#include <string>

#include "check/known_digests.h"
#include "notify/update_notify.h"

// What the evaluation is for: the update the window runs, or a download ahead, which touches no target.
enum class EEvaluation { Update, Ahead };

// The evaluation's results beyond -1 (the payload is not a file list this system can act on).
enum : int {
    EVALUATION_CURRENT = 0, // nothing to do
    EVALUATION_WORK = 1,    // the DownloadList or the DeferredFilePaths hold work
    EVALUATION_PLACED = 2,  // complete downloads were placed (Tally.ReadyFiles) and nothing else is left to do
};

// Keeps current files, moves complete earlier downloads into place and queues everything else in the
// DownloadList; a move that fails is recorded in DeferredFilePaths. A signed list's records must give each
// file's SHA-256 and size, and its files and patches must have them too. For a download ahead, complete
// downloads stay where they are and files that left the release stay too: only the queue is made. A file whose
// stamps the digest record still has is not read (trust HashEvery reads every file); the record is made anew.
int EvaluateFileList(CUpdateNotify& notify, std::string payload, bool signedList = false,
                     EEvaluation purpose = EEvaluation::Update, EDigestTrust trust = EDigestTrust::Record);
