// The update check against a real HTTP server on loopback: one final message per outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string>

#include "check/update_check.h"
#include "platform/file_system.h"
#include "publisher/gzip_text.h"
#include "support/http_test_server.h"
#include "support/program_path.h"
#include "support/status_recorder.h"
#include "support/ui_session.h"
#include "ui/worker_threads.h"

namespace {

using Summary = std::vector<std::string>;

const Summary ConnectFailed = {"1"};
const Summary DataInvalid = {"5"};
const Summary UpToDate = {"text:开始处理更新信息...", "text:您的客户端版本为最新版本！", "2:0"};

// Runs the check on this thread against a base address and returns what the window received.
Summary RunCheck(const std::string& base)
{
    CUiSession session;
    CWinUpdate app(base);
    CStatusRecorder recorder(app);
    UpdateCheckThread(&app);
    return recorder.Summary();
}

Summary CheckAgainst(int status, const std::string& body)
{
    CHttpTestServer server([&](const CHttpRequest&, CHttpConnection& c) { c.Respond(status, body); });
    return RunCheck(server.Url(""));
}

TEST(UpdateCheck, NoListenerFailsWithoutAnyText)
{
    EXPECT_EQ(ConnectFailed, RunCheck("http://127.0.0.1:" + std::to_string(UnusedLoopbackPort())));
}

TEST(UpdateCheck, AskedOncePlainly)
{
    CHttpTestServer server([](const CHttpRequest&, CHttpConnection& c) { c.Respond(200, ""); });
    RunCheck(server.Url(""));
    auto requests = server.Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("/get/update/patch", requests[0].Target);
}

struct EnvelopeCase {
    const char* name;
    int status;
    const char* body;
    Summary expected;
};

class UpdateCheckEnvelope : public testing::TestWithParam<EnvelopeCase> {};

TEST_P(UpdateCheckEnvelope, Outcome)
{
    EXPECT_EQ(GetParam().expected, CheckAgainst(GetParam().status, GetParam().body));
}

const char* const QueueOne = R"({"File":[{"MD5":"0123456789abcdef0123456789abcdef","Url":"u","Name":"n","Path":"no-such-file-here.bin"}]})";

INSTANTIATE_TEST_SUITE_P(Answers, UpdateCheckEnvelope, testing::Values(
    EnvelopeCase{"EmptyBody", 200, "", ConnectFailed},
    EnvelopeCase{"EmptyErrorBody", 404, "", ConnectFailed},
    EnvelopeCase{"HtmlPage", 200, "<html><body>502 Bad Gateway</body></html>", DataInvalid},
    EnvelopeCase{"ErrorWithJson", 500, R"({"BaseRequest":{"success":1}})", UpToDate},
    EnvelopeCase{"SuccessTrue", 200, R"({"BaseRequest":{"success":true}})", DataInvalid},
    EnvelopeCase{"SuccessDouble", 200, R"({"BaseRequest":{"success":1.0}})", DataInvalid},
    EnvelopeCase{"SuccessMissing", 200, R"({"BaseRequest":{}})", DataInvalid},
    EnvelopeCase{"SuccessZero", 200, R"({"BaseRequest":{"success":0}})", DataInvalid},
    EnvelopeCase{"SuccessText", 200, R"({"BaseRequest":{"success":"1"}})", UpToDate},
    EnvelopeCase{"SuccessSignedText", 200, R"({"BaseRequest":{"success":"  +1"}})", UpToDate},
    EnvelopeCase{"ResultDataNull", 200, R"({"BaseRequest":{"success":1},"ResultData":null})", UpToDate},
    EnvelopeCase{"ResultDataBroken", 200, R"({"BaseRequest":{"success":1},"ResultData":"{"})",
                 Summary{"text:开始处理更新信息...", "text:解析更新信息失败!", "2:-1"}}),
    [](const testing::TestParamInfo<EnvelopeCase>& param) { return std::string(param.param.name); });

TEST(UpdateCheck, ResultDataAsObjectOrAsTextReadsTheSame)
{
    const Summary work = {"text:开始处理更新信息...", "2:1"};
    const std::string asObject = std::string(R"({"BaseRequest":{"success":1},"ResultData":)") + QueueOne + "}";
    std::string escaped;
    for (const char* p = QueueOne; *p; ++p)
        escaped += *p == '"' ? std::string("\\\"") : std::string(1, *p);
    const std::string asText = R"({"BaseRequest":{"success":1},"ResultData":")" + escaped + "\"}";
    EXPECT_EQ(work, CheckAgainst(200, asObject));
    EXPECT_EQ(work, CheckAgainst(200, asText));
}

// A gzip-encoded answer, as a server with the publisher's precompressed patch.gz sends it, reads as the plain
// one, and the check offers gzip for it.
TEST(UpdateCheck, GzipAnswerReadsAsThePlainOne)
{
    const std::string answer = std::string(R"({"BaseRequest":{"success":1},"ResultData":)") + QueueOne + "}";
    const std::string gzip = GzipText(answer);
    ASSERT_FALSE(gzip.empty());
    for (const bool chunked : {false, true}) {
        CHttpTestServer server([&](const CHttpRequest&, CHttpConnection& c) {
            c.Respond(200, gzip, chunked, "Content-Encoding: gzip\r\n");
        });
        EXPECT_EQ((Summary{"text:开始处理更新信息...", "2:1"}), RunCheck(server.Url(""))) << "chunked " << chunked;
        const auto requests = server.Requests();
        ASSERT_EQ(1u, requests.size());
        const auto offersGzip = [](std::string line) {
            std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
            return line.rfind("accept-encoding:", 0) == 0 && line.find("gzip") != std::string::npos;
        };
        EXPECT_TRUE(std::any_of(requests[0].HeaderLines.begin(), requests[0].HeaderLines.end(), offersGzip));
    }
}

// The answer cap counts decoded bytes: a gzip body of a few hundred kilobytes that decodes past it is cut off,
// and a damaged gzip body is a failed transfer, not a data error.
TEST(UpdateCheck, GzipAnswerIsHeldToTheCapDecodedAndMustBeWhole)
{
    const std::string bomb = GzipText(std::string(MaxCheckAnswerBytes + 1, ' '));
    ASSERT_LT(bomb.size(), MaxCheckAnswerBytes / 100);
    const std::string damaged = [] {
        std::string gzip = GzipText(R"({"BaseRequest":{"success":1}})");
        gzip[gzip.size() / 2] ^= 0x55;
        return gzip;
    }();
    for (const std::string* body : {&bomb, &damaged}) {
        CHttpTestServer server([&](const CHttpRequest&, CHttpConnection& c) {
            c.Respond(200, *body, false, "Content-Encoding: gzip\r\n");
        });
        EXPECT_EQ(ConnectFailed, RunCheck(server.Url(""))) << body->size() << " bytes";
    }
}

TEST(UpdateCheck, ChunkedAnswerIsReadWhole)
{
    std::string padded = R"({"BaseRequest":{"success":1},"Padding":")" + std::string(5000, 'x') + "\"}";
    CHttpTestServer server([&](const CHttpRequest&, CHttpConnection& c) { c.Respond(200, padded, true); });
    EXPECT_EQ(UpToDate, RunCheck(server.Url("")));
}

