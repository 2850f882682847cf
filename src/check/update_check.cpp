// The update check: one GET of the check endpoint with libcurl, conditional when a kept answer's validators are
// given, and the envelope test of its answer.
#include "check/update_check.h"

#include <memory>
#include <string>
#include <utility>

#include "check/signed_list.h"
#include "notify/status_codes.h"
#include "platform/curl_handle.h"
#include "platform/system_proxy.h"
#include "support/json_document.h"
#include "support/text_capacity.h"
#include "support/update_log.h"

namespace {

// The answer's blocks double onto the cap exactly: the text never holds a block larger than the cap.
static_assert((MaxCheckAnswerBytes & (MaxCheckAnswerBytes - 1)) == 0 && MaxCheckAnswerBytes >= FirstTextCapacity,
              "the answer's capacity doubles from FirstTextCapacity onto the cap");

// The envelope's file list and release; false when the answer is not one JSON value, does not report success,
// or lacks the signature a keyed build asks for. The answer text goes as soon as it is parsed (the document holds
// copies of its strings), and the envelope when this returns, so that neither is held beside the file list and
// its own parse in the evaluation.
bool TakeFileList(std::string answer, const std::string& publicKeyHex, CCheckedList* list)
{
    std::string signature;
    {
        CJsonDocument envelope;
        const bool parsed = envelope.Parse(answer);
        std::string().swap(answer);
        if (!parsed || envelope.GetInt("/BaseRequest/success") != 1) {
            LogEvent(parsed ? "check: the answer does not report success" : "check: the answer is not JSON");
            return false;
        }
        list->FileList = envelope.GetString("/ResultData");
        list->Release = envelope.GetInt("/Release");
        if (publicKeyHex.empty()) {
            LogEvent("check: answer accepted, file list of " + std::to_string(list->FileList.size()) + " bytes" +
                     (list->Release > 0 ? ", release " + std::to_string(list->Release) : std::string()));
            return true;
        }
        signature = envelope.GetString("/Signature");
    }
    // The envelope is gone before the list is verified: only the list is held then, and the verifier's copy.
    return VerifySignedFileList(publicKeyHex, list->Release, signature, &list->FileList);
}

struct CHeaderListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CHeaderList = std::unique_ptr<curl_slist, CHeaderListCleanup>;

// libcurl's header callback: the final answer's ETag and Last-Modified (a proxy's or an interim answer's status
// line starts the next answer's headers afresh).
size_t KeepValidator(char* data, size_t size, size_t count, void* exchange)
{
    auto* asked = static_cast<CCheckExchange*>(exchange);
    const size_t bytes = size * count;
    const std::string line(data, bytes);
    if (line.compare(0, 5, "HTTP/") == 0) {
        asked->ETag.clear();
        asked->LastModified.clear();
        return bytes;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return bytes;
    std::string name = line.substr(0, colon);
    for (char& c : name)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t\r\n") + 1);
    if (name == "etag")
        asked->ETag = value;
    else if (name == "last-modified")
        asked->LastModified = value;
    return bytes;
}

} // namespace

bool FetchCheckAnswer(const std::string& url, std::string* response, CCheckExchange* exchange)
{
    CCheckExchange unasked;
    CCheckExchange& asked = exchange ? *exchange : unasked;
    CCurlHandle curl(curl_easy_init()); // the first handle also sets the library up, with its defaults
    if (!curl)
        return false;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendResponseBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, response);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 15L);
    // The cap in AppendResponseBody holds for the decoded bytes: libcurl hands the callback what it decoded.
    curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING, CheckAnswerEncodings);
    CHeaderList conditions;
    if (!asked.IfNoneMatch.empty())
        conditions.reset(curl_slist_append(conditions.release(), ("If-None-Match: " + asked.IfNoneMatch).c_str()));
    if (!asked.IfModifiedSince.empty())
        conditions.reset(curl_slist_append(conditions.release(), ("If-Modified-Since: " + asked.IfModifiedSince).c_str()));
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, conditions.get());
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, KeepValidator);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &asked);
    UseSystemProxy(curl.get(), url);
    RequireTrustedServer(curl.get());
    const CURLcode result = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &asked.Status);
    long headerBytes = 0;
    curl_off_t bodyBytes = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_HEADER_SIZE, &headerBytes);
    curl_easy_getinfo(curl.get(), CURLINFO_SIZE_DOWNLOAD_T, &bodyBytes);
    asked.BytesDownloaded = static_cast<int64_t>(headerBytes) + static_cast<int64_t>(bodyBytes);
    LogEvent("check: GET " + url + ": " + curl_easy_strerror(result) + " (" + std::to_string(result) + "), HTTP " +
             std::to_string(asked.Status) + ", " + std::to_string(response->size()) + " bytes (" +
             std::to_string(asked.BytesDownloaded) + " downloaded)");
    return result == CURLE_OK;
}

uintptr_t ReadCheckAnswer(bool fetched, std::string response, const std::string& publicKeyHex, CCheckedList* list)
{
    if (!fetched || response.empty()) {
        LogEvent(fetched ? "check: the answer is empty: connection failed" : "check: connection failed");
        return STATUS_CONNECT_FAILED;
    }
    LogEvent("check: the answer begins " + LogQuote(response, 80));
    if (!TakeFileList(std::move(response), publicKeyHex, list))
        return STATUS_DATA_INVALID;
    return STATUS_CHECK_RESULT;
}

size_t AppendResponseBody(char* data, size_t size, size_t count, void* response)
{
    if (!response || !data)
        return static_cast<size_t>(-1);
    auto* text = static_cast<std::string*>(response);
    const size_t length = size * count;
    if (text->size() > MaxCheckAnswerBytes || length > MaxCheckAnswerBytes - text->size())
        return static_cast<size_t>(-1); // ends the transfer as a failed one
    ReserveInPowersOfTwo(text, text->size() + length);
    text->append(data, length);
    return count;
}
