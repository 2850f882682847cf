// update-publish report: how a release goes in the field, from the reports updaters leave in the access logs of a
// server, a bucket or a CDN.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "check/list_expiry.h"
#include "publisher/log_reader.h"
#include "publisher/command_line.h"
#include "support/run_report.h"
#include "support/saturating_sum.h"

namespace {

// The default line, which reports no channel, under the name release engineers call it by. A channel that is
// itself named so is counted with it: two groups shown under one name would only mislead.
const char* const DefaultChannelShown = "stable";

struct CReportOptions {
    std::vector<std::string> Logs;
    int64_t Since = std::numeric_limits<int64_t>::min();
    std::string SinceText; // as UTC, empty without --since
    bool Json = false;
};

// What the runs of one channel's release reported.
struct CReportGroup {
    int64_t Runs = 0;
    int64_t Successes = 0;
    std::map<int32_t, int64_t> Failures; // count by result
    std::vector<int32_t> Seconds;        // one per run, for the median and percentile
    int64_t Bytes = 0;
    int64_t Files = 0;
    int64_t Patches = 0;
};

// The groups by channel shown, then release: the order they are written in.
using CGroupKey = std::pair<std::string, int32_t>;

struct CReportTally {
    std::map<CGroupKey, CReportGroup> Groups;
    int64_t Reports = 0;
    int64_t Malformed = 0;   // lines that ask for the report's path but cannot be read as a report
    int64_t BeforeSince = 0; // report lines left out by --since
};

// The report's path, "/get/update/report", taken from the updater's own address so that the two cannot part. Only
// the path is looked for in a line: a W3C log keeps it and the query in fields apart.
const std::string& ReportStem()
{
    static const std::string stem = [] {
        const std::string url = RunReportUrl("", CRunReport());
        return url.substr(0, url.find('?'));
    }();
    return stem;
}

// Whether a request target asks for the report: its path ends in the report's path, below any base path (a site
// served from /files, a bucket's prefix, a path-style request's bucket), and a query follows.
bool IsReportTarget(const std::string& target)
{
    const size_t query = target.find('?');
    return query != std::string::npos && query >= ReportStem().size() &&
           target.compare(query - ReportStem().size(), ReportStem().size(), ReportStem()) == 0;
}

// "2026-12-17" (midnight UTC) or "2026-12-17T05:00:00Z" as seconds since 1970.
bool ReadSince(const std::string& text, int64_t* seconds)
{
    return ReadUtcText(text.size() == 10 ? text + "T00:00:00Z" : text, seconds);
}

// The options into options; the usage error's message, or the empty text.
std::string ReadOptions(const std::vector<std::string>& args, CReportOptions* options)
{
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json") {
            options->Json = true;
        } else if (args[i] == "--since") {
            if (i + 1 >= args.size() || !ReadSince(args[i + 1], &options->Since))
                return "--since needs a date such as 2026-12-17 (midnight UTC) or a time such as 2026-12-17T05:00:00Z";
            options->SinceText = UtcText(options->Since);
            ++i;
        } else if (args[i].rfind("--", 0) == 0) {
            return "unknown option " + args[i];
        } else {
            options->Logs.push_back(args[i]);
        }
    }
    return options->Logs.empty() ? "report needs at least one access log" : std::string();
}

void AddRun(const CRunReport& report, CReportGroup* group)
{
    ++group->Runs;
    if (RunSucceeded(report.Result))
        ++group->Successes;
    else
        ++group->Failures[report.Result];
    group->Seconds.push_back(report.Seconds);
    group->Bytes = SaturatingSum(group->Bytes, report.Bytes);
    group->Files = SaturatingSum(group->Files, report.Files);
    group->Patches = SaturatingSum(group->Patches, report.Patches);
}

void TallyLine(const std::string& line, const CLogReader& log, const CReportOptions& options, CReportTally* tally)
{
    if (line.find(ReportStem()) == std::string::npos)
        return; // most lines: the cheap test first
    CAccessEntry entry;
    if (!log.Read(line, &entry)) {
        ++tally->Malformed;
        return;
    }
    // A referrer or another method may name the path too; only the updater's GET is a report.
    if (entry.Method != "GET" || !IsReportTarget(entry.Target))
        return;
    if (entry.Time < options.Since) {
        ++tally->BeforeSince;
        return;
    }
    CRunReport report;
    if (!ReadRunReportTarget(entry.Target, &report)) {
        ++tally->Malformed;
        return;
    }
    ++tally->Reports;
    AddRun(report, &tally->Groups[{report.Channel.empty() ? DefaultChannelShown : report.Channel, report.Release}]);
}

// Every line of one log into the tally; false with the reason when the log cannot be read to its end.
bool TallyLog(const std::string& path, const CReportOptions& options, CReportTally* tally, std::string* error)
{
    CLogReader log;
    if (!log.Open(path, error)) {
        *error = "cannot read " + path + ": " + *error;
        return false;
    }
    std::string line;
    while (log.Next(&line))
        TallyLine(line, log, options, tally);
    if (!log.Error().empty()) {
        *error = "cannot read " + path + ": " + log.Error();
        return false;
    }
    return true;
}

// The nearest-rank percentile of sorted values: the smallest value with at least percent of them at or below it.
int32_t Percentile(const std::vector<int32_t>& sorted, int percent)
{
    const size_t rank = std::max<size_t>(1, (sorted.size() * static_cast<size_t>(percent) + 99) / 100);
    return sorted[rank - 1];
}

double Share(int64_t part, int64_t whole)
{
    return whole > 0 ? std::round(1000.0 * static_cast<double>(part) / static_cast<double>(whole)) / 10.0 : 0.0;
}

