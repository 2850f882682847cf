// update-publish report on the logs a bucket and a CDN keep: Amazon S3's server access log and CloudFront's
// standard log (W3C extended), each file told apart from nginx's combined log by its own first lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "publisher/gzip_text.h"
#include "support/json_document.h"
#include "support/publisher_run.h"
#include "support/run_report.h"
#include "support/temp_dir.h"

namespace {

// One logged request: a UTC time ("2026-12-17T05:04:33Z"), the request as the client sent it, the referrer.
struct CRequest {
    std::string Utc, Method, Target, Referrer;
};

// "2026-12-17T05:04:33Z" as nginx's and S3's "[%d/%b/%Y:%H:%M:%S %z]" write it, within the brackets.
std::string BracketTime(const std::string& utc)
{
    static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return utc.substr(8, 2) + "/" + Months[std::stoi(utc.substr(5, 2)) - 1] + "/" + utc.substr(0, 4) + ":" +
           utc.substr(11, 8) + " +0000";
}

std::string CombinedLine(const CRequest& r)
{
    return "203.0.113.7 - - [" + BracketTime(r.Utc) + "] \"" + r.Method + " " + r.Target + " HTTP/1.1\" 404 153 \"" +
           r.Referrer + "\" \"-\"\n";
}

// An anonymous GET of a key the bucket lacks, refused, with the fields later logs added at the end.
std::string S3Line(const CRequest& r)
{
    const std::string key = r.Target.substr(1, r.Target.find('?') - 1);
    return "5d1c0e7a93b4f8e2c6a0d9b1e3f5a7c9e1b3d5f7a9c1e3b5d7f9a1c3e5b7d9f1 studio-updates [" + BracketTime(r.Utc) +
           "] 198.51.100.20 - 7F2C91D04EXAMPLE REST." + r.Method + ".OBJECT " + key + " \"" + r.Method + " " +
           r.Target + " HTTP/1.1\" 403 AccessDenied 243 - 9 - \"" + r.Referrer +
           "\" \"Mozilla/4.0(compatible; MSIE 6.0)\" - Zm9yIGEgdGVzdCBob3N0IGlkIG9ubHkgaW4gYSBmaXh0dXJl= - "
           "ECDHE-RSA-AES128-GCM-SHA256 - studio-updates.s3.eu-west-1.amazonaws.com TLSv1.2 - - eu-west-1\n";
}

// The path and the query as CloudFront logs them: apart, without the "?" (the log keeps no question mark), the
// query "-" when there is none, and the client's own "%" written "%25".
std::pair<std::string, std::string> StemAndQuery(const std::string& target)
{
    const size_t mark = target.find('?');
    std::string query = mark == std::string::npos ? "-" : target.substr(mark + 1), logged;
    for (char c : query)
        if (c != '?')
            logged += c == '%' ? std::string("%25") : std::string(1, c);
    return {target.substr(0, mark), logged};
}

const char* const CloudFrontHeader =
    "#Version: 1.0\n"
    "#Fields: date time x-edge-location sc-bytes c-ip cs-method cs(Host) cs-uri-stem sc-status cs(Referer) "
    "cs(User-Agent) cs-uri-query cs(Cookie) x-edge-result-type x-edge-request-id x-host-header cs-protocol "
    "cs-bytes time-taken x-forwarded-for ssl-protocol ssl-cipher x-edge-response-result-type cs-protocol-version "
    "fle-status fle-encrypted-fields c-port time-to-first-byte x-edge-detailed-result-type sc-content-type "
    "sc-content-len sc-range-start sc-range-end\n";

std::string CloudFrontLine(const CRequest& r)
{
    const auto logged = StemAndQuery(r.Target);
    const std::vector<std::string> fields = {
        r.Utc.substr(0, 10), r.Utc.substr(11, 8), "FRA56-P1", "512", "198.51.100.20", r.Method,
        "d111111abcdef8.cloudfront.net", logged.first, "404", r.Referrer, "Mozilla/4.0(compatible;%20MSIE%206.0)",
        logged.second, "-", "Error", "qW3rTy7uIoP1aSdFgHjKlZxCvBnM2EXAMPLEidq0w9e8r7t6y5==", "updates.example.com",
        "https", "188", "0.012", "-", "TLSv1.3", "TLS_AES_128_GCM_SHA256", "Error", "HTTP/1.1", "-", "-", "50213",
        "0.012", "Error", "application/xml", "243", "-", "-"};
    std::string line;
    for (const std::string& field : fields)
        line += (line.empty() ? "" : "\t") + field;
    return line + "\n";
}

// A log of fields chosen and ordered by the distribution's owner, as newer CloudFront logging allows.
const char* const ChosenFieldsHeader =
    "#Version: 1.0\n#Fields: time date cs-uri-query sc-status cs-method cs-uri-stem\n";

std::string ChosenFieldsLine(const CRequest& r)
{
    const auto logged = StemAndQuery(r.Target);
    return r.Utc.substr(11, 8) + "\t" + r.Utc.substr(0, 10) + "\t" + logged.second + "\t404\t" + r.Method + "\t" +
           logged.first + "\n";
}

// The same fields space apart, as the W3C logs of servers that keep no space in a value write them.
std::string SpacedFieldsLine(const CRequest& r)
{
    std::string line = ChosenFieldsLine(r);
    std::replace(line.begin(), line.end(), '\t', ' ');
    return line;
}

using CLineWriter = std::string (*)(const CRequest&);

// The runs every log below holds; the first one was logged before 2026-12-17 UTC.
struct CRunAt {
    const char* Utc;
    const char* Channel;
    int32_t Release, Result, Seconds;
};
const CRunAt Runs[] = {
    {"2026-12-16T23:59:59Z", "", 9, RESULT_DATA_INVALID, 1},
    {"2026-12-17T05:04:33Z", "", 9, RESULT_UPDATED, 4},
    {"2026-12-17T05:05:10Z", "", 9, RESULT_CONNECT_FAILED, 16},
    {"2026-12-17T06:00:00Z", "beta", 10, RESULT_UPDATED, 7},
};

CRequest RunRequest(const CRunAt& run, const std::string& base)
{
    CRunReport report;
    report.Release = run.Release;
    report.Result = run.Result;
    report.Files = 2;
    report.Bytes = 5120;
    report.Seconds = run.Seconds;
    report.Patches = 1;
    report.Channel = run.Channel;
    return {run.Utc, "GET", RunReportUrl(base, report), "-"};
}

// Requests beside the runs: five that are no report, three that ask for it and cannot be read as one.
std::vector<CRequest> Noise(const std::string& base)
{
    const std::string report = base + "/get/update/report?release=9&result=0&files=0&bytes=0&seconds=1&patches=0";
    const std::string at = "2026-12-17T06:30:00Z";
    return {
        {at, "GET", base + "/objects/ab/abcdef", "-"},
        {at, "HEAD", report, "-"},
        {at, "GET", base + "/index.html", "http://updates.example.com/get/update/report?release=9&result=0"},
        {at, "GET", base + "/get/update/report/more?release=9&result=0&files=0&bytes=0&seconds=1&patches=0", "-"},
        {at, "GET", base + "/index.html?next=/get/update/report?release=9&result=0&files=0&bytes=0&seconds=1", "-"},
        {at, "GET", base + "/get/update/report?release=9&result=x", "-"},
        // The client's own "%26": read back as sent it is no report, whatever the log's encoding made of it.
        {at, "GET", base + "/get/update/report?release=9&result=0%26files=2&bytes=0&seconds=1&patches=0", "-"},
        {"2026-02-30T06:30:00Z", "GET", report, "-"},
    };
}

// A log's text: its header, then the runs from..to-1, then the noise when asked for.
std::string LogText(const char* header, CLineWriter line, const std::string& base, size_t from, size_t to,
                    bool noise)
{
    std::string text = header;
    for (size_t i = from; i < to; ++i)
        text += line(RunRequest(Runs[i], base));
    if (noise)
        for (const CRequest& request : Noise(base))
            text += line(request);
    return text;
}

const size_t RunCount = sizeof Runs / sizeof Runs[0];

class ReportFormatsTest : public testing::Test {
protected:
    // The report of the folder's files as JSON, read into json.
    void ReportJson(const std::vector<std::string>& files, const std::vector<std::string>& options,
                    CJsonDocument* json) const
    {
        std::vector<std::string> args = {"report"};
        for (const std::string& file : files)
            args.push_back(Dir.File(file));
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("--json");
        const CRun run = RunTool(args);
        EXPECT_EQ(0, run.Code) << run.Err;
        EXPECT_TRUE(json->Parse(run.Out)) << run.Out;
    }

