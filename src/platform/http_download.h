// HTTP file downloads through one internet session per download run: its keep-alive connections and TLS sessions
// serve every file, bodies are stored decoded, and a cut download goes on from where it was.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The run's figures for the window: total (0 when unknown), received (bytes done so far, resumed ones
// included), elapsed milliseconds (ReportedElapsed), and the bytes received in that time.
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
    DOWNLOAD_URL_FAILED = -2,  // the request failed: connection, request, or a server error (5xx) to retry
    DOWNLOAD_FILE_FAILED = -3, // the local file could not be opened or written
    DOWNLOAD_READ_FAILED = -4, // a read of the body failed part-way, or stalled
    DOWNLOAD_STOPPED = -5,     // the caller asked to stop; never shown
    DOWNLOAD_DISK_FULL = -6,   // the local file could not be written: its disk is full
};

struct CDownloadRequest {
    std::string Url;
    std::string FilePath;
    // Bytes already in the file to go on from, asked for only under the validator they came with (If-Range):
    // without one, or from 0, the whole body is asked for and the file written from its start.
    int64_t ResumeFrom = 0;
    std::string Validator;
};

struct CDownloadResponse {
    int32_t Status = 0;    // the final HTTP status; 0 when none arrived
    std::string Validator; // the response's strong ETag, else its Last-Modified; empty when it has neither
    // The whole file's length as the server gave it (Content-Length of a full body, the total of a partial one);
    // -1 when unknown, and for a body that arrives encoded (its length is not the stored file's).
    int64_t Length = -1;
    bool Appended = false; // the body went on from ResumeFrom; otherwise the file was written from its start
    // The request failed in a way another try cannot mend: the server's certificate was refused, or a
    // redirect from HTTPS to plain HTTP.
    bool Refused = false;
};

struct CDownloadEvents {
    // Once the response's headers are in and the file is open (emptied for a whole body), before the body
    // lands in it.
    std::function<void(const CDownloadResponse&)> Started;
    // After each block written, with its size; false stops the download (DOWNLOAD_STOPPED).
    std::function<bool(int64_t)> Received;
};

// One internet session, shared by the threads of a download run. A response with a status another try may mend
// (5xx, 408, 429), a 416, a resumed request answered with anything but 200 or 206, or a partial body that does
// not go on at ResumeFrom under its validator, leaves the file as it was and fails with DOWNLOAD_URL_FAILED; any
// other final response (an error page too) is stored, decoded when it came gzip- or deflate-encoded. A
// connection that delivers nothing for stallSeconds fails the read.
class CHttpSession {
public:
    explicit CHttpSession(int stallSeconds = 30);
    ~CHttpSession();
    CHttpSession(const CHttpSession&) = delete;
    CHttpSession& operator=(const CHttpSession&) = delete;

    // Downloads the request's address into its file; response receives what the server said.
    int32_t Download(const CDownloadRequest& request, const CDownloadEvents& events, CDownloadResponse* response);

private:
    struct CState;
    std::unique_ptr<CState> State;
};
