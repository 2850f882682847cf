// The download's request headers, the reading of its answer's headers and the scheme test, shared by both HTTP
// clients.
#include "platform/http_request.h"

#include <cctype>

#include "platform/http_download.h"

// Builds the headers a download sends and judges those that come back, as plain string work
// without a network call. ResumesFile decides whether a request continues a file; the header block
// and the status test both ask it, so a request sent with a range is also judged as one. The
// number readers report malformed text as false or -1.
bool ResumesFile(const CDownloadRequest& request)
{
    return request.ResumeFrom >= 1 && !request.Validator.empty();
}

std::string DownloadHeaderBlock(const CDownloadRequest& request)
{
    const bool resume = ResumesFile(request);
    std::string block = "Accept: */*\n"
                        "Accept-Language: zh-cn\n";
    block += resume ? "Accept-Encoding: identity\n" : "Accept-Encoding: gzip, deflate\n";
    block += "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)";
    // ResumeFrom 500 gives "bytes=500-", from the 501st byte to the end. When the validator no
    // longer matches, If-Range has the server send the whole body with 200, which is why
    // StorableStatus takes 200 for a resume too.
    if (resume)
        block += "\nRange:bytes=" + std::to_string(request.ResumeFrom) + "-\nIf-Range:" + request.Validator;
    return block;
}

bool StorableStatus(const CDownloadRequest& request, long status)
{
    if (ResumesFile(request))
        return status == 200 || status == 206;
    return status < 500 && status != 408 && status != 429 && status != 416;
}

std::string ChooseValidator(const std::string& etag, const std::string& lastModified)
{
    if (!etag.empty() && etag.compare(0, 2, "W/") != 0)
        return etag;
    return lastModified;
}

namespace {

// Reads digits from text[at] on; false when there are none or the number overflows 63 bits.
bool ReadNumber(const std::string& text, size_t* at, int64_t* number)
{
    const size_t start = *at;
    int64_t value = 0;
    for (; *at < text.size() && std::isdigit(static_cast<unsigned char>(text[*at])); ++*at) {
        // Tested before the multiplication, as signed overflow is undefined: the largest value let
        // through still fits after times 10 plus 9. The last few numbers below INT64_MAX are
        // refused with the rest.
        if (value > (INT64_MAX - 9) / 10)
            return false;
        value = value * 10 + (text[*at] - '0');
    }
    *number = value;
    return *at > start;
}

} // namespace

bool ReadContentRange(const std::string& value, int64_t* first, int64_t* total)
{
    const std::string unit = "bytes ";
    size_t at = value.find_first_not_of(' ');
    if (at == std::string::npos || value.compare(at, unit.size(), unit) != 0)
        return false;
    at += unit.size();
    int64_t last = 0;
    // Each separator is read only after the bounds test before it. "bytes 500-999/1000" gives
    // first 500, last 999 and leaves at on the total. A false return may already have written
    // first.
    if (!ReadNumber(value, &at, first) || at >= value.size() || value[at++] != '-' || !ReadNumber(value, &at, &last) ||
        last < *first || at >= value.size() || value[at++] != '/')
        return false;
    if (value.compare(at, std::string::npos, "*") == 0) {
        *total = -1;
        return true;
    }
    // Positions count from 0, so a last byte of 999 needs a total of at least 1000; text after the
    // total is refused.
    return ReadNumber(value, &at, total) && at == value.size() && *total > last;
}

int64_t ReadLength(const std::string& value)
{
    size_t at = value.find_first_not_of(' ');
    int64_t length = 0;
    if (at == std::string::npos || !ReadNumber(value, &at, &length))
        return -1;
    // Only spaces and line ends may follow the digits: "1024\r\n" gives 1024, "12, 12" gives -1.
    return value.find_first_not_of(" \r\n", at) == std::string::npos ? length : -1;
}

bool IsHttpsUrl(const std::string& url)
{
    const std::string scheme = "https://";
    if (url.size() < scheme.size())
        return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    return true;
}
