// A TCP proxy on 127.0.0.1 that shapes what passes like a slow or faulty network: delay, rate, cuts and stalls.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "support/loopback_socket.h"

class CTokenBucket; // the rate limit of one direction, shared by its connections

// How the proxy treats the traffic; may be changed while connections run.
struct CShapingRules {
    int DelayMs = 0;               // one way, in each direction: a round trip takes twice this longer
    int64_t RateBitsPerSecond = 0; // per direction, shared by every connection; 0: unlimited
    int64_t CutAfterBytes = 0;     // server to client bytes after which a faulted connection ends...
    int CutConnections = 0;        // ...for this many of the next connections accepted, counted down
    bool StallInsteadOfCut = false; // a faulted connection stays open but forwards nothing more to the client
    // A direction of a connection stops reading while this much waits in its line, as a sender stops at the
    // receiver's window, so that a reader that takes its bytes slowly also takes the link slowly; the system's
    // send buffers of a connection started meanwhile are held small, so that they add little to it. 0: 16 MiB,
    // and the system's own buffers.
    int64_t WindowBytes = 0;
};

class CShapingProxy {
public:
    // Listens on 127.0.0.1 at listenPort (0: the system picks one) and forwards to 127.0.0.1:targetPort.
    explicit CShapingProxy(int targetPort, int listenPort = 0, const CShapingRules& rules = CShapingRules());
    // Ends every connection and joins every thread.
    ~CShapingProxy();
    CShapingProxy(const CShapingProxy&) = delete;
    CShapingProxy& operator=(const CShapingProxy&) = delete;

    // 0 when the port could not be bound.
    int Port() const { return BoundPort; }
    void SetRules(const CShapingRules& rules);
    CShapingRules Rules() const;

    int64_t ConnectionsAccepted() const { return Accepted; }
    int64_t BytesToServer() const { return ToServer; }
    int64_t BytesToClient() const { return ToClient; }

private:
    struct CConnection;
    void AcceptLoop();
    void Start(CSocket client);
    void Pump(CConnection& connection);
    void ReapFinished();

    const int TargetPort;
    CSocket Listener;
    int BoundPort = 0;
    mutable std::mutex Lock; // guards Settings and Connections
    CShapingRules Settings;
    std::list<std::unique_ptr<CConnection>> Connections;
    std::atomic<bool> Stop{false};
    std::atomic<int64_t> Accepted{0}, ToServer{0}, ToClient{0};
    std::unique_ptr<CTokenBucket> Buckets[2]; // to the server, to the client
    std::thread Acceptor;
};