// Brackets nested far past any file list, as the answer or as the file list inside it, are unparseable data.
TEST(UpdateCheck, DeeplyNestedAnswersAreNotParseable)
{
    const std::string deep = std::string(300000, '[') + std::string(300000, ']');
    EXPECT_EQ(DataInvalid, CheckAgainst(200, deep));
    EXPECT_EQ(DataInvalid, CheckAgainst(200, R"({"BaseRequest":{"success":1},"ResultData":)" + deep + "}"));
    EXPECT_EQ((Summary{"text:开始处理更新信息...", "text:解析更新信息失败!", "2:-1"}),
              CheckAgainst(200, R"({"BaseRequest":{"success":1},"ResultData":")" + deep + "\"}"));
}

// An answer the size of a list of well over 100,000 files is read whole.
TEST(UpdateCheck, LargeAnswerIsReadWhole)
{
    std::string padded = R"({"BaseRequest":{"success":1},"Padding":")" + std::string(24u << 20, 'x') + "\"}";
    CHttpTestServer server([&](const CHttpRequest&, CHttpConnection& c) { c.Respond(200, padded); });
    EXPECT_EQ(UpToDate, RunCheck(server.Url("")));
}

// The kept answer's validators go back verbatim (a weak ETag too), and a 304 to them reads the kept answer; a 304
// to a request that offered none (the server gave none) is a failed check, not the kept answer taken unasked.
TEST(UpdateCheck, NotModifiedStandsOnlyForTheAnswerOffered)
{
    const std::string kept = ProgramFilePath("update.answer");
    RemoveFile(kept);
    std::atomic<int> status{200};
    std::atomic<bool> validators{true};
    CHttpTestServer server([&](const CHttpRequest&, CHttpConnection& c) {
        c.Respond(status, status == 200 ? R"({"BaseRequest":{"success":1}})" : "", false,
                  validators ? "ETag: W/\"5f-1a\"\r\nLast-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n" : "");
    });
    EXPECT_EQ(UpToDate, RunCheck(server.Url("")));
    status = 304;
    EXPECT_EQ(UpToDate, RunCheck(server.Url("")));
    std::vector<CHttpRequest> requests = server.Requests(); // the checks', and the field reports of the runs
    requests.erase(std::remove_if(requests.begin(), requests.end(),
                                  [](const CHttpRequest& r) { return r.Target != "/get/update/patch"; }),
                   requests.end());
    ASSERT_EQ(2u, requests.size());
    const auto sent = [&](const std::string& line) {
        return std::count(requests[1].HeaderLines.begin(), requests[1].HeaderLines.end(), line) == 1;
    };
    EXPECT_TRUE(sent("If-None-Match: W/\"5f-1a\""));
    EXPECT_TRUE(sent("If-Modified-Since: Tue, 01 Dec 2026 10:00:00 GMT"));

    RemoveFile(kept);
    status = 200;
    validators = false;
    EXPECT_EQ(UpToDate, RunCheck(server.Url(""))) << "kept, with nothing to send back";
    status = 304;
    EXPECT_EQ(ConnectFailed, RunCheck(server.Url("")));
    RemoveFile(kept);
}

