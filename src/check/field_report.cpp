// The field report's GET with libcurl, as the check's but with a short time limit and no body kept.
#include "check/field_report.h"

#include "platform/curl_handle.h"
#include "platform/system_proxy.h"
#include "support/update_log.h"

namespace {

// Takes the answer's bytes and keeps none: a static server answers with its error page.
size_t DropBody(char*, size_t size, size_t count, void*)
{
    return size * count;
}

} // namespace

bool SendFieldReport(const std::string& url)
{
    CCurlHandle curl(curl_easy_init());
    if (!curl)
        return false;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, DropBody);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, FieldReportTimeoutMs);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, FieldReportTimeoutMs);
    UseSystemProxy(curl.get(), url);
    RequireTrustedServer(curl.get());
    const CURLcode result = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    LogEvent("report: GET " + url + ": " + curl_easy_strerror(result) + ", HTTP " + std::to_string(status));
    return result == CURLE_OK;
}
