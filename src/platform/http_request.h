// What every file download sends besides its URL and how its answer is read, the same for both HTTP clients.
#pragma once

#include <cstdint>
#include <string>

struct CDownloadRequest;

// Whether the request goes on from bytes already in its file: only from 1 or more and under a validator.
bool ResumesFile(const CDownloadRequest& request);

// The four request header lines joined by line feeds (no final one); a resumed request adds
// "\nRange:bytes=N-\nIf-Range:<validator>" and asks for the body unencoded, so that its bytes continue the
// stored (decoded) ones.
std::string DownloadHeaderBlock(const CDownloadRequest& request);

// Whether a final response's body may be stored at all: not a server error or a refusal that another try may
// mend (5xx, 408, 429), not a refused range (416), and for a resumed request nothing but 200 or 206, so that the
// bytes on disk are never replaced by an error page.
bool StorableStatus(const CDownloadRequest& request, long status);

// The validator a resume may rely on: the ETag when it is strong (a weak one, "W/...", may not guard a range),
// else the Last-Modified date; empty when neither.
std::string ChooseValidator(const std::string& etag, const std::string& lastModified);

// A Content-Range value "bytes first-last/total": its first byte and total (-1 when "*"); false when it is
// not of that form.
bool ReadContentRange(const std::string& value, int64_t* first, int64_t* total);

// A decimal header value (Content-Length) read whole as 64 bits; -1 when it is absent or not a number.
int64_t ReadLength(const std::string& value);

// Whether the address asks for HTTPS. A download asked for over HTTPS must arrive over HTTPS: a redirect to
// plain HTTP would hand the file to anyone on the way. One asked for over HTTP may be redirected to HTTPS.
bool IsHttpsUrl(const std::string& url);
