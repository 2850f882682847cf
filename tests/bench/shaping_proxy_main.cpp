// shaping-proxy: CShapingProxy as a program, for the network benchmark and for trying the updater by hand.
// Usage: shaping-proxy --target PORT [--listen PORT] [--rtt-ms N] [--rate-mbit N] [--cut-after BYTES]
//                      [--cut-count K] [--stall] [--window BYTES] [--log-every-ms N]
// Prints "port N" once listening, with --log-every-ms a line "at MS to-server B to-client B" (the bytes so far)
// every N ms from then on; on SIGINT or SIGTERM prints what passed and ends.
#include <algorithm>
#include <chrono>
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

struct COptions {
    int Listen = 0, Target = 0;
    int LogEveryMs = 0; // 0: no line while it runs
    CShapingRules Rules;
};

bool ReadOptions(int argc, char** argv, COptions* options)
{
    CShapingRules* rules = &options->Rules;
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
            options->Listen = static_cast<int>(value);
        else if (name == "--target")
            options->Target = static_cast<int>(value);
        else if (name == "--rtt-ms")
            rules->DelayMs = static_cast<int>(value / 2); // each direction holds half of the round trip
        else if (name == "--rate-mbit")
            rules->RateBitsPerSecond = static_cast<int64_t>(value * 1e6);
        else if (name == "--cut-after")
            rules->CutAfterBytes = static_cast<int64_t>(value);
        else if (name == "--cut-count")
            rules->CutConnections = static_cast<int>(value);
        else if (name == "--window")
            rules->WindowBytes = static_cast<int64_t>(value);
        else if (name == "--log-every-ms")
            options->LogEveryMs = static_cast<int>(value);
        else
            return false;
    }
    return options->Target > 0;
}

void PrintCounts(const char* prefix, const CShapingProxy& proxy)
{
    std::printf("%s to-server %lld to-client %lld\n", prefix, static_cast<long long>(proxy.BytesToServer()),
                static_cast<long long>(proxy.BytesToClient()));
    std::fflush(stdout);
}

// Until a signal, with a line of the bytes so far at every step of logEveryMs (none when 0).
void RunUntilSignal(const CShapingProxy& proxy, int logEveryMs)
{
    using CClock = std::chrono::steady_clock;
    const CClock::time_point started = CClock::now();
    const std::chrono::milliseconds step(logEveryMs > 0 ? logEveryMs : 0), poll(50);
    CClock::time_point due = started + step;
    while (!Ending) {
        std::this_thread::sleep_until(logEveryMs > 0 ? std::min(due, CClock::now() + poll) : CClock::now() + poll);
        if (logEveryMs <= 0 || CClock::now() < due)
            continue;
        const double ms = std::chrono::duration<double, std::milli>(CClock::now() - started).count();
        const std::string at = "at " + std::to_string(static_cast<long long>(ms + 0.5));
        PrintCounts(at.c_str(), proxy);
        due += step;
    }
}

} // namespace

int main(int argc, char** argv)
{
    COptions options;
    if (!ReadOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: shaping-proxy --target PORT [--listen PORT] [--rtt-ms N] [--rate-mbit N] "
                             "[--cut-after BYTES] [--cut-count K] [--stall] [--window BYTES] [--log-every-ms N]\n");
        return 2;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    CShapingProxy proxy(options.Target, options.Listen, options.Rules);
    if (proxy.Port() == 0) {
        std::fprintf(stderr, "shaping-proxy: cannot listen on 127.0.0.1:%d\n", options.Listen);
        return 1;
    }
    std::printf("port %d\n", proxy.Port());
    std::fflush(stdout);
    RunUntilSignal(proxy, options.LogEveryMs);
    const std::string connections = "connections " + std::to_string(proxy.ConnectionsAccepted());
    PrintCounts(connections.c_str(), proxy);
    return 0;
}
