// Signed S3 requests over one reused libcurl connection, with the stores' retry rules.
#include "publisher/s3_session.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include "check/list_expiry.h"
#include "publisher/expiry_date.h"
#include "publisher/s3_response.h"

namespace {

// Stands in x-amz-content-sha256 when a body goes out without a digest from the caller. S3's
// Signature Version 4 defines this literal, so its spelling must not change.
const char* const UnsignedPayload = "UNSIGNED-PAYLOAD";

// The bytes a request sends, fed to libcurl's read callback.
struct CBodySource {
    const std::string* Text = nullptr;
    std::ifstream File;
    uint64_t Left = 0;
    size_t TextAt = 0;
    bool Shrunk = false; // the file ended before its length
};

// Hands libcurl the next piece of the body, limited by the buffer and by Left, so a file range
// stops at its Length even when the file goes on. With 100 bytes Left and room for 64, two calls
// give 64 and 36; a further call returns 0, which libcurl takes as the end of the body.
size_t ReadBody(char* buffer, size_t size, size_t count, void* source)
{
    auto* body = static_cast<CBodySource*>(source);
    size_t room = size * count;
    if (room > body->Left)
        room = static_cast<size_t>(body->Left);
    size_t got = 0;
    if (body->Text) {
        body->Text->copy(buffer, room, body->TextAt);
        body->TextAt += room;
        got = room;
    } else if (room > 0) {
        body->File.read(buffer, static_cast<std::streamsize>(room));
        got = static_cast<size_t>(body->File.gcount());
        // Nothing read while bytes are still Left would look to libcurl like a normal end of the
        // body. The abort stops the request, and Shrunk lets SendOnce tell this case from other
        // aborted transfers.
        if (got == 0) {
            body->Shrunk = true;
            return CURL_READFUNC_ABORT;
        }
    }
    body->Left -= got;
    return got;
}

// libcurl may deliver one answer in several pieces, so each is appended. Returning a count other
// than the one received would make libcurl fail the transfer.
size_t KeepBody(char* data, size_t size, size_t count, void* reply)
{
    static_cast<CS3Reply*>(reply)->Body.append(data, size * count);
    return size * count;
}

// libcurl passes the header lines one at a time. Names may come in any letter case, so the first
// five characters are lowered before the comparison: ETag: "9f1c" with its line end leaves 9f1c in
// the reply.
size_t KeepETag(char* data, size_t size, size_t count, void* reply)
{
    const std::string line(data, size * count);
    const auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    std::string name = line.substr(0, 5);
    std::transform(name.begin(), name.end(), name.begin(), lower);
    if (line.size() > 5 && name == "etag:") {
        std::string value = line.substr(5);
        const auto first = value.find_first_not_of(" \t\""), last = value.find_last_not_of(" \t\r\n\"");
        static_cast<CS3Reply*>(reply)->ETag = first == std::string::npos ? "" : value.substr(first, last - first + 1);
    }
    return size * count;
}

// Drops the dashes and colons to get the form the signature needs: 2026-12-18T10:40:30Z becomes
// 20261218T104030Z. S3Authorization takes the first eight characters as the day.
std::string AmzDate()
{
    std::string text = UtcText(NowSeconds()); // 2026-12-18T10:40:30Z
    std::string compact;
    for (char c : text)
        if (c != '-' && c != ':')
            compact += c;
    return compact;
}

// Test seam: UPDATE_PUBLISH_STOP_AT_REQUEST=N ends the process abruptly, as a kill would, just before its Nth
// request, so that a test can stop an upload between any two requests.
uint64_t StopAtRequest()
{
    // Read once, at the first call. Unset gives 0, which the count no longer is once SendOnce has
    // incremented it, so no request is stopped.
    static const uint64_t at = [] {
        const char* text = std::getenv("UPDATE_PUBLISH_STOP_AT_REQUEST");
        return text ? std::strtoull(text, nullptr, 10) : 0;
    }();
    return at;
}

// Lists the failures that may pass by themselves, in the connection or in time. Other results,
// such as an unknown host name, end Send at once because another try would most likely fail the
// same way.
bool RetriedTransfer(CURLcode result)
{
    switch (result) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_SEND_FAIL_REWIND: // a reused connection found closed after part of a body went: sent again whole
    case CURLE_SSL_CONNECT_ERROR:
        return true;
    default:
        return false;
    }
}

// A 400 is normally the request's own fault and would come back again, so its body is read for the
// one code, RequestTimeout, that makes it worth repeating.
bool RetriedStatus(long status, const std::string& body)
{
    return status >= 500 || status == 429 || status == 408 ||
           (status == 400 && ReadS3ErrorCode(body) == "RequestTimeout");
}

