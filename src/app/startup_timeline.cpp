// The start-up's phases, timed on the thread that starts the window.
#include "app/startup_timeline.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "support/update_log.h"

namespace {

using Clock = std::chrono::steady_clock;

struct CTimeline {
    bool Started = false;
    uint32_t StartAge = 0; // milliseconds from the process's creation to the first mark
    Clock::time_point Last;
    std::vector<std::pair<const char*, long long>> Phases;
};
CTimeline Timeline;

} // namespace

void MarkStartupPhase(const char* phase)
{
    const Clock::time_point now = Clock::now();
    if (!Timeline.Started) {
        Timeline.Started = true;
        Timeline.StartAge = MillisecondsSinceProcessStart();
        Timeline.Phases.emplace_back(phase, static_cast<long long>(Timeline.StartAge));
    } else {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - Timeline.Last).count();
        Timeline.Phases.emplace_back(phase, static_cast<long long>(elapsed));
    }
    Timeline.Last = now;
}

void LogStartupTimeline()
{
    std::string line = "start-up:";
    long long total = 0;
    for (size_t i = 0; i < Timeline.Phases.size(); ++i) {
        line += std::string(i == 0 ? " " : ", ") + Timeline.Phases[i].first + " " +
                std::to_string(Timeline.Phases[i].second) + " ms";
        total += Timeline.Phases[i].second;
    }
    LogEvent(line + "; window shown " + std::to_string(total) + " ms after the process was created");
}
