// update.log: what the check, the evaluation and the download run leave there, one line per event, and the
// rotation that bounds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/module_path.h"
#include "platform/process.h"
#include "support/file_digest.h"
#include "support/http_test_server.h"
#include "support/program_path.h"
#include "support/status_recorder.h"
#include "support/temp_dir.h"
#include "support/ui_session.h"
#include "support/update_log.h"
#include "ui/worker_threads.h"

namespace {

// The lines the log gained since the object was made.
class CNewLogLines {
public:
    // Start is the log's size in bytes at this moment, so make the object before the events under
    // test: lines written earlier are skipped, later ones are found.
    CNewLogLines() : Start(ReadFileText(Path()).size()) {}
    static std::string Path() { return ProgramFilePath("update.log"); }
    std::vector<std::string> Lines() const
    {
        std::string text = ReadFileText(Path());
        // Putting the rotated text first keeps Start valid as an offset. With Start 900, a rotated
        // file of 1000 bytes and a current one of 50, the new lines are read from byte 900 of the
        // joined 1050.
        if (text.size() < Start) // rotated meanwhile: the new lines begin in update.log.1
            text = ReadFileText(Path() + ".1") + text;
        std::vector<std::string> lines;
        size_t at = std::min(Start, text.size());
        // Only text closed by a line feed counts as a line; an unfinished tail is left out.
        for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
        return lines;
    }
    // Whether some new line holds the text.
    bool Has(const std::string& text) const
    {
        // The file is read again on every call, so events logged between two calls are seen. A
        // match may lie anywhere in the line, which spares callers the time and process prefix.
        for (const std::string& line : Lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    size_t Start;
};

TEST(UpdateLog, ServerTextStaysOnOneLine)
{
    CNewLogLines log;
    LogEvent("check: the answer begins " + LogQuote("<html>\r\nBad Gateway\n\x1b[2J</html>"));
    const std::vector<std::string> lines = log.Lines();
    // The text holds two line feeds, yet one event must give one line. The assertion is fatal
    // because lines[0] is read next.
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos,
              lines[0].find(R"(the answer begins "<html>\x0D\x0ABad Gateway\x0A\x1B[2J</html>")"));
    EXPECT_NE(std::string::npos, lines[0].find(" [")) << "time, then [process:thread]";
    // The second field limits the bytes of content, not counting the quotes. The dots stand
    // outside the closing quote and appear only when something was cut: a three-byte character
    // disappears whole at limit 2 and is complete at limit 3. A backslash in the text is doubled,
    // so a literal \x0A differs from an escaped line feed.
    const struct {
        std::string text;
        size_t bytes;
        std::string quoted;
    } quotes[] = {
        {"abcdef", 2, R"("ab"...)"},
        {"\xE4\xB8\xAD", 2, R"(""...)"}, // never cut inside a character
        {"\xE4\xB8\xAD", 3, "\"\xE4\xB8\xAD\""},
        {R"(x": result 0, installed)", 99, R"("x\": result 0, installed")"}, // cannot close the quote
        {"a\\x0A", 99, R"("a\\x0A")"},
        {"\xD6\xD0 GBK", 99, R"("\xD6\xD0 GBK")"},          // not UTF-8
        {"\xE2\x80\xA8|\xE2\x80\xAE|\xC2\x85", 99, R"("\xE2\x80\xA8|\xE2\x80\xAE|\xC2\x85")"},
    };
    for (const auto& q : quotes)
        EXPECT_EQ(q.quoted, LogQuote(q.text, q.bytes)) << q.text;
}

TEST(UpdateLog, RotatedOnceWhenFull)
{
    const std::string log = CNewLogLines::Path();
    // A rotated file left by an earlier run must not pass for the one made here.
    RemoveFile(log + ".1");
    const std::string event(1000, 'x');
    // This writes the quotient plus two events of 1000 characters, so even an empty log passes the
    // limit. A limit of 1000000 would give 1002 events.
    for (int i = 0; i <= static_cast<int>(LogRotateBytes / event.size()) + 1; ++i)
        LogEvent(event);
    const std::string marker = "after the rotation at " + std::to_string(TickCountMs()); // this run's own
    LogEvent(marker);
    const std::string rotated = ReadFileText(log + ".1");
    const std::string current = ReadFileText(log);
    // The old file must have been full when it was moved. The marker, written last, is in the new
    // file only.
    EXPECT_GE(rotated.size(), LogRotateBytes);
    EXPECT_LT(current.size(), LogRotateBytes);
    EXPECT_NE(std::string::npos, current.find(marker));
    EXPECT_EQ(std::string::npos, rotated.find(marker));
}

// A check with a current file and an outdated one, then its download run.
TEST(UpdateLog, TellsWhatTheCheckAndTheRunDid)
{
    CTempDir dir(ExeDirectory());
    WriteFile(dir.File("current.txt"), "same");
    WriteFile(dir.File("old.txt"), "old");
    const std::string list = R"({"File":[{"MD5":")" + Md5Hex("same", false) + R"(","Url":"u","Name":"current.txt","Path":")" +
                             dir.Name() + R"(/current.txt"},{"MD5":")" + Md5Hex("new", false) +
                             R"(","Url":"URL","Name":"old.txt","Path":")" + dir.Name() +
                             R"(/old.txt"}]})";
    // The server's handler holds this by reference: the text can be completed only once the server
    // exists, because it contains the server's own URL.
    std::string answer;
    CHttpTestServer server([&](const CHttpRequest& request, CHttpConnection& c) {
        c.Respond(200, request.Target == "/old.txt" ? "new" : answer);
    });
    answer = R"({"BaseRequest":{"success":1},"ResultData":)" + list + "}";
    // The search is case-sensitive, so the "Url" keys don't match. The "u" of current.txt can
    // stay, as that file's digest already matches and nothing is fetched for it.
    const size_t url = answer.find("URL");
    answer.replace(url, 3, server.Url("/old.txt"));

    CNewLogLines log;
    CUiSession session;
    CWinUpdate app(server.Url(""));
    CStatusRecorder recorder(app);
    // Called as a plain function, the check has ended before the download run starts on what it
    // queued.
    UpdateCheckThread(&app);
    RunDownloadBesideTheWindow(app);
    EXPECT_TRUE(log.Has("check: GET " + server.Url("/get/update/patch") + ": No error (0), HTTP 200, "));
    EXPECT_TRUE(log.Has("check: answer accepted"));
    EXPECT_TRUE(log.Has("file list: 2 records"));
    EXPECT_TRUE(log.Has("file list: 1 current file: 1 in \"" + dir.Name() + "\""));
    EXPECT_TRUE(log.Has("old.txt\": outdated: queued for download"));
    // The 3 bytes are the body "new". The run's total below counts the queued file alone, not the
    // current one.
    EXPECT_TRUE(log.Has("/old.txt\": result 0, 3 bytes, digest matches: installed"));
    EXPECT_TRUE(log.Has("download run finished: 1 of 1 installed"));
}

TEST(UpdateLog, FailedCheckSaysWhy)
{
    CNewLogLines log;
    CUiSession session;
    // Nothing listens on this port, so libcurl gives its error 7 and there is neither an HTTP
    // status nor a body.
    CWinUpdate app("http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()));
    CStatusRecorder recorder(app);
    UpdateCheckThread(&app);
    EXPECT_TRUE(log.Has("Couldn't connect to server (7), HTTP 0, 0 bytes"));
    EXPECT_TRUE(log.Has("check: connection failed"));
}

} // namespace
