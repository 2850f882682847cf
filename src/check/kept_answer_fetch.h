// The check's GET made conditional on the answer kept from the last one taken, and the new answer kept once it
// was taken.
#pragma once

#include <string>

#include "check/kept_answer.h"
#include "check/update_check.h"

// One fetch of an address through its kept answer (kept_answer.h). The request carries the kept answer's
// validators, and a 304 hands back the kept answer's bytes, to be read and verified as a fetched answer is
// (signature, release, expiry against today's date). A new answer waits in a pending file beside the kept one
// until Keep, so that only an answer that was taken replaces it, and the new answer is not held twice in memory.
// A kept answer that is damaged, of another address or no kept answer at all is passed over: the answer is then
// asked for whole.
class CKeptAnswerFetch {
public:
    // keptName: the kept file's name beside the program (KeptAnswerName).
    CKeptAnswerFetch(std::string url, std::string keptName);
    // A pending answer that was never kept is removed.
    ~CKeptAnswerFetch();
    CKeptAnswerFetch(const CKeptAnswerFetch&) = delete;
    CKeptAnswerFetch& operator=(const CKeptAnswerFetch&) = delete;

    // FetchCheckAnswer through the kept answer. False for a transfer error, and for a 304 that no whole kept
    // answer can stand behind: one the request did not offer, or one that proves damaged and is then asked for
    // whole once more.
    bool Fetch(std::string* response);

    // Keeps the fetched answer for the next check: for an answer that was accepted (parsed, signature and release
    // passed). Nothing to do after a 304, or for an answer that is the kept one byte for byte.
    void Keep();

private:
    bool Offer(CCheckExchange* exchange);
    bool ReuseKept(const CCheckExchange& exchange, std::string* response);
    void HoldPending(const CCheckExchange& exchange, const std::string& response);

    const std::string Url, Name, Path, PendingPath;
    CKeptHeader Kept;
    bool HasKept = false; // Kept is a whole kept answer of this address
    CKeptHeader PendingHeader;
    bool Pending = false; // PendingPath holds the fetched answer, to be kept
};
