// The file download through libcurl, by the same rules as the WinINet one: the same header block, redirects
// followed, the file touched only once a final response has arrived, bodies decoded. Each easy handle keeps its
// own connections alive between the files it fetches; TLS sessions and name lookups are shared by all of them.
#include "platform/http_download.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

#include <curl/curl.h>

#include "platform/curl_handle.h"
#include "platform/http_request.h"

namespace {

struct CListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CFileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};
struct CShareCleanup {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};

const long BlockBytes = 64 * 1024;

// One transfer's state as curl's callbacks see it.
struct CTransfer {
    CTransfer(CURL* curl, const CDownloadRequest& request, const CDownloadEvents& events, CDownloadResponse& response)
        : Curl(curl), Request(request), Events(events), Response(response)
    {
    }

    CURL* Curl;
    const CDownloadRequest& Request;
    const CDownloadEvents& Events;
    CDownloadResponse& Response;
    std::unique_ptr<FILE, CFileClose> File;
    std::string ETag, LastModified, ContentRange, ContentLength, ContentEncoding;
    bool Rejected = false, FileFailed = false, DiskFull = false, Stopped = false;

    // A new status line starts a new header block (a redirect's, or an interim one).
    void Reset()
    {
        ETag.clear(), LastModified.clear(), ContentRange.clear(), ContentLength.clear(), ContentEncoding.clear();
    }

    void Remember(const std::string& line)
    {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            return;
        std::string name = line.substr(0, colon);
        for (char& c : name)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of(" \r\n") + 1);
        if (name == "etag")
            ETag = value;
        else if (name == "last-modified")
            LastModified = value;
        else if (name == "content-range")
            ContentRange = value;
        else if (name == "content-length")
            ContentLength = value;
        else if (name == "content-encoding")
            ContentEncoding = value;
    }

    // The final response's headers are in: decides whether and how its body is stored.
    bool Begin(long status)
    {
        Response.Status = static_cast<int32_t>(status);
        Response.Validator = ChooseValidator(ETag, LastModified);
        const bool encoded = !ContentEncoding.empty() && ContentEncoding != "identity";
        int64_t first = 0, total = -1;
        if (!StorableStatus(Request, status))
            return Rejected = true, false;
        if (status == 206) {
            // A partial body goes on at the offset asked for, of the version the bytes on disk came from.
            if (!ResumesFile(Request) || !ReadContentRange(ContentRange, &first, &total) || first != Request.ResumeFrom ||
                (!Response.Validator.empty() && Response.Validator != Request.Validator))
                return Rejected = true, false;
            Response.Appended = true;
            Response.Length = encoded ? -1 : total;
        } else {
            Response.Length = encoded ? -1 : ReadLength(ContentLength);
        }
        // Opened (and emptied for a whole body) before the caller hears of it, so that a record it writes of
        // the new body never sits beside the bytes of an earlier one.
        File.reset(std::fopen(Request.FilePath.c_str(), Response.Appended ? "ab" : "wb"));
        FileFailed = !File;
        if (File && Events.Started)
            Events.Started(Response);
        return File != nullptr;
    }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<CTransfer*>(user);
    const size_t bytes = size * count;
    const std::string line(data, bytes);
    if (line.compare(0, 5, "HTTP/") == 0) {
        transfer->Reset();
        return bytes;
    }
    if (line != "\r\n" && line != "\n") {
        transfer->Remember(line);
        return bytes;
    }
    long status = 0;
    curl_easy_getinfo(transfer->Curl, CURLINFO_RESPONSE_CODE, &status);
    const bool redirect = status >= 300 && status < 400 && status != 304;
    if (redirect || status < 200 || transfer->File)
        return bytes;
    return transfer->Begin(status) ? bytes : 0;
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<CTransfer*>(user);
    const size_t bytes = size * count;
    if (!transfer->File)
        return 0; // not opened by the end of the headers: nothing may be stored
    if (std::fwrite(data, 1, bytes, transfer->File.get()) != bytes || std::fflush(transfer->File.get()) != 0) {
        transfer->FileFailed = true;
        transfer->DiskFull = errno == ENOSPC || errno == EDQUOT;
        return 0;
    }
    if (transfer->Events.Received && !transfer->Events.Received(static_cast<int64_t>(bytes))) {
        transfer->Stopped = true;
        return 0;
    }
    return bytes;
}

