// update-publish report on access logs as nginx writes and rotates them: the runs each channel's release had.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "check/list_expiry.h"
#include "publisher/access_log.h"
#include "publisher/gzip_text.h"
#include "support/json_document.h"
#include "support/publisher_run.h"
#include "support/run_report.h"
#include "support/temp_dir.h"

namespace {

// One combined line, as nginx's default format writes it.
std::string LogLine(const std::string& time, const std::string& request, const std::string& referrer = "-")
{
    // Each line gets status 404, and the runs logged this way still count, so a report is known by
    // its request and not by whether the server had a page for it.
    return "203.0.113.7 - - [" + time + "] \"" + request + "\" 404 153 \"" + referrer + "\" \"-\"\n";
}

// A run's report as the updater requests it from a server whose base address has the path /files.
struct CLoggedRun {
    // The log this run is written to, Plain or Rotated.
    const char* File;
    // Local time with its offset, as it stands between the brackets; --since compares the UTC
    // instant it means.
    const char* Time;
    // Empty for the default channel, which the report prints as "stable".
    const char* Channel;
    int32_t Release;
    int32_t Result;
    int32_t Files;
    int64_t Bytes;
    int32_t Seconds;
    // How many of Files were installed from a patch; the patch percentage is this share of Files.
    int32_t Patches;
};

std::string ReportLine(const CLoggedRun& run)
{
    CRunReport report;
    report.Release = run.Release;
    report.Result = run.Result;
    report.Files = run.Files;
    report.Bytes = run.Bytes;
    report.Seconds = run.Seconds;
    report.Patches = run.Patches;
    report.Channel = run.Channel;
    // The address comes from RunReportUrl instead of being spelled out here, so these tests follow
    // any change in how a report is encoded.
    return LogLine(run.Time, "GET " + RunReportUrl("/files", report) + " HTTP/1.1");
}

const char* const Plain = "access.log";
const char* const Rotated = "access.log.2.gz";

// Three groups across a plain and a rotated log; the first three runs were logged before 2026-12-17 UTC.
const CLoggedRun Runs[] = {
    {Rotated, "16/Dec/2026:23:59:59 +0000", "", 9, RESULT_DATA_INVALID, 0, 0, 1, 0},
    {Rotated, "17/Dec/2026:07:30:00 +0800", "", 9, RESULT_CONNECT_FAILED, 0, 0, 1, 0}, // 16 Dec 23:30 UTC
    {Rotated, "16/Dec/2026:18:59:59 -0500", "beta", 10, RESULT_UPDATED, 9, 9, 9, 9},
    {Rotated, "16/Dec/2026:19:00:00 -0500", "", 9, RESULT_UPDATED, 3, 12000, 4, 1}, // exactly midnight UTC
    {Rotated, "17/Dec/2026:05:04:33 +0000", "", 9, RESULT_UPDATED, 2, 8000, 10, 2},
    {Rotated, "17/Dec/2026:05:05:00 +0000", "", 10, RESULT_UPDATED, 4, 3 << 20, 7, 1},
    {Plain, "17/Dec/2026:06:00:00 +0000", "", 9, RESULT_CONNECT_FAILED, 0, 0, 30, 0},
    {Plain, "17/Dec/2026:06:00:01 +0000", "", 9, RESULT_CURRENT, 0, 0, 2, 0},
    {Plain, "17/Dec/2026:06:00:02 +0000", "", 9, RESULT_INCOMPLETE, 1, 5000, 60, 0},
    {Plain, "17/Dec/2026:06:00:03 +0000", "", 10, RESULT_DATA_INVALID, 0, 0, 1, 0},
    {Plain, "17/Dec/2026:06:00:04 +0000", "", 10, RESULT_UPDATED, 4, 1 << 20, 9, 1},
    {Plain, "17/Dec/2026:06:00:05 +0000", "", 10, RESULT_CLOSED, 0, 0, 100, 0},
    {Plain, "17/Dec/2026:06:00:06 +0000", "beta", 10, RESULT_UPDATED, 1, 100, 5, 1},
    {Plain, "17/Dec/2026:06:00:07 +0000", "beta", 10, RESULT_CONNECT_FAILED, 0, 0, 3, 0},
};

// Lines that are no report, two of them malformed reports, among the runs of the plain log.
const char* const Noise[] = {
    "203.0.113.7 - - [17/Dec/2026:06:01:00 +0000] \"GET /files/kq.dll HTTP/1.1\" 200 5 \"-\" \"-\"\n",
    "203.0.113.7 - - [17/Dec/2026:06:01:00 +0000] \"HEAD /get/update/report?release=9&result=0 HTTP/1.1\" 404 0 "
    "\"-\" \"-\"\n",
    "203.0.113.7 - - [17/Dec/2026:06:01:00 +0000] \"GET /index.html HTTP/1.1\" 404 153 "
    "\"http://h/get/update/report?release=9&result=0\" \"-\"\n",
    "a line of something else entirely\n",
    "\n",
    "203.0.113.7 - - [17/Dec/2026:06:01:00 +0000] \"GET /get/update/report?release=9&result=x HTTP/1.1\" 404 153 "
    "\"-\" \"-\"\n",
    "203.0.113.7 - - [17/Dec/2026:06:0 \"GET /get/update/report?release=9&result=0 HTTP/1.1\"\n",
};

// Spreads the fourteen runs over two logs, six in the gzipped one and eight in the plain one, and
// adds the noise to the plain log only. Every test gets fresh copies in its own temporary folder
// and may add logs beside them.
class ReportCommandTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::map<std::string, std::string> logs;
        // The map is keyed by text, so runs for the same log are appended in table order to one
        // string.
        for (const CLoggedRun& run : Runs)
            logs[run.File] += ReportLine(run);
        for (const char* line : Noise)
            logs[Plain] += line;
        WriteFile(Dir.File(Plain), logs[Plain]);
        WriteFile(Dir.File(Rotated), GzipText(logs[Rotated]));
    }

    CRun Report(std::vector<std::string> options) const
    {
        // The newer log is named before the older one, so the results can't rest on the logs being
        // given in time order.
        std::vector<std::string> args = {"report", Dir.File(Plain), Dir.File(Rotated)};
        args.insert(args.end(), options.begin(), options.end());
        return RunTool(args);
    }

    CTempDir Dir;
};

