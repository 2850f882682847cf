// CKeptAnswerFetch: If-None-Match and If-Modified-Since from the kept answer, its bytes again on a 304, and the new
// answer written beside it before it is read, installed in its place once taken.
#include "check/kept_answer_fetch.h"

#include <utility>

#include "platform/file_system.h"
#include "support/file_digest.h"
#include "support/program_path.h"
#include "support/update_log.h"

namespace {

std::string ValidatorText(const CKeptHeader& header)
{
    if (header.ETag.empty() && header.LastModified.empty())
        return "the server gave it no ETag or Last-Modified: the next check asks for it whole";
    return "asked for again only if it changed (" +
           (header.ETag.empty() ? std::string() : "ETag " + LogQuote(header.ETag, 80)) +
           (header.ETag.empty() || header.LastModified.empty() ? "" : ", ") +
           (header.LastModified.empty() ? std::string() : "Last-Modified " + LogQuote(header.LastModified, 80)) + ")";
}

} // namespace

CKeptAnswerFetch::CKeptAnswerFetch(std::string url, std::string keptName)
    : Url(std::move(url)), Name(std::move(keptName)), Path(ProgramFilePath(Name)), PendingPath(Path + ".tmp")
{
}

CKeptAnswerFetch::~CKeptAnswerFetch()
{
    if (Pending)
        RemoveFile(PendingPath);
}

bool CKeptAnswerFetch::Fetch(std::string* response)
{
    RemoveFile(PendingPath); // an answer an earlier start fetched and ended before keeping
    CCheckExchange exchange;
    const bool conditional = Offer(&exchange);
    if (!FetchCheckAnswer(Url, response, &exchange))
        return false;
    if (exchange.Status == 304) {
        if (!conditional) {
            LogEvent("check: HTTP 304, although no kept answer was offered: connection failed");
            return false;
        }
        if (ReuseKept(exchange, response))
            return true;
        HasKept = false;
        exchange = CCheckExchange();
        response->clear();
        if (!FetchCheckAnswer(Url, response, &exchange))
            return false;
        if (exchange.Status == 304) {
            LogEvent("check: HTTP 304, although no kept answer was offered: connection failed");
            return false;
        }
    }
    HoldPending(exchange, *response);
    return true;
}

void CKeptAnswerFetch::Keep()
{
    if (!Pending)
        return;
    Pending = false;
    if (InstallReplacing(PendingPath, Path)) {
        LogEvent("check: the answer is kept as " + Name + " for the next check: " + ValidatorText(PendingHeader));
        return;
    }
    RemoveFile(PendingPath);
    LogEvent("check: the answer could not be kept as " + Name + ": the next check asks for it whole");
}

// Reads the kept answer's header and puts its validators on the request; false when it offers none.
bool CKeptAnswerFetch::Offer(CCheckExchange* exchange)
{
    if (!PathExists(Path))
        return false;
    const std::string why = ReadKeptFile(Path, &Kept, nullptr);
    if (!why.empty() || Kept.Url != Url) {
        LogEvent("check: the kept answer " + Name + " is passed over: " +
                 (why.empty() ? "it is another address's" : why) + "; the answer is asked for whole");
        return false;
    }
    HasKept = true;
    if (Kept.ETag.empty() && Kept.LastModified.empty())
        return false;
    exchange->IfNoneMatch = Kept.ETag;
    exchange->IfModifiedSince = Kept.LastModified;
    LogEvent("check: the answer is asked for only if it changed since the kept one (" + Name + ", " +
             std::to_string(Kept.Length) + " bytes)");
    return true;
}

// The kept answer in place of the server's empty 304; false when it proves damaged.
bool CKeptAnswerFetch::ReuseKept(const CCheckExchange& exchange, std::string* response)
{
    const std::string why = ReadKeptFile(Path, &Kept, response);
    if (!why.empty() || Kept.Url != Url) {
        LogEvent("check: the server has no newer answer (HTTP 304), but the kept answer " + Name + " is passed over: " +
                 (why.empty() ? "it is another address's" : why) + "; the answer is asked for again whole");
        response->clear();
        return false;
    }
    LogEvent("check: unchanged since the kept answer (HTTP 304, " + std::to_string(exchange.BytesDownloaded) +
             " bytes downloaded): the " + std::to_string(response->size()) + " bytes of " + Name +
             " are read again and verified as a new answer");
    return true;
}

// Writes a whole new answer of the address beside the kept one, to be kept once taken; an error page, an empty body
// or the kept answer itself, byte for byte with the same validators, is not written.
void CKeptAnswerFetch::HoldPending(const CCheckExchange& exchange, const std::string& response)
{
    if (exchange.Status != 200 || response.empty())
        return;
    CKeptHeader header;
    header.Url = Url;
    header.ETag = KeepableValidator(exchange.ETag) ? exchange.ETag : std::string();
    header.LastModified = KeepableValidator(exchange.LastModified) ? exchange.LastModified : std::string();
    header.Length = response.size();
    header.Md5 = Md5Hex(response, false);
    if (HasKept && header.Md5 == Kept.Md5 && header.Length == Kept.Length && header.ETag == Kept.ETag &&
        header.LastModified == Kept.LastModified)
        return;
    Pending = WriteKeptFile(PendingPath, header, response);
    if (Pending)
        PendingHeader = std::move(header);
    else
        LogEvent("check: the answer could not be written beside the program to be kept: the next check asks for it whole");
}