// "https://host:port/path" split into the host (with its port) and the rest.
void SplitEndpoint(const std::string& endpoint, std::string* scheme, std::string* host, std::string* path)
{
    const auto schemeEnd = endpoint.find("://");
    const size_t hostAt = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    *scheme = schemeEnd == std::string::npos ? "https" : endpoint.substr(0, schemeEnd);
    const auto slash = endpoint.find('/', hostAt);
    *host = endpoint.substr(hostAt, slash == std::string::npos ? std::string::npos : slash - hostAt);
    *path = slash == std::string::npos ? "" : endpoint.substr(slash);
    // S3EncodedPath's text starts with a slash, so one left here would double it in the URL.
    while (!path->empty() && path->back() == '/')
        path->pop_back();
}

} // namespace

// The location and credentials are copied, but the request counter is only pointed to: it must
// outlive the session's requests, or be null for no counting. A handle that could not be made is
// reported by SendOnce, not here.
CS3Session::CS3Session(const CS3Location& location, const CS3Credentials& credentials,
                       std::atomic<uint64_t>* requests, CS3RetryPolicy retry)
    : Where(location), Keys(credentials), Requests(requests), Retry(retry), Curl(curl_easy_init())
{
    std::string scheme, host, path;
    SplitEndpoint(location.Endpoint, &scheme, &host, &path);
    // The Host signed is the one libcurl sends, which leaves out the scheme's own port.
    const std::string defaultPort = scheme == "https" ? ":443" : ":80";
    // With https, store:443 becomes store, while store:9000 keeps its port. A Host signed with a
    // port that libcurl leaves out would give a signature the store cannot match.
    if (host.size() > defaultPort.size() && host.compare(host.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0)
        host.erase(host.size() - defaultPort.size());
    Host = location.PathStyle ? host : location.Bucket + "." + host;
    BaseUrl = scheme + "://" + Host + path;
}

// Repeats SendOnce while it answers Retry and tries remain; the first try is made whatever Tries
// says. The error text of a failed try is not cleared by a later success, so callers must go by
// the result and not by the text.
bool CS3Session::Send(const std::string& method, const std::string& key, const CNameValues& query,
                      const CNameValues& headers, const CS3Body& body, CS3Reply* reply, std::string* error)
{
    std::minstd_rand jitter(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    unsigned wait = Retry.FirstWaitMs;
    for (int attempt = 1;; ++attempt) {
        const EOutcome outcome = SendOnce(method, key, query, headers, body, reply, error);
        if (outcome != EOutcome::Retry)
            return outcome == EOutcome::Done;
        if (attempt >= Retry.Tries) {
            *error += " (after " + std::to_string(attempt) + " tries)";
            return false;
        }
        // Full jitter: many uploaders slowed down together do not all come back at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(wait / 2 + jitter() % (wait / 2 + 1)));
        // The default six tries have five waits between them, with upper bounds of 250, 500, 1000,
        // 2000 and 4000 ms, so the 8000 ms limit matters only with other settings.
        wait = wait * 2 > Retry.LongestWaitMs ? Retry.LongestWaitMs : wait * 2;
    }
}

// Makes one try from scratch: the reply is emptied, the body source reopened, and the request
// dated and signed anew, so nothing of a failed try is carried into the next. It sorts the result
// into Done, Retry or Failed and leaves the waiting to Send.
CS3Session::EOutcome CS3Session::SendOnce(const std::string& method, const std::string& key, const CNameValues& query,
                                          const CNameValues& headers, const CS3Body& body, CS3Reply* reply,
                                          std::string* error)
{
    *reply = {};
    CURL* curl = Curl.get();
    if (!curl) {
        *error = "libcurl could not be set up";
        return EOutcome::Failed;
    }
    CBodySource source;
    const bool sends = body.Text || !body.File.empty();
    if (body.Text) {
        source.Text = body.Text;
        source.Left = body.Text->size();
    } else if (!body.File.empty()) {
        source.File.open(std::filesystem::u8path(body.File), std::ios::binary);
        // Seeking on a stream that failed to open fails too, so this one test covers both a
        // missing file and a bad offset.
        if (!source.File.seekg(static_cast<std::streamoff>(body.Offset))) {
            *error = "cannot read " + body.File;
            return EOutcome::Failed;
        }
        source.Left = body.Length;
    }

    // An empty key addresses the bucket itself: /bucket/ in path style, or / when the bucket is in
    // the host name.
    const std::string path = (Where.PathStyle ? "/" + Where.Bucket : std::string()) + "/" + key;
    CS3SignedRequest request{method, path, query, headers};
    const std::string date = AmzDate();
    request.Headers.emplace_back("host", Host);
    request.Headers.emplace_back("x-amz-date", date);
    // S3Authorization reads the payload hash back from this header, so it must be added before
    // signing. Without a digest, a request with a body is marked unsigned, and one without a body
    // carries the SHA-256 of no bytes.
    request.Headers.emplace_back("x-amz-content-sha256",
                                 body.Sha256.empty() ? (sends ? UnsignedPayload : Sha256Hex("")) : body.Sha256);
    if (!Keys.SessionToken.empty())
        request.Headers.emplace_back("x-amz-security-token", Keys.SessionToken);
    const std::string authorization = S3Authorization(request, Keys, Where.Region, date);

    struct CListFree {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    // libcurl does not copy the header list, so it must stay alive until curl_easy_perform
    // returns.
    std::unique_ptr<curl_slist, CListFree> list;
    const auto add = [&list](const std::string& line) { list.reset(curl_slist_append(list.release(), line.c_str())); };
    // The host header is signed but not added here: libcurl writes its own from the URL, and
    // BaseUrl is built from the same Host.
    for (const auto& [name, value] : request.Headers)
        if (name != "host")
            add(name + ": " + value);
    add("Authorization: " + authorization);
    add("Expect:"); // the body goes at once: waiting for a 100 Continue cost a second a part with some stores

    const std::string queryText = S3QueryString(query);
    const std::string url = BaseUrl + S3EncodedPath(path) + (queryText.empty() ? "" : "?" + queryText);
    char detail[CURL_ERROR_SIZE] = "";
    // Clears the previous request's options, such as NOBODY or pointers to that call's locals, but
    // keeps the live connection, which is how it gets reused. All options must therefore be set
    // after it.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L); // a stalled transfer ends and is tried again
    // Less than 1 byte a second for 60 seconds ends as CURLE_OPERATION_TIMEDOUT, which
    // RetriedTransfer accepts. There is no limit on the whole transfer, so a large part may take
    // long as long as it moves.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, KeepBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, reply);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, KeepETag);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, reply);
    // Without NOBODY libcurl would wait for the body that a HEAD answer's Content-Length announces
    // but never brings.
    if (method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (method == "PUT" || method == "POST") { // a POST without a body sends Content-Length: 0
        // UPLOAD turns on the read callback and makes the method PUT; CUSTOMREQUEST then puts the
        // real method's name in its place.
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadBody);
        curl_easy_setopt(curl, CURLOPT_READDATA, &source);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(source.Left));
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    RequireTrustedServer(curl);

    // Counted here, so each retry counts as a request of its own.
    if (Requests && ++*Requests == StopAtRequest())
        std::_Exit(137);
    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) {
        // Must come before the certificate wording: ReadBody's abort also ends as
        // CURLE_ABORTED_BY_CALLBACK and would be reported as an untrusted server.
        if (source.Shrunk) {
            *error = body.File + " changed while it was sent: publish again, then upload";
            return EOutcome::Failed;
        }
        const bool untrusted = result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_ABORTED_BY_CALLBACK;
        *error = std::string("the object store at ") + Where.Endpoint + " could not be reached: " +
                 (untrusted ? "its certificate is not trusted or names another host" : curl_easy_strerror(result)) +
                 (*detail ? std::string(" (") + detail + ")" : "");
        return RetriedTransfer(result) ? EOutcome::Retry : EOutcome::Failed;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply->Status);
    // A multipart upload's completion may fail after its 200: the error comes in the body.
    const bool errorBody = reply->Status == 200 && method == "POST" && !ReadS3ErrorCode(reply->Body).empty();
    if (reply->Status >= 200 && reply->Status < 300 && !errorBody)
        return EOutcome::Done;
    *error = S3Failure(Where, method, key, *reply);
    // An error inside a 200 is passed on as 500, so it is tried again whatever its code.
    return RetriedStatus(errorBody ? 500 : reply->Status, reply->Body) ? EOutcome::Retry : EOutcome::Failed;
}

// Known codes get advice, and the rest fall through to the status with the store's code and
// message. An answer without a body, as to HEAD, has no code: a 404 then reads "the object store
// answered HTTP 404 (HEAD key)".
std::string S3Failure(const CS3Location& location, const std::string& method, const std::string& key,
                      const CS3Reply& reply)
{
    std::string code, message, region;
    ReadS3Error(reply.Body, &code, &message, &region);
    const std::string bucket = "the bucket " + location.Bucket;
    if (code == "InvalidAccessKeyId")
        return "the object store does not know the access key given (check AWS_ACCESS_KEY_ID or the profile)";
    if (code == "SignatureDoesNotMatch")
        return "the object store refused the request's signature: the secret key is not the access key's "
               "(check AWS_SECRET_ACCESS_KEY or the profile)";
    if (code == "AccessDenied")
        return "the object store refused the key access to " + bucket + " (" + method + " " +
               (key.empty() ? std::string("the bucket") : key) + "): give the key the rights the upload needs";
    if (code == "NoSuchBucket")
        return bucket + " does not exist at " + location.Endpoint;
    if (code == "RequestTimeTooSkewed")
        return "this machine's clock differs from the object store's by more than 15 minutes: set it right";
    // The status is tested as well because a 301 may come without a code. The region is named only
    // when the answer tells it.
    if (code == "AuthorizationHeaderMalformed" || code == "PermanentRedirect" || reply.Status == 301)
        return bucket + " is not in the region " + location.Region +
               (region.empty() ? std::string(": give its region with --region") : ": give --region " + region);
    std::string text = "the object store answered HTTP " + std::to_string(reply.Status);
    if (!code.empty())
        text += " " + code + (message.empty() ? "" : ": " + message);
    return text + " (" + method + " " + (key.empty() ? location.Bucket : key) + ")";
}
