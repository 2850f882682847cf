// The field report's query: written by the updater, read by update-publish report.
#include "support/run_report.h"

#include <algorithm>
#include <cstdlib>

#include "support/channel_name.h"

namespace {

// Shared by writer and reader. The "?" belongs to it, so the query begins right after the match.
const char* const ReportPath = "/get/update/report?";

// Digits only, within the range; false for anything else (a sign, a blank, too many digits).
bool ReadCount(const std::string& text, int64_t highest, int64_t* value)
{
    // Eighteen digits always fit in int64_t, so strtoll cannot overflow. The length counts leading
    // zeros too, and for bytes it is a tighter limit than the 2^62 passed in.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::strtoll(text.c_str(), nullptr, 10);
    return *value <= highest;
}

// Sets the member the name stands for; false for a known member with a malformed value.
bool ReadMember(const std::string& name, const std::string& value, CRunReport* report, bool* sawResult)
{
    int64_t number = 0;
    const int64_t most32 = 2147483647;
    if (name == "channel") {
        report->Channel = value;
        // The channel is stored before it is checked, which does no harm because the caller drops
        // the whole report on false.
        return IsChannelName(value);
    }
    const bool known = name == "release" || name == "result" || name == "files" || name == "bytes" ||
                       name == "seconds" || name == "patches" || name == "bucket";
    // This comes before the value is parsed, so an unknown member may hold text that is not a
    // number without spoiling the report.
    if (!known)
        return true;
    // The 32-bit limit for everything but bytes is what makes the narrowing casts below lossless.
    if (!ReadCount(value, name == "bytes" ? (int64_t{1} << 62) : most32, &number))
        return false;
    // The last two branches take the bucket by elimination. A name added to the known list without
    // a branch of its own would end up there.
    if (name == "release")
        report->Release = static_cast<int32_t>(number);
    else if (name == "result") {
        report->Result = static_cast<int32_t>(number);
        *sawResult = true;
    } else if (name == "files")
        report->Files = static_cast<int32_t>(number);
    else if (name == "bytes")
        report->Bytes = number;
    else if (name == "seconds")
        report->Seconds = static_cast<int32_t>(number);
    else if (name == "patches")
        report->Patches = static_cast<int32_t>(number);
    else if (number > 99)
        return false;
    else
        report->Bucket = static_cast<int32_t>(number);
    return true;
}

} // namespace

bool RunSucceeded(int32_t result)
{
    return result == RESULT_UPDATED || result == RESULT_CURRENT;
}

const char* RunResultText(int32_t result)
{
    // ReadMember accepts any result up to 2147483647, so a code outside the enum can arrive from a
    // log and needs the default text.
    switch (result) {
    case RESULT_UPDATED:
        return "文件更新完毕(%\\%)";
    case RESULT_CURRENT:
        return "(nothing to do: the window closes by itself)";
    case RESULT_CONNECT_FAILED:
        return "连接更新服务器失败!";
    case RESULT_DATA_INVALID:
        return "解析更新数据失败!";
    case RESULT_INCOMPLETE:
        return "文件更新完毕(%\\%), fewer installed than listed";
    case RESULT_CLOSED:
        return "(closed by the player before the run ended)";
    default:
        return "(a result this version does not know)";
    }
}

std::string RunReportUrl(const std::string& serverBase, const CRunReport& report)
{
    std::string url = serverBase + ReportPath + "release=" + std::to_string(report.Release) +
                      "&result=" + std::to_string(report.Result) + "&files=" + std::to_string(report.Files) +
                      "&bytes=" + std::to_string(report.Bytes) + "&seconds=" + std::to_string(report.Seconds) +
                      "&patches=" + std::to_string(report.Patches);
    // An unset bucket of -1 must be left out, not sent: the reader takes digits only and would
    // refuse the whole report over the sign.
    if (report.Bucket >= 0 && report.Bucket <= 99)
        url += "&bucket=" + std::to_string(report.Bucket);
    // A malformed channel is dropped for the same reason, and because the name is appended without
    // escaping.
    if (!report.Channel.empty() && IsChannelName(report.Channel))
        url += "&channel=" + report.Channel;
    return url;
}

bool ReadRunReportTarget(const std::string& target, CRunReport* report)
{
    // Searching instead of comparing the start lets a base path stand before the report path.
    const size_t at = target.find(ReportPath);
    if (at == std::string::npos)
        return false;
    // Members are collected in a local report, so the caller's is untouched on failure and absent
    // members keep their defaults. If a member is repeated, the last value wins.
    CRunReport read;
    bool sawResult = false;
    std::string query = target.substr(at + std::char_traits<char>::length(ReportPath));
    query = query.substr(0, query.find('#'));
    size_t from = 0;
    // For "result=0&files=3" (16 characters) the members end at 8 and 16, then from becomes 17 and
    // the loop stops. An empty member, as after a trailing "&", has no "=" and is skipped.
    while (from <= query.size()) {
        const size_t end = std::min(query.find('&', from), query.size());
        const std::string member = query.substr(from, end - from);
        const size_t equals = member.find('=');
        if (equals != std::string::npos && !ReadMember(member.substr(0, equals), member.substr(equals + 1), &read,
                                                       &sawResult))
            return false;
        from = end + 1;
    }
    // The result is the one required member: without this check its default, RESULT_CLOSED, would
    // pass for a reported one.
    if (!sawResult)
        return false;
    *report = read;
    return true;
}
