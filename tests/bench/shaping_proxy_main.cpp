// shaping-proxy: CShapingProxy as a program, for the network benchmark and for trying the updater by hand.
// Usage: shaping-proxy --target PORT [--listen PORT] [--rtt-ms N] [--rate-mbit N] [--cut-after BYTES]
//                      [--cut-count K] [--stall]
// Prints "port N" once listening; on SIGINT or SIGTERM prints what passed and ends.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "support/shaping_proxy.h"

namespace {

volatile std::sig_atomic_t Ending = 0;

void OnSignal(int) { Ending = 1; }

bool ReadOptions(int argc, char** argv, int* listen, int* target, CShapingRules* rules)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--stall") {
            rules->StallInsteadOfCut = true;
            continue;
        }
        if (i + 1 == argc)
            return false;
        const double value = std::atof(argv[++i]);
        if (name == "--listen")
            *listen = static_cast<int>(value);
        else if (name == "--target")
            *target = static_cast<int>(value);
        else if (name == "--rtt-ms")
            rules->DelayMs = static_cast<int>(value / 2); // each direction holds half of the round trip
        else if (name == "--rate-mbit")
            rules->RateBitsPerSecond = static_cast<int64_t>(value * 1e6);
        else if (name == "--cut-after")
            rules->CutAfterBytes = static_cast<int64_t>(value);
        else if (name == "--cut-count")
            rules->CutConnections = static_cast<int>(value);
        else
            return false;
    }
    return *target > 0;
}

} // namespace

int main(int argc, char** argv)
{
    int listen = 0, target = 0;
    CShapingRules rules;
    if (!ReadOptions(argc, argv, &listen, &target, &rules)) {
        std::fprintf(stderr, "usage: shaping-proxy --target PORT [--listen PORT] [--rtt-ms N] [--rate-mbit N] "
                             "[--cut-after BYTES] [--cut-count K] [--stall]\n");
        return 2;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    CShapingProxy proxy(target, listen, rules);
    if (proxy.Port() == 0) {
        std::fprintf(stderr, "shaping-proxy: cannot listen on 127.0.0.1:%d\n", listen);
        return 1;
    }
    std::printf("port %d\n", proxy.Port());
    std::fflush(stdout);
    while (!Ending)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::printf("connections %lld to-server %lld to-client %lld\n", static_cast<long long>(proxy.ConnectionsAccepted()),
                static_cast<long long>(proxy.BytesToServer()), static_cast<long long>(proxy.BytesToClient()));
    return 0;
}
