// CHttpSession's downloads against a real HTTP server on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/http_download.h"
#include "support/file_digest.h"
#include "support/http_test_server.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#include <wininet.h>
#endif

namespace {

// How often a header line arrived, spaces after the colon aside: WinINet rewrites "Range:bytes=5-" as
// "Range: bytes=5-" and adds an "Accept: */*" of its own.
long Count(const std::vector<std::string>& lines, const std::string& wanted)
{
    // When only spaces follow the colon, find_first_not_of gives npos, and the huge count that
    // results is clamped by erase to the end of the line. A line without a colon is compared as it
    // is.
    auto normal = [](std::string line) {
        size_t colon = line.find(':');
        if (colon != std::string::npos)
            line.erase(colon + 1, line.find_first_not_of(' ', colon + 1) - colon - 1);
        return line;
    };
    // Both sides go through the same normalisation, so a caller may write the wanted line with or
    // without the space. Letter case still counts.
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return normal(l) == normal(wanted); });
}

std::string Body(size_t size)
{
    std::string body;
    // The letters run from a to w and repeat every 23 bytes. 65536 leaves a remainder of 9 when
    // divided by 23, so a 64 KiB block that is lost, doubled or stored out of place shifts the
    // pattern and the comparison with the file fails.
    for (size_t i = 0; i < size; ++i)
        body += static_cast<char>('a' + i % 23);
    return body;
}

// Each test starts a server, sends one or more requests through Session and compares the file at
// Target with what the callbacks recorded. The records add up over all downloads of one test, so a
// test that loops has to reset or overwrite what it checks.
class HttpDownloadTest : public testing::Test {
protected:
    // Runs one request into Target and returns the session's result code. Tests that need another
    // path or other callbacks fill in a CDownloadRequest themselves and call Session directly.
    int32_t Download(const std::string& url, int64_t resumeFrom = 0, const std::string& validator = "")
    {
        CDownloadRequest request;
        request.Url = url;
        request.FilePath = Target;
        request.ResumeFrom = resumeFrom;
        request.Validator = validator;
        CDownloadEvents events;
        events.Started = [this](const CDownloadResponse& response) {
            ++StartedCount;
            StartedLength = response.Length;
        };
        // Returning true lets the download go on; false would end it with DOWNLOAD_STOPPED.
        events.Received = [this](int64_t bytes) {
            Blocks.push_back(bytes);
            return true;
        };
        return Session.Download(request, events, &Response);
    }
    // Sums the blocks of every download since Blocks was last cleared, not just those of the
    // latest one.
    int64_t ReceivedBytes() const
    {
        int64_t sum = 0;
        for (int64_t b : Blocks)
            sum += b;
        return sum;
    }

    CTempDir Dir;
    // Members are initialised in the order of their declaration, so Dir has to stay above Target,
    // whose path is made from it.
    const std::string Target = Dir.File("file.bin.tmp");
    CHttpSession Session{2};
    CDownloadResponse Response;
    int StartedCount = 0;
    // -2 means that Started was never called. It has to differ from -1, which a response of
    // unknown length reports, and from every real length, 0 included.
    int64_t StartedLength = -2;
    std::vector<int64_t> Blocks;
};

TEST_F(HttpDownloadTest, BodyWithLength)
{
    const std::string body = Body(200000);
    CHttpTestServer server([&](const CHttpRequest&, CHttpConnection& c) { c.Respond(200, body); });
    // The old file is 100000 bytes longer than the body, so overwriting without truncating would
    // leave a tail of z behind.
    WriteFile(Target, std::string(300000, 'z')); // truncated, not appended to
    EXPECT_EQ(DOWNLOAD_OK, Download(server.Url("/f")));
    EXPECT_EQ(body, ReadFileText(Target));
    EXPECT_EQ(1, StartedCount);
    EXPECT_EQ(200000, StartedLength);
    EXPECT_EQ(200, Response.Status);
    EXPECT_FALSE(Response.Appended);
    EXPECT_EQ(200000, ReceivedBytes());
    // At that size 200000 bytes need at least four blocks, since three hold only 196608.
    EXPECT_LE(*std::max_element(Blocks.begin(), Blocks.end()), 64 * 1024) << "blocks of at most 64 KiB";
}