// The value of the row labelled so in one group's block, or "(none)".
std::string RowValue(const std::string& block, const std::string& label)
{
    std::istringstream lines(block);
    for (std::string line; std::getline(lines, line);) {
        // Removes the indent. On a blank line find_first_not_of gives npos, and the erase then
        // empties the line.
        line.erase(0, line.find_first_not_of(' '));
        // Two spaces must follow the label, so "result 2" can't match a row for "result 20". A
        // line shorter than that simply compares unequal.
        if (line.compare(0, label.size() + 2, label + "  ") == 0)
            return line.substr(line.find_first_not_of(' ', label.size()));
    }
    // A value no row is expected to print, which lets the case table state that a row must be
    // absent.
    return "(none)";
}

// The text from a group's heading to the next heading or the end.
std::string GroupBlock(const std::string& out, const std::string& heading)
{
    // The line end belongs to the search: without it a heading for release 1 would also match
    // release 10.
    const size_t at = out.find(heading + "\n");
    // For the last group the inner find gives npos; the count is then still huge after taking off
    // the start, and substr stops at the end of the text.
    return at == std::string::npos ? std::string() : out.substr(at, out.find("\nchannel ", at) - at);
}

TEST_F(ReportCommandTest, TextShowsEachChannelsReleaseInOrder)
{
    const CRun run = Report({"--since", "2026-12-17"});
    ASSERT_EQ(0, run.Code) << run.Err;
    const size_t beta = run.Out.find("channel beta, release 10\n");
    const size_t stable9 = run.Out.find("channel stable, release 9\n");
    const size_t stable10 = run.Out.find("channel stable, release 10\n");
    // Only this heading needs the hard stop. If one of the others were missing, its position would
    // be npos and the comparisons below would fail. They also show that releases sort as numbers,
    // since as text 10 would come before 9.
    ASSERT_NE(std::string::npos, stable10) << run.Out;
    EXPECT_LT(beta, stable9);
    EXPECT_LT(stable9, stable10);

    struct Case {
        const char* Group;
        const char* Label;
        std::string Value;
    };
    // Stable release 9 has five runs since the date, two updated and one already current, so 3 of
    // 5 succeed. Their seconds sort to 2, 4, 10, 30, 60: the third is the median and the fifth the
    // 90th percentile. The bytes are 12000 + 8000 + 5000 = 25000, or 24.4 KiB, and 3 of 6 files
    // came by patch.
    const Case cases[] = {
        {"channel stable, release 9", "runs", "5"},
        {"channel stable, release 9", "successes", "3 (60.0%)"},
        {"channel stable, release 9", "failures", "2"},
        {"channel stable, release 9", "result 2", std::string("1  ") + RunResultText(RESULT_CONNECT_FAILED)},
        {"channel stable, release 9", "result 4", std::string("1  ") + RunResultText(RESULT_INCOMPLETE)},
        {"channel stable, release 9", "result 3", "(none)"}, // before --since
        {"channel stable, release 9", "seconds", "median 10, 90th percentile 60"},
        {"channel stable, release 9", "downloaded", "24.4 KiB (25000 bytes)"},
        {"channel stable, release 9", "files installed", "6"},
        {"channel stable, release 9", "files by patch", "3 (50.0%)"},
        {"channel stable, release 10", "runs", "4"},
        {"channel stable, release 10", "failures", "2"},
        {"channel stable, release 10", "result 3", std::string("1  ") + RunResultText(RESULT_DATA_INVALID)},
        {"channel stable, release 10", "seconds", "median 7, 90th percentile 100"},
        {"channel stable, release 10", "downloaded", "4.0 MiB (4194304 bytes)"},
        {"channel stable, release 10", "files by patch", "2 (25.0%)"},
        {"channel beta, release 10", "runs", "2"},
        {"channel beta, release 10", "seconds", "median 3, 90th percentile 5"},
        {"channel beta, release 10", "downloaded", "100 bytes"},
    };
    // With an even number of runs the median is the lower of the middle two: release 10 has 1, 7,
    // 9, 100 and shows 7, and beta has 3, 5 and shows 3. Nothing is averaged, so each figure is a
    // time some run really took.
    for (const Case& c : cases)
        EXPECT_EQ(c.Value, RowValue(GroupBlock(run.Out, c.Group), c.Label)) << c.Group << " / " << c.Label;
    // Eleven of the fourteen remain. The run at exactly midnight UTC is among them, so --since
    // includes its own instant.
    EXPECT_NE(std::string::npos, run.Err.find("read 11 reports from 2 logs")) << run.Err;
    EXPECT_NE(std::string::npos, run.Err.find("3 before 2026-12-17T00:00:00Z left out")) << run.Err;
    // The two are the line with result=x and the one whose time is cut off. The HEAD request, the
    // report address in a referrer and the unrelated lines are passed over without being counted.
    EXPECT_NE(std::string::npos, run.Err.find("skipped 2 malformed report lines")) << run.Err;
}

