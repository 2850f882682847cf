// The update check: one GET of the check endpoint with libcurl, the envelope test, and the hand-over of the
// file list to the evaluation.
#include "check/update_check.h"

#include <memory>
#include <string>

#include <curl/curl.h>

#include "support/json_document.h"
#include "ui/win_update.h"

namespace {

// A real file list is a few kilobytes; an answer past this size is not one, and a 32-bit process must not
// try to hold an endless one.
const size_t MaxAnswerBytes = 16u << 20;

struct CCurlCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CCurlHandle = std::unique_ptr<CURL, CCurlCleanup>;

// Fetches the URL into text; false for any transfer error (refused, time-out, write error, ...).
bool FetchText(const std::string& url, std::string* response)
{
    CCurlHandle curl(curl_easy_init()); // the first handle also sets the library up, with its defaults
    if (!curl)
        return false;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendResponseBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, response);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 15L);
    CURLcode result = curl_easy_perform(curl.get());
    curl.reset();
    return result == CURLE_OK;
}

} // namespace

size_t AppendResponseBody(char* data, size_t size, size_t count, void* response)
{
    if (!response || !data)
        return static_cast<size_t>(-1);
    auto* text = static_cast<std::string*>(response);
    if (size * count > MaxAnswerBytes - text->size())
        return static_cast<size_t>(-1); // ends the transfer as a failed one
    text->append(data, size * count);
    return count;
}

void UpdateCheckThread(CWinUpdate* app)
{
    const std::string url = app->CheckUrl;
    std::string response;
    const bool fetched = FetchText(url, &response);
    ReportCheckAnswer(app, fetched, response);
}

void ReportCheckAnswer(CWinUpdate* app, bool fetched, const std::string& response)
{
    if (!fetched || response.empty()) {
        app->SendStatus(STATUS_CONNECT_FAILED, 0);
        return;
    }
    CJsonDocument envelope;
    if (!envelope.Parse(response) || envelope.GetInt("/BaseRequest/success") != 1) {
        app->SendStatus(STATUS_DATA_INVALID, 0);
        return;
    }
    std::string payload = envelope.GetString("/ResultData");
    app->SendStatus(STATUS_CHECK_RESULT, app->EvaluateManifest(payload));
}