#ifdef _WIN32
// The download goes to its file only: WinINet keeps no second copy in the user's internet cache, outside the
// program folder.
TEST_F(HttpDownloadTest, NothingIsKeptInTheInternetCache)
{
    CHttpTestServer server([](const CHttpRequest&, CHttpConnection& c) { c.Respond(200, Body(50000)); });
    const std::string url = server.Url("/cached.bin");
    ASSERT_EQ(DOWNLOAD_OK, Download(url));
    DWORD size = 0;
    // The call has no buffer, so it would return FALSE for an existing entry too, but with
    // ERROR_INSUFFICIENT_BUFFER. Only the error code checked next shows that there is no entry.
    EXPECT_FALSE(GetUrlCacheEntryInfoA(url.c_str(), nullptr, &size));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}
#endif

// What arrives is stored: a chunked body (no length), an empty one, an error page.
TEST_F(HttpDownloadTest, FinalResponsesAreStored)
{
    const std::string body = Body(7000);
    // Length is what Started has to report: -1 for the chunked body, 0 for the empty one and 18
    // for the error page. Neighbouring cases expect different values, so a value left over from
    // the round before cannot pass.
    const struct {
        int Status;
        std::string Body;
        bool Chunked;
        int64_t Length;
    } cases[] = {{200, body, true, -1}, {200, "", false, 0}, {404, "<h1>Not Found</h1>", false, 18}};
    for (const auto& c : cases) {
        CHttpTestServer server([&](const CHttpRequest&, CHttpConnection& connection) {
            connection.Respond(c.Status, c.Body, c.Chunked);
        });
        // Written anew for each case, so that the empty body has something to replace: the file
        // must end up with no bytes, not with the earlier text.
        WriteFile(Target, "earlier");
        // An error page counts as a finished download. The result code says only that the body was
        // stored, and a caller has to look at Response.Status to tell a 404 from the file it
        // wanted.
        EXPECT_EQ(DOWNLOAD_OK, Download(server.Url("/f"))) << c.Status;
        EXPECT_EQ(c.Body, ReadFileText(Target)) << c.Status;
        EXPECT_EQ(c.Length, StartedLength) << c.Status;
        EXPECT_EQ(c.Status, Response.Status);
    }
}

// Bodies a server compressed are stored as the file they encode: its digest is the list's.
TEST_F(HttpDownloadTest, EncodedBodiesAreStoredDecoded)
{
    std::string text;
    for (int i = 0; i < 50; ++i)
        text += "The quick brown fox jumps over the lazy dog. ";
    // The size is passed because the data contains zero bytes. Built from the pointer alone, the
    // string would end before the first of them, after three bytes.
    const std::string gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x0b\xc9\x48\x55\x28\x2c\xcd\x4c\xce\x56\x48\x2a"
                           "\xca\x2f\xcf\x53\x48\xcb\xaf\x50\xc8\x2a\xcd\x2d\x28\x56\xc8\x2f\x4b\x2d\x52\x28\x01\x4a"
                           "\xe7\x24\x56\x55\x2a\xa4\xe4\xa7\xeb\x29\x84\x8c\x2a\x1e\x55\x3c\xaa\x78\x54\xf1\xa8\xe2"
                           "\x51\xc5\xa3\x8a\x47\x15\x0f\x26\xc5\x00\xfb\x3a\xe0\x5f\xca\x08\x00\x00", 84);
    // Raw deflate, the form WinINet decodes (Wine's too); libcurl takes it as well.
    const std::string deflate("\x0b\xc9\x48\x55\x28\x2c\xcd\x4c\xce\x56\x48\x2a\xca\x2f\xcf\x53\x48\xcb\xaf\x50"
                              "\xc8\x2a\xcd\x2d\x28\x56\xc8\x2f\x4b\x2d\x52\x28\x01\x4a\xe7\x24\x56\x55\x2a\xa4"
                              "\xe4\xa7\xeb\x29\x84\x8c\x2a\x1e\x55\x3c\xaa\x78\x54\xf1\xa8\xe2\x51\xc5\xa3\x8a"
                              "\x47\x15\x0f\x26\xc5\x00", 66);
    for (const auto& encoded : {std::make_pair("gzip", gzip), std::make_pair("deflate", deflate)}) {
        CHttpTestServer server([&](const CHttpRequest&, CHttpConnection& c) {
            c.Respond(200, encoded.second, false, std::string("Content-Encoding: ") + encoded.first + "\r\n");
        });
        EXPECT_EQ(DOWNLOAD_OK, Download(server.Url("/f.txt"))) << encoded.first;
        EXPECT_EQ(Md5Hex(text, false), FileMd5Hex(Target)) << encoded.first;
        EXPECT_EQ(-1, StartedLength) << "the encoded length is not the file's";
        // Received counts decoded bytes: 50 sentences of 45 characters make 2250, whichever
        // encoding was sent, and not the 84 or 66 bytes of the encoded body.
        EXPECT_EQ(static_cast<int64_t>(text.size()), ReceivedBytes()) << encoded.first;
        // Without this the second round would add its 2250 bytes to those of the first and compare
        // 4500.
        Blocks.clear();
    }
}

