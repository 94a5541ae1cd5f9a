#include "log/runtiming.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The processor time of the whole process, user and system.
double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

constexpr const char* kPhaseNames[] = {"configuration", "file areas", "index",   "conference",
                                       "search",        "listing",    "journal", "packet"};
static_assert(std::size(kPhaseNames) == static_cast<std::size_t>(RunPhase::count));

}  // namespace

void StartRunTiming(RunTiming& timing) {
  timing.enabled = true;
  timing.current = RunPhase::configuration;
  timing.current_wall_since = wall_seconds();
  timing.current_cpu_since = cpu_seconds();
}

RunPhase SwitchRunPhase(RunTiming& timing, RunPhase phase) {
  const double wall = wall_seconds();
  const double cpu = cpu_seconds();
  const auto index = static_cast<std::size_t>(timing.current);
  timing.wall[index] += wall - timing.current_wall_since;
  timing.cpu[index] += cpu - timing.current_cpu_since;
  timing.current_wall_since = wall;
  timing.current_cpu_since = cpu;
  const RunPhase previous = timing.current;
  timing.current = phase;
  return previous;
}

std::vector<std::string> TimingLines(RunTiming& timing, std::uint64_t packet_bytes) {
  std::vector<std::string> lines;
  if (!timing.enabled) return lines;
  SwitchRunPhase(timing, timing.current);
  for (std::size_t phase = 0; phase < std::size(kPhaseNames); ++phase) {
    char line[160];
    std::snprintf(line, sizeof line, "Timing: %s %.3f s wall, %.3f s CPU", kPhaseNames[phase],
                  timing.wall[phase], timing.cpu[phase]);
    std::string text = line;
    if (phase == static_cast<std::size_t>(RunPhase::journal)) {
      text += ", " + std::to_string(timing.journal_bytes) + " bytes";
    } else if (phase == static_cast<std::size_t>(RunPhase::packet)) {
      text += ", " + std::to_string(packet_bytes) + " bytes";
    }
    lines.push_back(text);
  }
  return lines;
}