TEST_F(ReportCommandTest, JsonHoldsTheSameNumbers)
{
    // A full UTC time here, where the text test gives a bare date; both name the same instant, so
    // the numbers must agree.
    const CRun run = Report({"--json", "--since", "2026-12-17T00:00:00Z"});
    ASSERT_EQ(0, run.Code) << run.Err;
    CJsonDocument json;
    ASSERT_TRUE(json.Parse(run.Out)) << run.Out;
    ASSERT_EQ(3, json.GetArraySize("/groups"));
    EXPECT_EQ("beta", json.GetString("/groups/0/channel"));
    EXPECT_EQ("stable", json.GetString("/groups/1/channel"));
    EXPECT_EQ(10, json.GetInt("/groups/2/release"));
    // The numbers under failures are result codes, not positions: 4 is present in group 1 while 3
    // is not. GetCount gives -1 where nothing stands at the path, which is how the absent code is
    // checked. Group 2's bytes are 3 MiB + 1 MiB = 4 << 20.
    const std::pair<const char*, int64_t> counts[] = {
        {"/groups/1/release", 9},
        {"/groups/1/runs", 5},
        {"/groups/1/successes", 3},
        {"/groups/1/failures/2/count", 1},
        {"/groups/1/failures/4/count", 1},
        {"/groups/1/failures/3/count", -1},
        {"/groups/1/seconds_median", 10},
        {"/groups/1/seconds_p90", 60},
        {"/groups/1/bytes", 25000},
        {"/groups/1/files", 6},
        {"/groups/1/patches", 3},
        {"/groups/2/bytes", 4 << 20},
        {"/groups/2/failures/5/count", 1},
        {"/groups/0/failures/2/count", 1},
        {"/reports", 11},
        {"/malformed", 2},
        {"/before_since", 3},
    };
    for (const auto& c : counts)
        EXPECT_EQ(c.second, json.GetCount(c.first)) << c.first;
    // Its backslash escaped and its Chinese whole: the window's text as the window shows it.
    EXPECT_EQ(RunResultText(RESULT_INCOMPLETE), json.GetString("/groups/1/failures/4/text"));
    // Read as text to pin the six decimals as well as the value: 2 of 8 files for release 10, and
    // 3 of 6 for release 9 below.
    EXPECT_EQ("25.000000", json.GetText("/groups/2/files_by_patch_percent"));
    EXPECT_EQ("50.000000", json.GetText("/groups/1/files_by_patch_percent"));
    EXPECT_EQ("2026-12-17T00:00:00Z", json.GetString("/since"));
}