TEST_F(HttpDownloadTest, StrongValidatorsAreKept)
{
    // A strong ETag wins over the date. A weak one, marked W/, does not promise identical bytes
    // and is passed over for Last-Modified; with no date either, the validator is empty, and an
    // empty validator means that a later download cannot resume.
    const struct {
        const char* Headers;
        const char* Validator;
    } cases[] = {{"ETag: \"abc\"\r\nLast-Modified: Tue, 15 Dec 2026 10:00:00 GMT\r\n", "\"abc\""},
                 {"ETag: W/\"abc\"\r\nLast-Modified: Tue, 15 Dec 2026 10:00:00 GMT\r\n", "Tue, 15 Dec 2026 10:00:00 GMT"},
                 {"ETag: W/\"abc\"\r\n", ""},
                 {"", ""}};
    for (const auto& c : cases) {
        CHttpTestServer server([&](const CHttpRequest&, CHttpConnection& connection) {
            connection.Respond(200, "x", false, c.Headers);
        });
        EXPECT_EQ(DOWNLOAD_OK, Download(server.Url("/f")));
        // Response is shared by all rounds. The third case expects an empty validator right after
        // one that stored a date, so each download has to replace the old value even when it finds
        // none.
        EXPECT_EQ(c.Validator, Response.Validator) << c.Headers;
    }
}

// A resume asks for the rest under its validator and unencoded; a 206 that goes on at the offset of the same
// version is appended, a 200 (the file changed) written from the start, and anything else leaves the bytes on
// disk alone.
TEST_F(HttpDownloadTest, ResumeAppendsOnlyWhereTheServerGoesOn)
{
    const std::string body = Body(8000);
    const std::string rest = "Content-Range: bytes 5120-7999/8000\r\n";
    // The file on disk holds the first 5120 of 8000 bytes. Length is the size of the whole file,
    // so the accepted 206 reports 8000 and not the 2880 bytes it carries. The refused replies
    // expect -2 because Started must not be called for them. A 206 without an ETag is accepted,
    // while one whose ETag differs from the validator sent is refused although its range fits.
    const struct {
        int Status;
        std::string Headers, Reply, Stored;
        int32_t Result;
        int64_t Length;
    } cases[] = {
        {206, rest, body.substr(5120), body, DOWNLOAD_OK, 8000},
        {200, "", "changed", "changed", DOWNLOAD_OK, 7},
        {206, "Content-Range: bytes 0-7999/8000\r\n", body, body.substr(0, 5120), DOWNLOAD_URL_FAILED, -2},
        {206, "", body.substr(5120), body.substr(0, 5120), DOWNLOAD_URL_FAILED, -2},
        {206, "ETag: \"v2\"\r\n" + rest, body.substr(5120), body.substr(0, 5120), DOWNLOAD_URL_FAILED, -2},
        {416, "", "", body.substr(0, 5120), DOWNLOAD_URL_FAILED, -2},
        {404, "", "missing", body.substr(0, 5120), DOWNLOAD_URL_FAILED, -2},
        {503, "", "busy", body.substr(0, 5120), DOWNLOAD_URL_FAILED, -2},
    };
    for (const auto& c : cases) {
        CHttpTestServer server([&](const CHttpRequest&, CHttpConnection& connection) {
            connection.Respond(c.Status, c.Reply, false, c.Headers);
        });
        WriteFile(Target, body.substr(0, 5120));
        // Reset for each case, otherwise a refused reply would still show the length that an
        // earlier accepted one reported.
        StartedLength = -2;
        EXPECT_EQ(c.Result, Download(server.Url("/f"), 5120, "\"v1\"")) << c.Status << " " << c.Headers;
        EXPECT_EQ(c.Stored, ReadFileText(Target)) << c.Status << " " << c.Headers;
        EXPECT_EQ(c.Length, StartedLength) << c.Status << " " << c.Headers;
        const auto headers = server.Requests().at(0).HeaderLines;
        EXPECT_EQ(1, Count(headers, "Range:bytes=5120-"));
        EXPECT_EQ(1, Count(headers, "If-Range:\"v1\""));
        // The offset counts bytes of the decoded file on disk. A range of a compressed body would
        // count other bytes and could not be joined to them.
        EXPECT_EQ(1, Count(headers, "Accept-Encoding:identity"));
    }
}