    CTempDir Dir;
};

// Each format as its service writes it, plain or gzip as it is delivered or kept: the same runs read from each,
// the report's path found below a bucket and a prefix, --since by the log's UTC times.
TEST_F(ReportFormatsTest, EachFormatGivesTheSameReport)
{
    const std::string s3Path = "/studio-updates/game/files", s3Virtual = "/game/files", cdn = "/files";
    const std::pair<const char*, std::string> logs[] = {
        // Blank lines and one of something else before the records: the lines after them tell the format.
        {"2026-12-17-06-15-42-6B0E5A1C9D2F4A37", "\n\nnot a record\n" + LogText("", S3Line, s3Path, 0, RunCount, true)},
        {"s3-virtual-hosted.log", LogText("", S3Line, s3Virtual, 0, RunCount, true)},
        {"E2EXAMPLE.2026-12-17-05.a1b2c3d4.gz",
         GzipText(LogText(CloudFrontHeader, CloudFrontLine, cdn, 0, RunCount, true))},
        // Two logs joined into one, the second of other fields: each record read by the #Fields line above it.
        {"cloudfront-joined.log", LogText(CloudFrontHeader, CloudFrontLine, cdn, 0, 2, false) +
                                      LogText(ChosenFieldsHeader, ChosenFieldsLine, cdn, 2, RunCount, true)},
        {"w3c-spaces.log", LogText(ChosenFieldsHeader, SpacedFieldsLine, cdn, 0, RunCount, true)},
    };
    for (const auto& log : logs) {
        WriteFile(Dir.File(log.first), log.second);
        CJsonDocument json;
        ReportJson({log.first}, {"--since", "2026-12-17"}, &json);
        const std::pair<const char*, int64_t> counts[] = {
            {"/reports", 3},         {"/before_since", 1},         {"/malformed", 3},
            {"/groups/0/release", 10}, {"/groups/0/runs", 1},      {"/groups/1/release", 9},
            {"/groups/1/runs", 2},   {"/groups/1/failures/2/count", 1}, {"/groups/1/seconds_p90", 16},
        };
        for (const auto& count : counts)
            EXPECT_EQ(count.second, json.GetCount(count.first)) << log.first << " " << count.first;
        EXPECT_EQ("beta", json.GetString("/groups/0/channel")) << log.first;
    }
}

// A report run over the logs of a server, a bucket and a CDN at once sums them, each file read in its own format.
TEST_F(ReportFormatsTest, EachFileIsReadInItsOwnFormat)
{
    WriteFile(Dir.File("access.log"), LogText("", CombinedLine, "", 0, RunCount, true));
    WriteFile(Dir.File("bucket.log"), LogText("", S3Line, "/studio-updates/game", 0, RunCount, true));
    WriteFile(Dir.File("cdn.log.gz"), GzipText(LogText(CloudFrontHeader, CloudFrontLine, "/files", 0, RunCount, true)));
    CJsonDocument json;
    ReportJson({"access.log", "bucket.log", "cdn.log.gz"}, {}, &json);
    const std::pair<const char*, int64_t> counts[] = {
        {"/reports", 12},       {"/malformed", 9},           {"/groups/0/runs", 3},
        {"/groups/1/runs", 9},  {"/groups/1/failures/3/count", 3}, {"/groups/1/bytes", 9 * 5120},
    };
    for (const auto& count : counts)
        EXPECT_EQ(count.second, json.GetCount(count.first)) << count.first;
    const CRun text = RunTool({"report", Dir.File("bucket.log"), Dir.File("cdn.log.gz")});
    EXPECT_NE(std::string::npos, text.Out.find("channel stable, release 9\n")) << text.Out;
    EXPECT_NE(std::string::npos, text.Err.find("read 8 reports from 2 logs")) << text.Err;
}

// A file in none of the formats fails the run, named, before anything is written: a report from fewer logs
// than asked for would look complete.
TEST_F(ReportFormatsTest, AFileInNoFormatIsRefusedByName)
{
    const CRequest run = RunRequest(Runs[1], "");
    struct Case {
        const char* File;
        std::string Content;
        const char* Reason;
    };
    const Case cases[] = {
        {"error.log",
         "2026/12/17 05:04:33 [error] 12#12: *1 open() \"/srv/site/get/update/report\" failed (2: No such file or "
         "directory), client: 203.0.113.7, request: \"GET " + run.Target + " HTTP/1.1\"\n",
         "it is in none of the formats report reads"},
        {"commented.log", "# exported from the dashboard\n" + CombinedLine(run),
         "none of its leading # lines is a W3C #Fields: line"},
        {"no-query.log",
         "#Version: 1.0\n#Fields: date time cs-method cs-uri-stem\n2026-12-17\t05:04:33\tGET\t" +
             StemAndQuery(run.Target).first + "\n",
         "its W3C #Fields: line names no cs-uri-query"},
    };
    WriteFile(Dir.File("access.log"), CombinedLine(run));
    for (const Case& c : cases) {
        WriteFile(Dir.File(c.File), c.Content);
        const CRun refused = RunTool({"report", Dir.File("access.log"), Dir.File(c.File)});
        EXPECT_EQ(2, refused.Code) << c.File;
        EXPECT_EQ("", refused.Out) << c.File;
        EXPECT_NE(std::string::npos, refused.Err.find("cannot read " + Dir.File(c.File) + ": " + c.Reason))
            << refused.Err;
    }
}

} // namespace