TEST_F(ReportCommandTest, WithoutSinceEveryReportCounts)
{
    const CRun run = Report({"--json"});
    ASSERT_EQ(0, run.Code) << run.Err;
    CJsonDocument json;
    ASSERT_TRUE(json.Parse(run.Out)) << run.Out;
    EXPECT_EQ(14, json.GetCount("/reports"));
    // The five runs counted since the date plus the two stable ones from 16 December; the third
    // early run belongs to beta.
    EXPECT_EQ(7, json.GetCount("/groups/1/runs"));
    EXPECT_EQ(1, json.GetCount("/groups/1/failures/3/count"));
    EXPECT_EQ("", json.GetString("/since"));
}

TEST_F(ReportCommandTest, MisuseAndUnreadableLogsFailWithoutResults)
{
    // Thirty bytes keep the opening that marks the file as gzip but end long before the stream
    // does.
    WriteFile(Dir.File("cut.log.gz"), GzipText(ReportLine(Runs[4]) + ReportLine(Runs[5])).substr(0, 30));
    // Plain text under a .gz name. The name alone makes the tool expect gzip, so the file is
    // refused and not read as a plain log.
    WriteFile(Dir.File("not-gzip.gz"), ReportLine(Runs[4]));
    WriteFile(Dir.File("empty.gz"), "");
    struct Case {
        std::vector<std::string> Args;
        int Code;
        std::string Message;
    };
    // Misuse and unreadable logs both end with code 2. 2026-02-30 has the right shape but is no
    // real day, so the date itself is checked. An empty .gz file is no error: it counts as a log
    // with no reports.
    const Case cases[] = {
        {{"report"}, 2, "report needs at least one access log"},
        {{"report", Dir.File(Plain), "--since"}, 2, "--since needs a date"},
        {{"report", Dir.File(Plain), "--since", "17/Dec/2026"}, 2, "--since needs a date"},
        {{"report", Dir.File(Plain), "--since", "2026-02-30"}, 2, "--since needs a date"},
        {{"report", Dir.File(Plain), "--top"}, 2, "unknown option --top"},
        {{"report", Dir.File("missing.log")}, 2, "cannot read " + Dir.File("missing.log") + ": it does not exist"},
        {{"report", Dir.Path()}, 2, "it is not a file"},
        {{"report", Dir.File(Plain), Dir.File("cut.log.gz")}, 2, "cut.log.gz: the gzip data is cut short"},
        {{"report", Dir.File("not-gzip.gz")}, 2, "not-gzip.gz: it is not whole gzip data"},
        {{"report", Dir.File("empty.gz")}, 0, "read 0 reports from 1 log"},
    };
    for (const Case& c : cases) {
        const CRun run = RunTool(c.Args);
        EXPECT_EQ(c.Code, run.Code) << c.Message;
        EXPECT_NE(std::string::npos, run.Err.find(c.Message)) << run.Err;
        // One case names a good log before the cut one, and still nothing may be printed: no
        // partial results may appear once any log fails.
        if (c.Code != 0) {
            EXPECT_EQ("", run.Out) << c.Message;
        }
    }
}

