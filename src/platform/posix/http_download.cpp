// The file download through libcurl, honouring the same rules as the WinINet one: the same header block,
// redirects followed, the file opened only once a final response has arrived, chunks of at most 4095 bytes.
#include "platform/http_download.h"

#include <cstdio>
#include <memory>

#include <curl/curl.h>
#include <sys/stat.h>

#include "platform/curl_handle.h"
#include "platform/http_request.h"
#include "platform/process.h"

namespace {

struct CListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CFileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};

struct CTransfer {
    CURL* Curl;
    std::string Path;
    bool Append;
    ProgressCallback Callback;
    int64_t StartOffset;
    std::unique_ptr<FILE, CFileClose> File;
    bool FileFailed = false;
    int64_t Total = 0;
    int64_t Received = 0;
    uint32_t StartTick = 0;

    // The request has succeeded once a response that is not a redirect has all its headers.
    bool OpenFile()
    {
        struct stat info;
        const bool resume = Append && stat(Path.c_str(), &info) == 0;
        File.reset(std::fopen(Path.c_str(), resume ? "ab" : "wb"));
        FileFailed = !File;
        curl_off_t length = -1;
        curl_easy_getinfo(Curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        Total = length > 0 ? static_cast<int64_t>(length) : 0;
        StartTick = TickCountMs();
        return File != nullptr;
    }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<CTransfer*>(user);
    const size_t bytes = size * count;
    if (bytes == 2 && data[0] == '\r' && data[1] == '\n') {
        long status = 0;
        curl_easy_getinfo(transfer->Curl, CURLINFO_RESPONSE_CODE, &status);
        const bool redirect = status >= 300 && status < 400 && status != 304;
        if (!redirect && status >= 200 && !transfer->File && !transfer->OpenFile())
            return 0;
    }
    return bytes;
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<CTransfer*>(user);
    const size_t bytes = size * count;
    if (!transfer->File && !transfer->OpenFile())
        return 0;
    std::fwrite(data, 1, bytes, transfer->File.get());
    transfer->Received += static_cast<int64_t>(bytes);
    if (transfer->Callback)
        transfer->Callback(transfer->Total, transfer->Received, ReportedElapsed(transfer->StartTick, TickCountMs()),
                           transfer->Received - transfer->StartOffset);
    return bytes;
}

// The header block as curl's list, one entry per line.
std::unique_ptr<curl_slist, CListCleanup> HeaderList(int64_t startOffset)
{
    std::unique_ptr<curl_slist, CListCleanup> list;
    const std::string block = DownloadHeaderBlock(startOffset);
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

int32_t DownloadToFile(const std::string& url, const std::string& filePath, ProgressCallback callback,
                       int64_t startOffset)
{
    CCurlHandle curl(curl_easy_init());
    if (!curl)
        return DOWNLOAD_OPEN_FAILED;
    CTransfer transfer{curl.get(), filePath, startOffset >= 1, std::move(callback), startOffset, nullptr};
    auto headers = HeaderList(startOffset);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, IsHttpsUrl(url) ? "https" : "http,https");
    RequireTrustedServer(curl.get());
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_BUFFERSIZE, 4095L);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
    const CURLcode result = curl_easy_perform(curl.get());
    if (transfer.FileFailed)
        return DOWNLOAD_FILE_FAILED;
    if (result != CURLE_OK)
        return transfer.File ? DOWNLOAD_READ_FAILED : DOWNLOAD_URL_FAILED;
    return DOWNLOAD_OK;
}
