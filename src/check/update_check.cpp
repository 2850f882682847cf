// The update check: one GET of the check endpoint with libcurl, the envelope test, and the hand-over of the
// file list to the evaluation.
#include "check/update_check.h"

#include <memory>
#include <string>
#include <utility>

#include <curl/curl.h>

#include "support/json_document.h"
#include "support/text_capacity.h"
#include "ui/win_update.h"

namespace {

// The answer's blocks double onto the cap exactly: the text never holds a block larger than the cap.
static_assert((MaxCheckAnswerBytes & (MaxCheckAnswerBytes - 1)) == 0 && MaxCheckAnswerBytes >= FirstTextCapacity,
              "the answer's capacity doubles from FirstTextCapacity onto the cap");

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

// The envelope's file list; false when the answer is not one JSON value or does not report success. The
// answer text goes as soon as it is parsed (the document holds copies of its strings), and the envelope when
// this returns, so that neither is held beside the file list and its own parse in the evaluation.
bool TakeFileList(std::string answer, std::string* fileList)
{
    CJsonDocument envelope;
    const bool parsed = envelope.Parse(answer);
    std::string().swap(answer);
    if (!parsed || envelope.GetInt("/BaseRequest/success") != 1)
        return false;
    *fileList = envelope.GetString("/ResultData");
    return true;
}

} // namespace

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

void UpdateCheckThread(CWinUpdate* app)
{
    const std::string url = app->CheckUrl;
    std::string response;
    const bool fetched = FetchText(url, &response);
    ReportCheckAnswer(app, fetched, std::move(response));
}

void ReportCheckAnswer(CWinUpdate* app, bool fetched, std::string response)
{
    if (!fetched || response.empty()) {
        app->SendStatus(STATUS_CONNECT_FAILED, 0);
        return;
    }
    std::string fileList;
    if (!TakeFileList(std::move(response), &fileList)) {
        app->SendStatus(STATUS_DATA_INVALID, 0);
        return;
    }
    app->SendStatus(STATUS_CHECK_RESULT, app->EvaluateManifest(std::move(fileList)));
}