std::string Fixed(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A byte count as a person reads it, exact beside: "24.4 KiB (25000 bytes)".
std::string ByteSize(int64_t bytes)
{
    static const char* const Units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < sizeof Units / sizeof Units[0]) {
        value /= 1024;
        ++unit;
    }
    const std::string exact = std::to_string(bytes) + " bytes";
    return unit == 0 ? exact : Fixed("%.1f ", value) + Units[unit] + " (" + exact + ")";
}

// "3 (50.0%)", or the count alone when there is no whole to share.
std::string CountAndShare(int64_t part, int64_t whole)
{
    return std::to_string(part) + (whole > 0 ? " (" + Fixed("%.1f", Share(part, whole)) + "%)" : std::string());
}

void Row(std::ostream& out, const std::string& label, const std::string& value)
{
    out << "  " << label << std::string(label.size() < 18 ? 18 - label.size() : 1, ' ') << value << "\n";
}

void WriteGroupText(const CGroupKey& key, const CReportGroup& group, std::ostream& out)
{
    out << "channel " << key.first << ", release " << key.second << "\n";
    Row(out, "runs", std::to_string(group.Runs));
    Row(out, "successes", CountAndShare(group.Successes, group.Runs));
    Row(out, "failures", std::to_string(group.Runs - group.Successes));
    for (const auto& failure : group.Failures) {
        const std::string count = std::to_string(failure.second);
        Row(out, "  result " + std::to_string(failure.first), count + "  " + RunResultText(failure.first));
    }
    const std::string median = std::to_string(Percentile(group.Seconds, 50));
    Row(out, "seconds", "median " + median + ", 90th percentile " + std::to_string(Percentile(group.Seconds, 90)));
    Row(out, "downloaded", ByteSize(group.Bytes));
    Row(out, "files installed", std::to_string(group.Files));
    Row(out, "files by patch", CountAndShare(group.Patches, group.Files));
}

void WriteText(const CReportTally& tally, std::ostream& out)
{
    if (tally.Groups.empty()) {
        out << "no reports found\n";
        return;
    }
    bool first = true;
    for (const auto& group : tally.Groups) {
        out << (first ? "" : "\n");
        WriteGroupText(group.first, group.second, out);
        first = false;
    }
}

void WriteGroupJson(const CGroupKey& key, const CReportGroup& group, rapidjson::Writer<rapidjson::StringBuffer>& json)
{
    json.StartObject();
    json.Key("channel");
    json.String(key.first.c_str());
    json.Key("release");
    json.Int(key.second);
    json.Key("runs");
    json.Int64(group.Runs);
    json.Key("successes");
    json.Int64(group.Successes);
    json.Key("failures");
    json.StartObject();
    for (const auto& failure : group.Failures) {
        json.Key(std::to_string(failure.first).c_str());
        json.StartObject();
        json.Key("text");
        json.String(RunResultText(failure.first));
        json.Key("count");
        json.Int64(failure.second);
        json.EndObject();
    }
    json.EndObject();
    json.Key("seconds_median");
    json.Int(Percentile(group.Seconds, 50));
    json.Key("seconds_p90");
    json.Int(Percentile(group.Seconds, 90));
    json.Key("bytes");
    json.Int64(group.Bytes);
    json.Key("files");
    json.Int64(group.Files);
    json.Key("patches");
    json.Int64(group.Patches);
    json.Key("files_by_patch_percent");
    json.Double(Share(group.Patches, group.Files));
    json.EndObject();
}

void WriteJson(const CReportTally& tally, const CReportOptions& options, std::ostream& out)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> json(buffer);
    json.StartObject();
    json.Key("groups");
    json.StartArray();
    for (const auto& group : tally.Groups)
        WriteGroupJson(group.first, group.second, json);
    json.EndArray();
    json.Key("reports");
    json.Int64(tally.Reports);
    json.Key("malformed");
    json.Int64(tally.Malformed);
    json.Key("before_since");
    json.Int64(tally.BeforeSince);
    json.Key("since");
    if (options.SinceText.empty())
        json.Null();
    else
        json.String(options.SinceText.c_str());
    json.EndObject();
    out << buffer.GetString() << "\n";
}

// One line on what was read and left out, beside the results: a person sees it, a pipe of the results does not.
void WriteSummary(const CReportTally& tally, const CReportOptions& options, std::ostream& err)
{
    err << "read " << tally.Reports << (tally.Reports == 1 ? " report" : " reports") << " from "
        << options.Logs.size() << (options.Logs.size() == 1 ? " log" : " logs");
    if (tally.BeforeSince > 0)
        err << "; " << tally.BeforeSince << " before " << options.SinceText << " left out";
    if (tally.Malformed > 0)
        err << "; skipped " << tally.Malformed << " malformed report " << (tally.Malformed == 1 ? "line" : "lines");
    err << (tally.Reports == 0 && options.Json ? "; no reports found\n" : "\n");
}

} // namespace

int ReportCommand(const std::vector<std::string>& args, const CConsole& console)
{
    CReportOptions options;
    const std::string misuse = ReadOptions(args, &options);
    if (!misuse.empty())
        return UsageError(console, "report", misuse);
    CReportTally tally;
    std::string error;
    for (const std::string& log : options.Logs)
        if (!TallyLog(log, options, &tally, &error))
            return Failure(console, error);
    for (auto& group : tally.Groups)
        std::sort(group.second.Seconds.begin(), group.second.Seconds.end());
    if (options.Json)
        WriteJson(tally, options, console.Out);
    else
        WriteText(tally, console.Out);
    WriteSummary(tally, options, console.Err);
    return 0;
}
