// CShapingProxy: one thread accepts, one thread per connection moves both directions through a delay line.
#include "support/shaping_proxy.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>

namespace {

using CClock = std::chrono::steady_clock;

const int64_t StopCheckMicroseconds = 20000;
// Unless the rules set a window, a direction holds at most this much before it stops reading: far more than a
// 100 Mbit/s link holds in flight at a round trip of a second, so the line is never what limits a transfer.
const size_t QueueLimitBytes = 16u << 20;

// Under a window, what the system may hold of a direction's bytes sent on, beyond the line.
const int WindowSendBufferBytes = 64 * 1024;

size_t QueueLimit(const CShapingRules& rules)
{
    return rules.WindowBytes > 0 ? static_cast<size_t>(rules.WindowBytes) : QueueLimitBytes;
}

int64_t MicrosecondsBetween(CClock::time_point from, CClock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
}

// Receives are sized to about 2 ms of the link so that a limited rate leaves smoothly, not in bursts.
size_t ReceiveSize(int64_t bitsPerSecond)
{
    const int64_t most = 64 * 1024, least = 4 * 1024;
    if (bitsPerSecond <= 0)
        return most;
    return static_cast<size_t>(std::min(most, std::max(least, bitsPerSecond / 8 / 500)));
}

} // namespace

// Bytes a direction may still receive; a receive may run it into debt, which later receives wait out, so the
// long-run rate is exact whatever sizes the receives return. Unused tokens build up to about 10 ms of the link,
// enough to cover a late wake-up without letting a burst through.
class CTokenBucket {
public:
    // Microseconds to wait before the next receive at this rate (0: now).
    int64_t WaitBefore(int64_t bitsPerSecond, CClock::time_point now)
    {
        std::lock_guard<std::mutex> guard(Lock);
        const double bytesPerSecond = static_cast<double>(bitsPerSecond) / 8;
        if (bitsPerSecond <= 0) {
            Tokens = 0;
        } else {
            const double burst = std::max(16.0 * 1024, bytesPerSecond / 100);
            Tokens = std::min(burst, Tokens + bytesPerSecond * static_cast<double>(MicrosecondsBetween(Last, now)) / 1e6);
        }
        Last = now;
        if (Tokens >= 0)
            return 0;
        return std::max<int64_t>(1, static_cast<int64_t>(-Tokens / bytesPerSecond * 1e6));
    }
    void Spend(long bytes)
    {
        std::lock_guard<std::mutex> guard(Lock);
        Tokens -= static_cast<double>(bytes);
    }

private:
    std::mutex Lock;
    double Tokens = 0;
    CClock::time_point Last = CClock::now();
};

namespace {

struct CChunk {
    CClock::time_point Due; // when the far end may see it
    std::string Bytes;
};

// One direction of one connection: bytes received wait in order until due, then go out as the peer takes them.
struct CFlow {
    CFlow(const CSocket& from, const CSocket& to, CTokenBucket& bucket, std::atomic<int64_t>& counter)
        : From(&from), To(&to), Bucket(&bucket), Counter(&counter)
    {
    }
    const CSocket* From;
    const CSocket* To;
    CTokenBucket* Bucket;
    std::atomic<int64_t>* Counter;
    int64_t Limit = -1; // bytes after which nothing more is sent; -1: none
    // On a real link a connection's first bytes wait for the handshake's round trip; here the client's side of
    // the handshake ends at once on loopback, so its flow holds its bytes back that long after the accept.
    CClock::time_point Opened = CClock::time_point::min();
    std::deque<CChunk> Queue;
    size_t Queued = 0, HeadSent = 0;
    int64_t Forwarded = 0;
    bool SourceEnded = false, Shut = false, Blocked = false;

    bool AtLimit() const { return Limit >= 0 && Forwarded >= Limit; }
};

// Sends what is due; false when the connection broke.
bool Release(CFlow& flow, CClock::time_point now)
{
    while (!flow.Queue.empty() && flow.Queue.front().Due <= now && !flow.AtLimit()) {
        const std::string& head = flow.Queue.front().Bytes;
        size_t size = head.size() - flow.HeadSent;
        if (flow.Limit >= 0)
            size = std::min(size, static_cast<size_t>(flow.Limit - flow.Forwarded));
        const long sent = SendSome(*flow.To, head.data() + flow.HeadSent, size);
        flow.Blocked = sent == SocketWouldBlock;
        if (flow.Blocked)
            return true;
        if (sent < 0)
            return false;
        flow.HeadSent += static_cast<size_t>(sent);
        flow.Queued -= static_cast<size_t>(sent);
        flow.Forwarded += sent;
        *flow.Counter += sent;
        if (flow.HeadSent == head.size()) {
            flow.Queue.pop_front();
            flow.HeadSent = 0;
        }
    }
    if (flow.Queue.empty() && flow.SourceEnded && !flow.Shut) {
        ShutdownSending(*flow.To);
        flow.Shut = true;
    }
    return true;
}

// Puts the flow's sockets into the wait and shortens its time-out to the next moment the flow can move.
void PlanWait(CFlow& flow, int index, const CShapingRules& rules, CClock::time_point now, CSocketWait& wait,
              int64_t* timeout)
{
    if (!flow.SourceEnded && flow.Queued < QueueLimit(rules) && !flow.AtLimit()) {
        const int64_t rateWait = flow.Bucket->WaitBefore(rules.RateBitsPerSecond, now);
        if (rateWait == 0)
            wait.Read[index] = flow.From;
        else
            *timeout = std::min(*timeout, rateWait);
    }
    if (flow.Blocked)
        wait.Write[index] = flow.To;
    else if (!flow.Queue.empty() && !flow.AtLimit())
        *timeout = std::min(*timeout, std::max<int64_t>(0, MicrosecondsBetween(now, flow.Queue.front().Due)));
}

// Takes what the source has into the delay line; false when the connection broke.
bool Receive(CFlow& flow, const CShapingRules& rules, CClock::time_point now)
{
    std::string bytes(ReceiveSize(rules.RateBitsPerSecond), '\0');
    const long received = ReceiveSome(*flow.From, &bytes[0], bytes.size());
    if (received == SocketWouldBlock)
        return true;
    if (received == SocketFailed)
        return false;
    if (received == SocketEnded) {
        flow.SourceEnded = true;
        return true;
    }
    bytes.resize(static_cast<size_t>(received));
    if (rules.RateBitsPerSecond > 0)
        flow.Bucket->Spend(received);
    flow.Queued += bytes.size();
    const std::chrono::milliseconds delay(rules.DelayMs);
    flow.Queue.push_back({std::max(now, flow.Opened + 2 * delay) + delay, std::move(bytes)});
    return true;
}

// Waits for the client to close after the end of its stream was sent, up to a moment: under Wine a socket closed
// right after its last send sometimes never delivered the end of the stream, and the client waited on.
void Linger(const CSocket& client, const std::atomic<bool>& stop)
{
    char discard[4096];
    const CClock::time_point until = CClock::now() + std::chrono::seconds(2);
    while (!stop && CClock::now() < until) {
        if (!WaitReadable(client, 20))
            continue;
        const long received = ReceiveSome(client, discard, sizeof discard);
        if (received == SocketEnded || received == SocketFailed)
            return;
    }
}

} // namespace