// The header block as curl's list, one entry per line.
std::unique_ptr<curl_slist, CListCleanup> HeaderList(const CDownloadRequest& request)
{
    std::unique_ptr<curl_slist, CListCleanup> list;
    const std::string block = DownloadHeaderBlock(request);
    size_t start = 0;
    while (start <= block.size()) {
        size_t end = block.find('\n', start);
        if (end == std::string::npos)
            end = block.size();
        list.reset(curl_slist_append(list.release(), block.substr(start, end - start).c_str()));
        start = end + 1;
    }
    return list;
}

} // namespace

struct CHttpSession::CState {
    int StallSeconds = 30;
    std::unique_ptr<CURLSH, CShareCleanup> Share;
    std::mutex ShareLocks[CURL_LOCK_DATA_LAST];
    std::mutex IdleLock;
    std::vector<CCurlHandle> Idle; // handles between two downloads, each with its live connections

    CCurlHandle Take()
    {
        std::lock_guard<std::mutex> guard(IdleLock);
        if (Idle.empty())
            return CCurlHandle(curl_easy_init());
        CCurlHandle handle = std::move(Idle.back());
        Idle.pop_back();
        return handle;
    }
    void Give(CCurlHandle handle)
    {
        std::lock_guard<std::mutex> guard(IdleLock);
        Idle.push_back(std::move(handle));
    }
};

namespace {

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* locks)
{
    static_cast<std::mutex*>(locks)[data].lock();
}

void UnlockShare(CURL*, curl_lock_data data, void* locks)
{
    static_cast<std::mutex*>(locks)[data].unlock();
}

} // namespace

CHttpSession::CHttpSession(int stallSeconds) : State(new CState)
{
    State->StallSeconds = stallSeconds;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    State->Share.reset(curl_share_init());
    if (!State->Share)
        return;
    CURLSH* share = State->Share.get();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, LockShare);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
    curl_share_setopt(share, CURLSHOPT_USERDATA, State->ShareLocks);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

CHttpSession::~CHttpSession()
{
    State->Idle.clear(); // the handles go before the share they use
}

int32_t CHttpSession::Download(const CDownloadRequest& request, const CDownloadEvents& events,
                               CDownloadResponse* response)
{
    *response = CDownloadResponse();
    CCurlHandle curl = State->Take();
    if (!curl)
        return DOWNLOAD_OPEN_FAILED;
    CURL* handle = curl.get();
    curl_easy_reset(handle);
    CTransfer transfer(handle, request, events, *response);
    auto headers = HeaderList(request);
    curl_easy_setopt(handle, CURLOPT_URL, request.Url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, ""); // decode what arrives; the header block says what to offer
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, IsHttpsUrl(request.Url) ? "https" : "http,https");
    RequireTrustedServer(handle);
    if (State->Share)
        curl_easy_setopt(handle, CURLOPT_SHARE, State->Share.get());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(State->StallSeconds));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(State->StallSeconds));
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, BlockBytes);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    const CURLcode result = curl_easy_perform(handle);
    State->Give(std::move(curl));
    if (transfer.Stopped)
        return DOWNLOAD_STOPPED;
    if (transfer.FileFailed)
        return transfer.DiskFull ? DOWNLOAD_DISK_FULL : DOWNLOAD_FILE_FAILED;
    if (transfer.Rejected)
        return DOWNLOAD_URL_FAILED;
    if (result == CURLE_OK)
        return DOWNLOAD_OK;
    // A certificate refused, or a redirect to a scheme the request may not take (https down to http).
    response->Refused = result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CACERT_BADFILE ||
                        result == CURLE_UNSUPPORTED_PROTOCOL;
    return transfer.File ? DOWNLOAD_READ_FAILED : DOWNLOAD_URL_FAILED;
}