// Without a validator nothing guards the bytes on disk: the whole body is asked for.
TEST_F(HttpDownloadTest, NoResumeWithoutAValidator)
{
    CHttpTestServer server([](const CHttpRequest&, CHttpConnection& c) { c.Respond(200, "whole"); });
    WriteFile(Target, "partial");
    // 7 is the length of the partial file, so the offset alone would be fit for a resume; only the
    // empty validator prevents it.
    EXPECT_EQ(DOWNLOAD_OK, Download(server.Url("/f"), 7, ""));
    EXPECT_EQ("whole", ReadFileText(Target));
    const auto headers = server.Requests().at(0).HeaderLines;
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    EXPECT_EQ(0, std::count_if(headers.begin(), headers.end(), [](const std::string& l) { return l.rfind("Range", 0) == 0; }));
}

// Offsets past 2 and 4 GiB ask for the right range, and the bytes land at the file's end, not at 0.
TEST_F(HttpDownloadTest, ResumeBeyond32Bits)
{
    // Cut to 32 bits, the second offset would become 5 and the first a negative number, so either
    // loss would show in the Range line and in the place where the bytes land.
    for (const int64_t offset : {(int64_t{1} << 31) + 7, (int64_t{1} << 32) + 5}) {
        // The last position in Content-Range is inclusive: the four bytes of the reply run from
        // offset to offset + 3, and the total is offset + 4.
        const std::string range = "Content-Range: bytes " + std::to_string(offset) + "-" + std::to_string(offset + 3) +
                                  "/" + std::to_string(offset + 4) + "\r\n";
        CHttpTestServer server([&](const CHttpRequest&, CHttpConnection& c) { c.Respond(206, "rest", false, range); });
        WriteFile(Target, "");
        std::filesystem::resize_file(Target, static_cast<uintmax_t>(offset)); // sparse: zeros without disk space
        EXPECT_EQ(DOWNLOAD_OK, Download(server.Url("/f"), offset, "\"v\""));
        EXPECT_EQ(1, Count(server.Requests().at(0).HeaderLines, "Range:bytes=" + std::to_string(offset) + "-"));
        EXPECT_EQ(offset + 4, StartedLength);
        std::ifstream file(Target, std::ios::binary);
        // The head starts as ones, so a read that fails cannot pass for the zeros expected there.
        // The tail has a fifth byte that stays zero and ends the string.
        char head[4] = {1, 1, 1, 1}, tail[5] = "";
        file.read(head, 4);
        file.seekg(offset);
        file.read(tail, 4);
        EXPECT_EQ(std::string(4, '\0'), std::string(head, 4));
        EXPECT_EQ("rest", std::string(tail));
        EXPECT_EQ(static_cast<uintmax_t>(offset + 4), std::filesystem::file_size(Target));
    }
}

// Lengths past 2 and 4 GiB are read whole.
TEST_F(HttpDownloadTest, ContentLengthBeyond32Bits)
{
    // The first length is one more than a signed 32-bit number can hold; the second would shrink
    // to 1 if only its low 32 bits were kept.
    for (const int64_t length : {int64_t{1} << 31, (int64_t{1} << 32) + 1}) {
        CHttpTestServer server([&](const CHttpRequest&, CHttpConnection& c) {
            // The header promises gigabytes but only four bytes follow. The length is reported
            // before the body ends, so the test can check it without transferring that much.
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\nabcd");
        });
        EXPECT_EQ(DOWNLOAD_READ_FAILED, Download(server.Url("/f"))) << "cut short after four bytes";
        EXPECT_EQ(length, StartedLength);
    }
}

