// DownloadToFile against a real HTTP server on loopback.
#include <gtest/gtest.h>

#include <algorithm>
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

struct CReport {
    int64_t Total, Received;
    int32_t Elapsed;
    int64_t Speed;
};

// How often a header line arrived, spaces after the colon aside: WinINet rewrites "Range:bytes=5-" as
// "Range: bytes=5-" and adds an "Accept: */*" of its own.
long Count(const std::vector<std::string>& lines, const std::string& wanted)
{
    auto normal = [](std::string line) {
        size_t colon = line.find(':');
        if (colon != std::string::npos)
            line.erase(colon + 1, line.find_first_not_of(' ', colon + 1) - colon - 1);
        return line;
    };
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return normal(l) == normal(wanted); });
}

std::string Body(size_t size)
{
    std::string body;
    for (size_t i = 0; i < size; ++i)
        body += static_cast<char>('a' + i % 23);
    return body;
}

class HttpDownloadTest : public testing::Test {
protected:
    int32_t Download(const std::string& url, int64_t offset = 0)
    {
        return DownloadToFile(url, Target, [this](int64_t t, int64_t r, int32_t e, int64_t s) {
            Reports.push_back({t, r, e, s});
        }, offset);
    }

    CTempDir Dir;
    const std::string Target = Dir.File("file.bin.tmp");
    std::vector<CReport> Reports;
};

TEST_F(HttpDownloadTest, BodyWithLength)
{
    const std::string body = Body(10000);
    CHttpTestServer server([&](const CHttpRequest&, CHttpConnection& c) { c.Respond(200, body); });
    WriteFile(Target, std::string(20000, 'z')); // truncated, not appended to
    EXPECT_EQ(DOWNLOAD_OK, Download(server.Url("/f")));
    EXPECT_EQ(body, ReadFileText(Target));
    ASSERT_GE(Reports.size(), 3u) << "reads of at most 4095 bytes";
    int64_t previous = 0;
    for (const CReport& r : Reports) {
        EXPECT_EQ(10000, r.Total);
        EXPECT_LE(r.Received - previous, 4095);
        EXPECT_GT(r.Elapsed, 0);
        EXPECT_EQ(r.Received, r.Speed);
        previous = r.Received;
    }
    EXPECT_EQ(10000, Reports.back().Received);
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
    EXPECT_FALSE(GetUrlCacheEntryInfoA(url.c_str(), nullptr, &size));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}
#endif

TEST_F(HttpDownloadTest, ChunkedBodyHasNoTotal)
{
    const std::string body = Body(7000);
    CHttpTestServer server([&](const CHttpRequest&, CHttpConnection& c) { c.Respond(200, body, true); });
    EXPECT_EQ(DOWNLOAD_OK, Download(server.Url("/f")));
    EXPECT_EQ(body, ReadFileText(Target));
    ASSERT_FALSE(Reports.empty());
    for (const CReport& r : Reports)
        EXPECT_EQ(0, r.Total);
}

TEST_F(HttpDownloadTest, EmptyBodyCreatesAnEmptyFile)
{
    CHttpTestServer server([](const CHttpRequest&, CHttpConnection& c) { c.Respond(200, ""); });
    EXPECT_EQ(DOWNLOAD_OK, Download(server.Url("/f")));
    EXPECT_TRUE(std::ifstream(Target).good());
    EXPECT_EQ("", ReadFileText(Target));
    EXPECT_TRUE(Reports.empty());
}

TEST_F(HttpDownloadTest, ErrorPageIsStored)
{
    CHttpTestServer server([](const CHttpRequest&, CHttpConnection& c) { c.Respond(404, "<h1>Not Found</h1>"); });
    EXPECT_EQ(DOWNLOAD_OK, Download(server.Url("/f")));
    EXPECT_EQ("<h1>Not Found</h1>", ReadFileText(Target));
}

TEST_F(HttpDownloadTest, ResumeAppendsFromTheOffset)
{
    const std::string body = Body(8000);
    CHttpTestServer server([&](const CHttpRequest&, CHttpConnection& c) { c.Respond(206, body.substr(5120)); });
    WriteFile(Target, body.substr(0, 5120));
    EXPECT_EQ(DOWNLOAD_OK, Download(server.Url("/f"), 5120));
    EXPECT_EQ(body, ReadFileText(Target));
    const auto headers = server.Requests().at(0).HeaderLines;
    EXPECT_EQ(1, Count(headers, "Range:bytes=5120-"));
    ASSERT_FALSE(Reports.empty());
    EXPECT_EQ(8000 - 5120, Reports.back().Received);
    EXPECT_EQ(8000 - 5120 - 5120, Reports.back().Speed);
}

TEST_F(HttpDownloadTest, ResumeWithoutAFileCreatesIt)
{
    CHttpTestServer server([](const CHttpRequest&, CHttpConnection& c) { c.Respond(200, "whole"); });
    EXPECT_EQ(DOWNLOAD_OK, Download(server.Url("/f"), 3));
    EXPECT_EQ("whole", ReadFileText(Target));
    const auto headers = server.Requests().at(0).HeaderLines;
    EXPECT_EQ(1, Count(headers, "Range:bytes=3-"));
}

