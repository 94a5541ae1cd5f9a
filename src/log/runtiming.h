// Where a run's time goes, phase by phase, for the sysop who asks with
// --timing (or runs at log level 4): each moment of the run is charged to
// exactly one phase, the one whose scope is innermost, so the phases add
// up to the whole run. Switched off, the scopes do nothing, so an ordinary
// run makes not one call more.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class RunPhase : std::size_t {
  configuration,  // options, configuration file, lock, log
  file_areas,     // farea.dat
  index,          // maxfiles.idx
  conference,     // reading and marking the requests
  search,         // finding each request's hits in the index
  listing,        // the hits' descriptions and the reply's text
  journal,        // the replies appended to the journal and committed
  packet,         // the packet made and published
  count
};

struct RunTiming {
  bool enabled = false;
  // Seconds of wall-clock and of processor time charged to each phase.
  std::array<double, static_cast<std::size_t>(RunPhase::count)> wall{};
  std::array<double, static_cast<std::size_t>(RunPhase::count)> cpu{};
  // The bytes of replies that went into the journal.
  std::uint64_t journal_bytes = 0;
  // The phase now charged, and since when.
  RunPhase current = RunPhase::configuration;
  double current_wall_since = 0;
  double current_cpu_since = 0;
};

// Starts charging the run's time, to the configuration phase.
void StartRunTiming(RunTiming& timing);

// Charges the time since the last switch to the phase in force and makes
// `phase` the one in force; returns the phase that was.
RunPhase SwitchRunPhase(RunTiming& timing, RunPhase phase);

// One line per phase with its wall-clock and processor time, and the bytes
// the journal and the packet took: "Timing: search 0.214 s wall, 0.209 s CPU".
std::vector<std::string> TimingLines(RunTiming& timing, std::uint64_t packet_bytes);

// Charges the run's time to `phase` for the length of the scope, then to
// the phase before.
class RunPhaseScope {
 public:
  RunPhaseScope(RunTiming& timing, RunPhase phase)
      : timing_(timing), previous_(timing.enabled ? SwitchRunPhase(timing, phase) : phase) {}
  ~RunPhaseScope() {
    if (timing_.enabled) SwitchRunPhase(timing_, previous_);
  }
  RunPhaseScope(const RunPhaseScope&) = delete;
  RunPhaseScope& operator=(const RunPhaseScope&) = delete;

 private:
  RunTiming& timing_;
  RunPhase previous_;
};
