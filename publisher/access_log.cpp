// nginx's combined access log, read line by line from plain and gzip-rotated files.
#include "publisher/access_log.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <zlib.h>

#include "check/list_expiry.h"
#include "publisher/plain_failure.h"

namespace {

namespace fs = std::filesystem;

const size_t BlockBytes = 65536;
// nginx keeps a request line and each header within a few kilobytes; a longer "line" is a file that is no log.
// Its first megabyte is kept, so that memory stays bounded whatever the file holds.
const size_t MaxLineBytes = size_t{1} << 20;
// zlib's window size, plus 16 for a gzip header and trailer instead of zlib's own.
const int GzipWindowBits = 15 + 16;

bool IsDigits(const std::string& text, size_t from, size_t count)
{
    if (from + count > text.size())
        return false;
    for (size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

int Number(const std::string& text, size_t from, size_t count)
{
    int value = 0;
    for (size_t i = from; i < from + count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

// "Dec" as "12"; the empty text for anything else (nginx writes English month names whatever the locale).
std::string MonthDigits(const std::string& name)
{
    static const char* const Names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int month = 0; month < 12; ++month)
        if (name == Names[month])
            return (month < 9 ? "0" : "") + std::to_string(month + 1);
    return std::string();
}

bool HasGzipMagic(const std::vector<char>& block, size_t count)
{
    return count >= 2 && static_cast<unsigned char>(block[0]) == 0x1f && static_cast<unsigned char>(block[1]) == 0x8b;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

bool ReadLogTime(const std::string& text, int64_t* seconds)
{
    // 17/Dec/2026:05:04:33 +0800
    if (text.size() != 26 || text[2] != '/' || text[6] != '/' || text[11] != ':' || text[14] != ':' ||
        text[17] != ':' || text[20] != ' ' || (text[21] != '+' && text[21] != '-') || !IsDigits(text, 22, 4))
        return false;
    const std::string month = MonthDigits(text.substr(3, 3));
    if (month.empty())
        return false;
    // The same moment written as UTC, so that one reader checks the date (31 February and its kind).
    const std::string utc = text.substr(7, 4) + "-" + month + "-" + text.substr(0, 2) + "T" + text.substr(12, 8) + "Z";
    int64_t local = 0;
    if (!ReadUtcText(utc, &local))
        return false;
    const int hours = Number(text, 22, 2), minutes = Number(text, 24, 2);
    if (hours > 23 || minutes > 59)
        return false;
    const int64_t offset = (text[21] == '-' ? -1 : 1) * int64_t{hours * 3600 + minutes * 60};
    *seconds = local - offset;
    return true;
}

void ReadRequestLine(const std::string& request, CAccessEntry* entry)
{
    const size_t space = request.find(' ');
    entry->Method = request.substr(0, space);
    entry->Target.clear();
    if (space != std::string::npos)
        entry->Target = request.substr(space + 1, request.find(' ', space + 1) - space - 1);
}

bool ReadAccessEntry(const std::string& line, CAccessEntry* entry)
{
    const size_t open = line.find(" [");
    const size_t close = open == std::string::npos ? open : line.find("] \"", open);
    if (close == std::string::npos || !ReadLogTime(line.substr(open + 2, close - open - 2), &entry->Time))
        return false;
    // nginx writes a quote inside the request as \x22: the next quote ends it.
    const size_t from = close + 3;
    const size_t end = line.find('"', from);
    if (end == std::string::npos || end + 1 >= line.size() || line[end + 1] != ' ' || !IsDigits(line, end + 2, 3) ||
        (end + 5 < line.size() && line[end + 5] != ' '))
        return false;
    ReadRequestLine(line.substr(from, end - from), entry);
    return true;
}

struct CLogLines::CInflater {
    z_stream Stream = {};
    bool Ready = inflateInit2(&Stream, GzipWindowBits) == Z_OK;
    // Between gzip members, where the file may end or another member begin; so before the first one too, which
    // lets an empty file end as a log without lines.
    bool MemberEnded = true;
    ~CInflater()
    {
        if (Ready)
            inflateEnd(&Stream);
    }
};

CLogLines::CLogLines() : Input(BlockBytes) {}

CLogLines::~CLogLines() = default;

bool CLogLines::Open(const std::string& path, std::string* error)
{
    const fs::path file = fs::u8path(path);
    std::error_code failure;
    if (!fs::is_regular_file(file, failure)) {
        *error = failure ? PlainFailure(failure) : fs::exists(file, failure) ? "it is not a file" : "it does not exist";
        return false;
    }
    errno = 0;
    File.open(file, std::ios::in | std::ios::binary);
    if (!File) {
        *error = errno != 0 ? PlainFailure(std::error_code(errno, std::generic_category())) : "it cannot be opened";
        return false;
    }
    const size_t first = ReadBlock();
    if (!Failure.empty()) {
        *error = Failure;
        return false;
    }
    if (!EndsWith(path, ".gz") && !HasGzipMagic(Input, first)) {
        Pending.assign(Input.data(), first);
        return true;
    }
    Inflater = std::make_unique<CInflater>();
    if (!Inflater->Ready) {
        *error = "zlib could not start";
        return false;
    }
    Inflater->Stream.next_in = reinterpret_cast<Bytef*>(Input.data());
    Inflater->Stream.avail_in = static_cast<uInt>(first);
    return true;
}

bool CLogLines::Next(std::string* line)
{
    line->clear();
    bool any = false;
    for (;;) {
        const size_t end = Pending.find('\n', PendingAt);
        const size_t stop = end == std::string::npos ? Pending.size() : end;
        any = any || stop > PendingAt || end != std::string::npos;
        line->append(Pending, PendingAt, std::min(stop - PendingAt, MaxLineBytes - line->size()));
        if (end != std::string::npos) {
            PendingAt = end + 1;
            break;
        }
        Pending.clear();
        PendingAt = 0;
        if (!Fill()) {
            if (!any)
                return false;
            break; // the last line has no line end
        }
    }
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return true;
}

bool CLogLines::Fill()
{
    if (Ended)
        return false;
    const bool filled = Inflater ? FillGzip() : FillPlain();
    Ended = !filled;
    return filled;
}

bool CLogLines::FillPlain()
{
    const size_t count = ReadBlock();
    Pending.assign(Input.data(), count);
    return count > 0;
}

bool CLogLines::FillGzip()
{
    z_stream& z = Inflater->Stream;
    char output[BlockBytes];
    for (;;) {
        if (z.avail_in == 0) {
            const size_t count = ReadBlock();
            if (count == 0) {
                if (!Inflater->MemberEnded && Failure.empty())
                    Failure = "the gzip data is cut short";
                return false;
            }
            z.next_in = reinterpret_cast<Bytef*>(Input.data());
            z.avail_in = static_cast<uInt>(count);
        }
        // gzip files may be members one after another (cat a.gz b.gz): each is read in turn.
        if (Inflater->MemberEnded && inflateReset(&z) != Z_OK) {
            Failure = "zlib could not start";
            return false;
        }
        Inflater->MemberEnded = false;
        z.next_out = reinterpret_cast<Bytef*>(output);
        z.avail_out = sizeof output;
        const uInt offered = z.avail_in;
        const int result = inflate(&z, Z_NO_FLUSH);
        Inflater->MemberEnded = result == Z_STREAM_END;
        const size_t produced = sizeof output - z.avail_out;
        // With input and room left, no progress would only repeat: damaged data, as any other failure.
        const bool stuck = produced == 0 && z.avail_in == offered && z.avail_in > 0;
        if ((result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) || stuck) {
            Failure = std::string("it is not whole gzip data (zlib: ") + (z.msg ? z.msg : "no progress") + ")";
            return false;
        }
        if (produced > 0) {
            Pending.assign(output, produced);
            return true;
        }
    }
}

size_t CLogLines::ReadBlock()
{
    File.read(Input.data(), static_cast<std::streamsize>(Input.size()));
    const auto count = static_cast<size_t>(File.gcount());
    if (count == 0 && File.bad() && Failure.empty())
        Failure = "reading it failed";
    return count;
}