struct CShapingProxy::CConnection {
    CSocket Client, Server;
    CClock::time_point Opened = CClock::now();
    int64_t FaultAfter = -1;
    bool Stall = false;
    std::atomic<bool> Done{false};
    std::thread Thread;
};

CShapingProxy::CShapingProxy(int targetPort, int listenPort, const CShapingRules& rules)
    : TargetPort(targetPort), Listener(ListenLoopback(listenPort)), Settings(rules)
{
    Buckets[0] = std::make_unique<CTokenBucket>();
    Buckets[1] = std::make_unique<CTokenBucket>();
    if (!Listener.Valid())
        return;
    BoundPort = LocalPort(Listener);
    Acceptor = std::thread([this] { AcceptLoop(); });
}

CShapingProxy::~CShapingProxy()
{
    Stop = true;
    if (Acceptor.joinable())
        Acceptor.join();
    for (const std::unique_ptr<CConnection>& connection : Connections)
        connection->Thread.join();
}

void CShapingProxy::SetRules(const CShapingRules& rules)
{
    std::lock_guard<std::mutex> guard(Lock);
    Settings = rules;
}

CShapingRules CShapingProxy::Rules() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Settings;
}

void CShapingProxy::AcceptLoop()
{
    while (!Stop) {
        if (!WaitReadable(Listener, 20))
            continue;
        CSocket client = AcceptConnection(Listener);
        if (!client.Valid())
            continue;
        ++Accepted;
        ReapFinished();
        Start(std::move(client));
    }
}

void CShapingProxy::Start(CSocket client)
{
    auto connection = std::make_unique<CConnection>();
    connection->Server = ConnectLoopback(TargetPort);
    if (!connection->Server.Valid())
        return; // the client sees its connection closed, as if the server had refused it
    connection->Client = std::move(client);
    MakeNonBlocking(connection->Client);
    MakeNonBlocking(connection->Server);
    std::lock_guard<std::mutex> guard(Lock);
    if (Settings.WindowBytes > 0) {
        LimitSendBuffer(connection->Client, WindowSendBufferBytes);
        LimitSendBuffer(connection->Server, WindowSendBufferBytes);
    }
    if (Settings.CutConnections > 0) {
        --Settings.CutConnections;
        connection->FaultAfter = Settings.CutAfterBytes;
        connection->Stall = Settings.StallInsteadOfCut;
    }
    CConnection& started = *connection;
    Connections.push_back(std::move(connection));
    started.Thread = std::thread([this, &started] { Pump(started); });
}

void CShapingProxy::ReapFinished()
{
    std::lock_guard<std::mutex> guard(Lock);
    for (auto i = Connections.begin(); i != Connections.end();) {
        if (!(*i)->Done) {
            ++i;
            continue;
        }
        (*i)->Thread.join();
        i = Connections.erase(i);
    }
}

void CShapingProxy::Pump(CConnection& connection)
{
    CFlow flows[2] = {{connection.Client, connection.Server, *Buckets[0], ToServer},
                      {connection.Server, connection.Client, *Buckets[1], ToClient}};
    flows[0].Opened = connection.Opened;
    flows[1].Limit = connection.FaultAfter;
    bool intact = true;
    while (!Stop && intact) {
        const CShapingRules rules = Rules();
        CClock::time_point now = CClock::now();
        intact = Release(flows[0], now) && Release(flows[1], now);
        const bool faulted = flows[1].AtLimit();
        if (!intact || (faulted && (!connection.Stall || flows[0].SourceEnded)) || (flows[0].Shut && flows[1].Shut))
            break;
        CSocketWait wait;
        int64_t timeout = StopCheckMicroseconds;
        PlanWait(flows[0], 0, rules, now, wait, &timeout);
        PlanWait(flows[1], 1, rules, now, wait, &timeout);
        WaitForSockets(wait, timeout);
        now = CClock::now();
        for (int i = 0; i < 2 && intact; ++i)
            intact = !wait.Readable[i] || Receive(flows[i], rules, now);
    }
    // The client receives the end of the stream after every byte sent so far.
    connection.Server.Close();
    ShutdownSending(connection.Client);
    Linger(connection.Client, Stop);
    connection.Client.Close();
    connection.Done = true;
}