// The one slow test: a server that accepts the connection and never answers ends at the 15-second limit.
TEST(UpdateCheck, SilentServerTimesOut)
{
    CHttpTestServer server([](const CHttpRequest&, CHttpConnection& c) { c.Stall(); });
    EXPECT_EQ(ConnectFailed, RunCheck(server.Url("")));
}

} // namespace

namespace {

// An answer that never ends is cut off by the client at its size limit, long before the time limit.
TEST(UpdateCheck, EndlessAnswerIsCutOff)
{
    std::atomic<bool> clientHungUp{false};
    CHttpTestServer server([&](const CHttpRequest&, CHttpConnection& c) {
        c.Send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"BaseRequest\":{\"success\":1},\"x\":\"");
        const std::string chunk(64 * 1024, 'x');
        while (!c.Stopping())
            if (!c.Send(chunk)) {
                clientHungUp = true;
                return;
            }
    });
    EXPECT_EQ(ConnectFailed, RunCheck(server.Url("")));
    EXPECT_TRUE(clientHungUp) << "the client ended the transfer itself";
}

// The size limit at its edge, on the write callback itself: answers of the cap's size over loopback would make
// the suite slow under Wine. The text is filled once as a transfer fills it (an odd-sized first chunk, then
// large ones), then each call of the table is offered in turn.
struct LimitStep {
    size_t offered;
    bool taken;
    size_t sizeAfter;
};

TEST(UpdateCheck, AnswerIsTakenUpToTheCapAndNotBeyond)
{
    const size_t cap = MaxCheckAnswerBytes;
    std::string text;
    const std::string block(16u << 20, 'x');
    for (size_t left = cap - 10, part = 1000; left > 0; left -= part, part = std::min(left, block.size()))
        ASSERT_EQ(part, AppendResponseBody(const_cast<char*>(block.data()), 1, part, &text));
    const LimitStep steps[] = {
        {11, false, cap - 10}, // a call that would cross the cap is refused whole
        {9, true, cap - 1},
        {1, true, cap},
        {1, false, cap},
    };
    for (const LimitStep& step : steps) {
        const size_t result = AppendResponseBody(const_cast<char*>(block.data()), 1, step.offered, &text);
        EXPECT_EQ(step.taken ? step.offered : static_cast<size_t>(-1), result) << "offered " << step.offered;
        EXPECT_EQ(step.sizeAfter, text.size()) << "offered " << step.offered;
    }
    EXPECT_LE(text.capacity(), cap) << "the text never holds a block larger than the cap";
}

TEST(UpdateCheck, NullPointerFailsTheTransfer)
{
    std::string text;
    char byte = 'x';
    EXPECT_EQ(static_cast<size_t>(-1), AppendResponseBody(&byte, 1, 1, nullptr));
    EXPECT_EQ(static_cast<size_t>(-1), AppendResponseBody(nullptr, 1, 1, &text));
    EXPECT_TRUE(text.empty());
}

} // namespace
