// The shaping proxy between a plain socket client and the loopback test server: delay, rate, cuts and stalls.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "support/http_test_server.h"
#include "support/loopback_socket.h"
#include "support/shaping_proxy.h"

namespace {

using CClock = std::chrono::steady_clock;

const std::string Request = "GET /file HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

struct CFetch {
    int64_t Bytes = 0;        // everything received, head and body
    double FirstByteMs = -1;  // from the connection's start
    double Seconds = 0;       // until the end or the last byte
    bool Ended = false;       // the proxy closed the stream (otherwise it went quiet for idleMs)
};

double MillisecondsSince(CClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(CClock::now() - start).count();
}

// One request through the proxy, read until the stream ends or nothing arrives for idleMs.
CFetch Fetch(int port, int idleMs = 10000)
{
    CFetch fetch;
    const CClock::time_point start = CClock::now();
    CSocket socket = ConnectLoopback(port);
    EXPECT_TRUE(socket.Valid());
    SendSome(socket, Request.data(), Request.size()); // a refused target may have closed the connection already
    char buffer[16384];
    while (WaitReadable(socket, idleMs)) {
        const long received = ReceiveSome(socket, buffer, sizeof buffer);
        if (received <= 0) {
            fetch.Ended = true;
            break;
        }
        if (fetch.Bytes == 0)
            fetch.FirstByteMs = MillisecondsSince(start);
        fetch.Bytes += received;
        fetch.Seconds = MillisecondsSince(start) / 1000;
    }
    return fetch;
}

class ShapingProxyTest : public testing::Test {
protected:
    CShapingRules Rules;
    std::string Body = std::string(100000, 'b');
    CHttpTestServer Server{[this](const CHttpRequest&, CHttpConnection& c) { c.Respond(200, Body); }};
    CShapingProxy Proxy{Server.Port()};
    // The whole answer's size: the head the test server writes and the body.
    int64_t AnswerBytes() const
    {
        return static_cast<int64_t>(("HTTP/1.1 200 Test\r\nConnection: close\r\nContent-Length: " +
                                     std::to_string(Body.size()) + "\r\n\r\n" + Body).size());
    }
};

TEST_F(ShapingProxyTest, PassesEverythingThroughUnshaped)
{
    ASSERT_NE(0, Proxy.Port());
    const CFetch fetch = Fetch(Proxy.Port());
    EXPECT_TRUE(fetch.Ended);
    EXPECT_EQ(AnswerBytes(), fetch.Bytes);
    EXPECT_EQ(1, Proxy.ConnectionsAccepted());
    EXPECT_EQ(static_cast<int64_t>(Request.size()), Proxy.BytesToServer());
    EXPECT_EQ(AnswerBytes(), Proxy.BytesToClient());
}

// The delay holds each byte back on its way, once per direction, but many bytes are on their way at once: a
// body of megabytes takes about one round trip longer, not one delay per piece. A new connection's first
// answer comes two round trips after the connect, the handshake's and the request's.
TEST_F(ShapingProxyTest, DelayAddsARoundTripNotAWaitPerPiece)
{
    Rules.DelayMs = 100;
    Proxy.SetRules(Rules);
    const CFetch small = Fetch(Proxy.Port());
    EXPECT_GE(small.FirstByteMs, 4 * Rules.DelayMs - 1);
    Body = std::string(4 << 20, 'x');
    const CFetch large = Fetch(Proxy.Port());
    EXPECT_EQ(AnswerBytes(), large.Bytes);
    EXPECT_GE(large.FirstByteMs, 4 * Rules.DelayMs - 1);
    EXPECT_LT(large.Seconds, 3.0) << "4 MiB in pieces of at most 64 KiB, each held 100 ms, would take 6.4 s";
}

// The limit is shared: connections at the same time take no more together than one alone.
TEST_F(ShapingProxyTest, RateLimitsEveryConnectionTogether)
{
    Rules.RateBitsPerSecond = 8000000; // 1,000,000 bytes a second
    Proxy.SetRules(Rules);
    Body = std::string(300000, 'r');
    for (int connections : {1, 3}) {
        std::vector<std::future<CFetch>> fetches;
        const CClock::time_point start = CClock::now();
        for (int i = 0; i < connections; ++i)
            fetches.push_back(std::async(std::launch::async, [this] { return Fetch(Proxy.Port()); }));
        for (std::future<CFetch>& fetch : fetches)
            EXPECT_EQ(AnswerBytes(), fetch.get().Bytes);
        const double seconds = MillisecondsSince(start) / 1000;
        // What may pass at once: the bucket's 16 KiB and one receive of at most 4 KiB per connection at this rate.
        const double allowed = (connections * AnswerBytes() - 16384 - 4096.0 * connections) / 1e6;
        EXPECT_GE(seconds, allowed) << connections << " connection(s)";
        EXPECT_LT(seconds, 3 * allowed + 1) << connections << " connection(s)";
    }
}

// A test cuts the first download and lets the retry through; the bytes counted are the bytes delivered.
TEST_F(ShapingProxyTest, CutEndsOnlyTheNextConnectionsAfterTheirBytes)
{
    Rules.CutAfterBytes = 30000;
    Rules.CutConnections = 2;
    Proxy.SetRules(Rules);
    for (int64_t expected : {int64_t{30000}, int64_t{30000}, AnswerBytes()}) {
        const CFetch fetch = Fetch(Proxy.Port());
        EXPECT_TRUE(fetch.Ended);
        EXPECT_EQ(expected, fetch.Bytes);
    }
    EXPECT_EQ(0, Proxy.Rules().CutConnections);
    EXPECT_EQ(3, Proxy.ConnectionsAccepted());
    EXPECT_EQ(static_cast<int64_t>(3 * Request.size()), Proxy.BytesToServer());
    EXPECT_EQ(60000 + AnswerBytes(), Proxy.BytesToClient());
}

TEST_F(ShapingProxyTest, StallKeepsTheConnectionOpenWithoutMoreBytes)
{
    Rules.CutAfterBytes = 30000;
    Rules.CutConnections = 1;
    Rules.StallInsteadOfCut = true;
    Proxy.SetRules(Rules);
    const CFetch stalled = Fetch(Proxy.Port(), 500);
    EXPECT_FALSE(stalled.Ended);
    EXPECT_EQ(30000, stalled.Bytes);
    const CFetch next = Fetch(Proxy.Port());
    EXPECT_TRUE(next.Ended);
    EXPECT_EQ(AnswerBytes(), next.Bytes);
}

TEST(ShapingProxyTargetTest, RefusedTargetClosesTheClientsConnection)
{
    CShapingProxy proxy(UnusedLoopbackPort());
    const CFetch fetch = Fetch(proxy.Port());
    EXPECT_TRUE(fetch.Ended);
    EXPECT_EQ(0, fetch.Bytes);
    EXPECT_EQ(1, proxy.ConnectionsAccepted());
}

} // namespace
