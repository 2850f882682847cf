// libcurl requests for update-publish check, with the updater's own certificate rules and plain-worded failures.
#include "publisher/served_site.h"

#include <curl/curl.h>

#include "check/update_check.h"
#include "platform/curl_handle.h"
#include "platform/http_request.h"
#include "support/file_digest.h"

namespace {

// The failure of a transfer in words a release engineer acts on, libcurl's own detail after them.
std::string TransferFailure(CURLcode result, const char* detail)
{
    std::string reason;
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
        reason = "the host name is unknown";
        break;
    case CURLE_COULDNT_CONNECT:
        reason = "the connection was refused: nothing listens at that address and port";
        break;
    case CURLE_OPERATION_TIMEDOUT:
        reason = "the server did not answer in time";
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_ABORTED_BY_CALLBACK: // the only callback that can stop a request is the certificate check
        reason = "the server's certificate is not trusted or names another host";
        break;
    case CURLE_SSL_CONNECT_ERROR:
        reason = "the secure connection could not be set up";
        break;
    case CURLE_WRITE_ERROR:
        reason = "the answer is longer than the updater's limit of " + std::to_string(MaxCheckAnswerBytes) + " bytes";
        break;
    default:
        reason = curl_easy_strerror(result);
        break;
    }
    return *detail ? reason + " (" + detail + ")" : reason;
}

struct CServedFile {
    CMd5Stream Digest;
    uint64_t Bytes = 0;
};

size_t DigestBody(char* data, size_t size, size_t count, void* served)
{
    auto* file = static_cast<CServedFile*>(served);
    file->Digest.Put(data, size * count);
    file->Bytes += size * count;
    return size * count;
}

// One GET through the write callback; false with the reason when the transfer fails or the status is not 200.
bool Get(const std::string& url, bool followRedirects, curl_write_callback write, void* sink, std::string* error,
         const char* acceptEncoding = nullptr)
{
    CCurlHandle curl(curl_easy_init());
    if (!curl) {
        *error = "libcurl could not be set up";
        return false;
    }
    char detail[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, sink);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https"); // a listed Url is never a local file
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING, acceptEncoding);
    if (followRedirects) {
        curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, IsHttpsUrl(url) ? "https" : "http,https");
        curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L); // a stalled body ends; a long one may go on
        curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 30L);
    } else {
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 15L);
    }
    RequireTrustedServer(curl.get());
    const CURLcode result = curl_easy_perform(curl.get());
    if (result != CURLE_OK) {
        *error = TransferFailure(result, detail);
        return false;
    }
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        *error = "the server answered HTTP " + std::to_string(status) + " instead of 200" +
                 (status >= 300 && status < 400 && !followRedirects ? " (the updater follows no redirect here)" : "");
        return false;
    }
    return true;
}

} // namespace

bool FetchServedAnswer(const std::string& url, EAnswerEncoding encoding, std::string* answer, std::string* error)
{
    answer->clear();
    return Get(url, false, AppendResponseBody, answer, error,
               encoding == EAnswerEncoding::AsTheUpdater ? CheckAnswerEncodings : nullptr);
}

bool FetchServedDigest(const std::string& url, std::string* md5, uint64_t* size, std::string* error)
{
    CServedFile served;
    if (!Get(url, true, DigestBody, &served, error))
        return false;
    *md5 = served.Digest.HexDigest();
    *size = served.Bytes;
    return true;
}