TEST_F(ReportCommandTest, ALogWithoutReportsSaysSo)
{
    // The first noise line is an ordinary file download, so the log is readable and well formed
    // but holds no report.
    WriteFile(Dir.File("quiet.log"), Noise[0]);
    const CRun text = RunTool({"report", Dir.File("quiet.log")});
    EXPECT_EQ(0, text.Code);
    EXPECT_EQ("no reports found\n", text.Out);
    const CRun json = RunTool({"report", Dir.File("quiet.log"), "--json"});
    EXPECT_EQ(0, json.Code);
    CJsonDocument document;
    ASSERT_TRUE(document.Parse(json.Out)) << json.Out;
    EXPECT_EQ(0, document.GetArraySize("/groups"));
    // With --json the notice goes to the error output, so that the standard output remains one
    // JSON document a program can parse.
    EXPECT_NE(std::string::npos, json.Err.find("no reports found")) << json.Err;
}

// Lines cross the reader's blocks, end in CRLF or not at all, and a rotated log may be gzip members one after
// another: every run counts once whichever way the log is stored.
TEST_F(ReportCommandTest, EveryLineCountsHoweverTheLogIsStored)
{
    std::string first, second;
    const int half = 3000; // some 600 KB of lines: many blocks
    for (int i = 0; i < half; ++i) {
        // Entries 4 and 5 are both on the stable channel, with releases 9 and 10, so each half of
        // the log ends up in a group of its own.
        first += ReportLine(Runs[4]);
        second += ReportLine(Runs[5]);
    }
    // Makes the last line of the first half end in CRLF, right where the second gzip member begins
    // in one of the stores below.
    first.replace(first.size() - 1, 1, "\r\n");
    // Drops the final line end, so the last run is counted only if a line that stops at the end of
    // the file is still read.
    second.pop_back();
    const std::pair<const char*, std::string> stores[] = {
        {"big.log", first + second},
        {"big.log.1", GzipText(first) + GzipText(second)}, // gzip by its first bytes, whatever its name
        {"big.log.2.gz", GzipText(first + second)},
    };
    for (const auto& store : stores) {
        WriteFile(Dir.File(store.first), store.second);
        const CRun run = RunTool({"report", Dir.File(store.first), "--json"});
        ASSERT_EQ(0, run.Code) << store.first << ": " << run.Err;
        CJsonDocument json;
        ASSERT_TRUE(json.Parse(run.Out)) << store.first;
        // A line lost or split at a block or member boundary would lower one of these two counts
        // or raise the malformed one.
        EXPECT_EQ(half, json.GetCount("/groups/0/runs")) << store.first;
        EXPECT_EQ(half, json.GetCount("/groups/1/runs")) << store.first;
        EXPECT_EQ(0, json.GetCount("/malformed")) << store.first;
    }
}

TEST(AccessLogTest, LocalTimesBecomeUtc)
{
    // An empty second text means the time must be refused. An offset is taken off to reach UTC:
    // 07:30 at +0800 is 23:30 the day before, and 23:30 at -0130 is 01:00 the next day, here in
    // the next year. 29 February passes in 2028, a leap year, and fails in 2027. Month names must
    // match in case, and the offset needs its sign and four digits.
    const std::pair<const char*, const char*> cases[] = {
        {"17/Dec/2026:05:04:33 +0000", "2026-12-17T05:04:33Z"},
        {"17/Dec/2026:07:30:00 +0800", "2026-12-16T23:30:00Z"},
        {"31/Dec/2026:23:30:00 -0130", "2027-01-01T01:00:00Z"},
        {"29/Feb/2028:00:00:00 +0000", "2028-02-29T00:00:00Z"},
        {"29/Feb/2027:00:00:00 +0000", ""},
        {"17/Foo/2026:05:04:33 +0000", ""},
        {"17/dec/2026:05:04:33 +0000", ""},
        {"17/Dec/2026:24:00:00 +0000", ""},
        {"17/Dec/2026:05:04:33 0000", ""},
        {"17/Dec/2026:05:04:33 +08", ""},
        {"17/Dec/2026 05:04:33 +0000", ""},
    };
    for (const auto& c : cases) {
        int64_t seconds = 0;
        const bool read = ReadLogTime(c.first, &seconds);
        EXPECT_EQ(*c.second != '\0', read) << c.first;
        // The seconds are compared only after a successful read; UtcText turns them back into a
        // date, so a failure shows a readable time.
        if (read) {
            EXPECT_EQ(c.second, UtcText(seconds)) << c.first;
        }
    }
}

} // namespace