// Offsets past 2 and 4 GiB ask for the right range: a resumed transfer of a large file goes on where it was.
TEST_F(HttpDownloadTest, ResumeOffsetsBeyond32BitsReachTheServer)
{
    CHttpTestServer server([](const CHttpRequest&, CHttpConnection& c) { c.Respond(206, "rest"); });
    for (const int64_t offset : {(int64_t{1} << 31) + 7, (int64_t{1} << 32) + 5}) {
        std::remove(Target.c_str());
        EXPECT_EQ(DOWNLOAD_OK, Download(server.Url("/f"), offset));
    }
    const auto requests = server.Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ(1, Count(requests[0].HeaderLines, "Range:bytes=2147483655-"));
    EXPECT_EQ(1, Count(requests[1].HeaderLines, "Range:bytes=4294967301-"));
}

// A resumed file of 4 GiB or more is appended to at its end, not written over from its start.
TEST_F(HttpDownloadTest, ResumeAppendsPast4GiB)
{
    CHttpTestServer server([](const CHttpRequest&, CHttpConnection& c) { c.Respond(206, "rest"); });
    const int64_t offset = (int64_t{1} << 32) + 5;
    WriteFile(Target, "");
    std::filesystem::resize_file(Target, static_cast<uintmax_t>(offset)); // sparse: zeros without disk space
    EXPECT_EQ(DOWNLOAD_OK, Download(server.Url("/f"), offset));
    std::ifstream file(Target, std::ios::binary);
    char head[4] = {1, 1, 1, 1}, tail[5] = "";
    file.read(head, 4);
    file.seekg(offset);
    file.read(tail, 4);
    EXPECT_EQ(std::string(4, '\0'), std::string(head, 4));
    EXPECT_EQ("rest", std::string(tail));
    EXPECT_EQ(static_cast<uintmax_t>(offset + 4), std::filesystem::file_size(Target));
}

// Lengths past 2 and 4 GiB are read whole; none means unknown.
TEST_F(HttpDownloadTest, ContentLengthBeyond32Bits)
{
    const std::pair<const char*, int64_t> lengths[] = {
        {"Content-Length: 2147483648\r\n", int64_t{1} << 31}, {"Content-Length: 4294967297\r\n", (int64_t{1} << 32) + 1},
        {"", 0}};
    for (const auto& length : lengths) {
        CHttpTestServer server([&](const CHttpRequest&, CHttpConnection& c) {
            c.Send(std::string("HTTP/1.1 200 OK\r\n") + length.first + "Connection: close\r\n\r\nabcd");
        });
        Reports.clear();
        Download(server.Url("/f")); // cut short after four bytes when a length was announced
        ASSERT_FALSE(Reports.empty()) << length.first;
        EXPECT_EQ(length.second, Reports.front().Total) << length.first;
    }
}

TEST_F(HttpDownloadTest, SendsTheFixedHeaderLines)
{
    CHttpTestServer server([](const CHttpRequest&, CHttpConnection& c) { c.Respond(200, "x"); });
    EXPECT_EQ(DOWNLOAD_OK, Download(server.Url("/dir/file.dll")));
    const CHttpRequest request = server.Requests().at(0);
    EXPECT_EQ("/dir/file.dll", request.Target);
    for (const char* line : {"Accept: */*", "Accept-Language: zh-cn", "Accept-Encoding: gzip, deflate",
                             "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)"})
        EXPECT_GE(Count(request.HeaderLines, line), 1) << line;
    EXPECT_EQ(1, std::count_if(request.HeaderLines.begin(), request.HeaderLines.end(),
                               [](const std::string& l) { return l.rfind("User-Agent:", 0) == 0; }));
    EXPECT_EQ(0, std::count_if(request.HeaderLines.begin(), request.HeaderLines.end(),
                               [](const std::string& l) { return l.rfind("Range", 0) == 0; }));
}

TEST_F(HttpDownloadTest, UnreachableUrlLeavesTheFileAlone)
{
    WriteFile(Target, "keep me");
    EXPECT_EQ(DOWNLOAD_URL_FAILED, Download("http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/f"));
    EXPECT_EQ("keep me", ReadFileText(Target));
}

TEST_F(HttpDownloadTest, FileThatCannotBeOpened)
{
    CHttpTestServer server([](const CHttpRequest&, CHttpConnection& c) { c.Respond(200, "x"); });
    EXPECT_EQ(DOWNLOAD_FILE_FAILED, DownloadToFile(server.Url("/f"), Dir.File("no-such-dir/f.tmp"), nullptr, 0));
}

TEST_F(HttpDownloadTest, ConnectionCutPartWay)
{
    const std::string body = Body(10000);
    CHttpTestServer server([&](const CHttpRequest&, CHttpConnection& c) {
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + body.substr(0, 5000));
    });
    const int32_t result = Download(server.Url("/f"));
    // libcurl reports the short body as a failed read; WinINet (under Wine) ends the body where the
    // connection ended. Either way the file holds exactly what arrived, and its digest cannot match.
    EXPECT_TRUE(result == DOWNLOAD_READ_FAILED || result == DOWNLOAD_OK) << result;
    EXPECT_EQ(body.substr(0, 5000), ReadFileText(Target));
    EXPECT_NE(Md5Hex(body, false), FileMd5Hex(Target));
}

} // namespace
