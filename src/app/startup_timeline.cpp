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
    Clock::time_point Last;
    // Keeps only the pointer, so a phase name must outlive the log line; the callers pass string
    // literals.
    std::vector<std::pair<const char*, long long>> Phases; // the first counts from the process's creation
};
CTimeline Timeline;

} // namespace

void MarkStartupPhase(const char* phase)
{
    const Clock::time_point now = Clock::now();
    // No earlier mark exists to measure from, as Last is still unset.
    if (Timeline.Phases.empty()) {
        Timeline.Phases.emplace_back(phase, static_cast<long long>(MillisecondsSinceProcessStart()));
    } else {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - Timeline.Last).count();
        Timeline.Phases.emplace_back(phase, static_cast<long long>(elapsed));
    }
    // The time read on entry, so that recording one phase counts towards the next.
    Timeline.Last = now;
}

void LogStartupTimeline()
{
    std::string line = "start-up:";
    // Sums the phases up to the last mark, not to this call: 40, 5 and 120 ms give "window shown
    // 165 ms".
    long long total = 0;
    for (size_t i = 0; i < Timeline.Phases.size(); ++i) {
        line += std::string(i == 0 ? " " : ", ") + Timeline.Phases[i].first + " " +
                std::to_string(Timeline.Phases[i].second) + " ms";
        total += Timeline.Phases[i].second;
    }
    LogEvent(line + "; window shown " + std::to_string(total) + " ms after the process was created");
}