TEST_F(HttpDownloadTest, SendsTheFixedHeaderLines)
{
    CHttpTestServer server([](const CHttpRequest&, CHttpConnection& c) { c.Respond(200, "x"); });
    EXPECT_EQ(DOWNLOAD_OK, Download(server.Url("/dir/file.dll?token=1")));
    const CHttpRequest request = server.Requests().at(0);
    EXPECT_EQ("/dir/file.dll?token=1", request.Target);
    // At least once rather than exactly once, because WinINet may add an Accept line of its own.
    for (const char* line : {"Accept: */*", "Accept-Language: zh-cn", "Accept-Encoding: gzip, deflate",
                             "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)"})
        EXPECT_GE(Count(request.HeaderLines, line), 1) << line;
    // Exactly one line may start with this name, so the HTTP library must not send its own agent
    // beside the fixed one. The same goes for Accept-Encoding below.
    EXPECT_EQ(1, std::count_if(request.HeaderLines.begin(), request.HeaderLines.end(),
                               [](const std::string& l) { return l.rfind("User-Agent:", 0) == 0; }));
    EXPECT_EQ(1, std::count_if(request.HeaderLines.begin(), request.HeaderLines.end(),
                               [](const std::string& l) { return l.rfind("Accept-Encoding:", 0) == 0; }));
    EXPECT_EQ(0, std::count_if(request.HeaderLines.begin(), request.HeaderLines.end(),
                               [](const std::string& l) { return l.rfind("Range", 0) == 0; }));
}

TEST_F(HttpDownloadTest, UnreachableUrlLeavesTheFileAlone)
{
    WriteFile(Target, "keep me");
    // Nothing listens on that port, so no response ever starts. The file must therefore not be
    // opened for writing, which would empty it, before the server has answered.
    EXPECT_EQ(DOWNLOAD_URL_FAILED, Download("http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/f"));
    EXPECT_EQ("keep me", ReadFileText(Target));
    EXPECT_EQ(0, StartedCount);
}

TEST_F(HttpDownloadTest, FileThatCannotBeOpened)
{
    CHttpTestServer server([](const CHttpRequest&, CHttpConnection& c) { c.Respond(200, "x"); });
    CDownloadRequest request;
    request.Url = server.Url("/f");
    // The folder does not exist and the session is not expected to create it. The server does
    // answer, so the failure comes from the file and not from the URL.
    request.FilePath = Dir.File("no-such-dir/f.tmp");
    EXPECT_EQ(DOWNLOAD_FILE_FAILED, Session.Download(request, CDownloadEvents(), &Response));
}

// A body cut short fails the read and leaves exactly what arrived, to go on from.
TEST_F(HttpDownloadTest, ConnectionCutPartWay)
{
    const std::string body = Body(10000);
    CHttpTestServer server([&](const CHttpRequest&, CHttpConnection& c) {
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\nETag: \"e\"\r\n\r\n" + body.substr(0, 5000));
    });
    EXPECT_EQ(DOWNLOAD_READ_FAILED, Download(server.Url("/f")));
    EXPECT_EQ(body.substr(0, 5000), ReadFileText(Target));
    // The validator is filled in although the download failed. Together with the 5000 bytes on
    // disk it is what a caller needs to resume from there.
    EXPECT_EQ("\"e\"", Response.Validator);
}

// A connection that stops delivering is given up after the session's stall time, not waited on for ever.
TEST_F(HttpDownloadTest, StalledBodyFailsTheRead)
{
    CHttpTestServer server([&](const CHttpRequest&, CHttpConnection& c) {
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + Body(3000));
        c.Stall();
    });
    // The steady clock is not moved by changes of the system time, so the measured wait stays
    // true.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DOWNLOAD_READ_FAILED, Download(server.Url("/f")));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // What was stored is the start of what arrived: WinINet drops a block it had not filled yet.
    const std::string stored = ReadFileText(Target);
    // This holds for a stored length of up to 3000 bytes. A longer file fails, because substr
    // cannot return more than the 3000 that were sent.
    EXPECT_EQ(Body(3000).substr(0, stored.size()), stored);
}

// A caller that stops the download is obeyed at the next block.
TEST_F(HttpDownloadTest, StoppedByTheCaller)
{
    CHttpTestServer server([](const CHttpRequest&, CHttpConnection& c) { c.Respond(200, Body(500000)); });
    CDownloadRequest request;
    request.Url = server.Url("/f");
    request.FilePath = Target;
    // Started is left unset, so the session has to cope with a missing callback while a download
    // is running.
    CDownloadEvents events;
    events.Received = [](int64_t) { return false; };
    EXPECT_EQ(DOWNLOAD_STOPPED, Session.Download(request, events, &Response));
    // 500000 bytes take at least eight blocks, so stopping at the first one leaves most of the
    // body unstored. Whether the refused block itself is written is left open.
    EXPECT_LT(ReadFileText(Target).size(), 500000u);
}

} // namespace
