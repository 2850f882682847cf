// The resumable HTTP file download: one GET streamed into a local file, with progress after every chunk.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// total (Content-Length, 0 when unknown), received (this response's bytes so far), elapsed milliseconds since the
// first read (ReportedElapsed), received less the start offset. Byte counts are 64-bit: files beyond 4 GiB.
using ProgressCallback = std::function<void(int64_t, int64_t, int32_t, int64_t)>;

// The elapsed time a progress report gives: never 0, so that speeds never divide by it.
inline int32_t ReportedElapsed(uint32_t startTick, uint32_t now)
{
    const auto elapsed = static_cast<int32_t>(now - startTick);
    return elapsed == 0 ? 10 : elapsed;
}

enum : int32_t {
    DOWNLOAD_OK = 0,
    DOWNLOAD_OPEN_FAILED = -1, // the internet handle could not be opened
    DOWNLOAD_URL_FAILED = -2,  // the request failed: connection or request
    DOWNLOAD_FILE_FAILED = -3, // the local file could not be opened
    DOWNLOAD_READ_FAILED = -4, // a read of the body failed part-way
};

// Downloads url into filePath. A start offset of 1 or more asks for the bytes from there on and appends them
// to an existing file. The file is opened only once the request has succeeded; the HTTP status is not looked
// at, and the body is stored exactly as received.
int32_t DownloadToFile(const std::string& url, const std::string& filePath, ProgressCallback callback,
                       int64_t startOffset);
