// A web server's access log as update-publish report reads it: nginx's default "combined" lines, from plain
// files and from the gzip files that log rotation leaves, one line at a time; and the request each log format
// yields, so that every reader of a format gives the report the same record.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// What report needs of one logged request, in whichever format it was logged.
struct CAccessEntry {
    int64_t Time = 0;   // seconds since 1970, UTC
    std::string Method; // the request line's first word
    std::string Target; // its second, path and query as the client sent them (nginx and S3 log it undecoded)
};

// A request line ("GET /get/update/report?release=9 HTTP/1.1") into the entry's method and target.
void ReadRequestLine(const std::string& request, CAccessEntry* entry);

// Reads one combined line; false when it is not in that form up to its status code:
// $remote_addr - $remote_user [$time_local] "$request" $status $body_bytes_sent "$http_referer" "$http_user_agent"
bool ReadAccessEntry(const std::string& line, CAccessEntry* entry);

// nginx's $time_local ("17/Dec/2026:05:04:33 +0800") as seconds since 1970, UTC; false for any other form.
bool ReadLogTime(const std::string& text, int64_t* seconds);

// The lines of one log file, decoded as they are read: a rotated log of gigabytes never sits in memory whole.
class CLogLines {
public:
    CLogLines();
    ~CLogLines();
    CLogLines(const CLogLines&) = delete;
    CLogLines& operator=(const CLogLines&) = delete;

    // Opens a log; it is gzip when its name ends in ".gz" or its first bytes are gzip's. False with the reason.
    bool Open(const std::string& path, std::string* error);
    // The next line without its line end; false at the end of the file or on a failure, then Error() is set.
    bool Next(std::string* line);
    // Why reading stopped early ("the gzip data is cut short"), or the empty text.
    const std::string& Error() const { return Failure; }

private:
    struct CInflater;

    // Appends the file's next decoded bytes to Pending; false when there are none.
    bool Fill();
    bool FillPlain();
    bool FillGzip();
    // Reads the file's next block into Input; the count, 0 at the end or on a failure.
    size_t ReadBlock();

    std::ifstream File;
    std::unique_ptr<CInflater> Inflater; // null for a plain file
    std::vector<char> Input;
    std::string Pending;
    size_t PendingAt = 0;
    bool Ended = false;
    std::string Failure;
};
