// What a run did, counted on its way for the summary line that the sysop
// can switch on: the scan, the listing and the packer each add their part
// to the record the run installs with UseRunCounts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "log/runtiming.h"

struct RunCounts {
  std::uint64_t requests_read = 0;      // requests found in the conference
  std::uint64_t requests_new = 0;       // of those, the ones this run took up
  std::uint64_t requests_answered = 0;  // the ones that got a reply
  std::uint64_t hits_listed = 0;        // hits shown in the replies
  std::uint64_t hits_held_back = 0;     // hits left out by the limit of hits per request
  std::uint64_t reply_parts = 0;        // netmails put into the packet
  std::string packet_name;              // the packet's file name; empty until it has one
  std::uint64_t packet_size = 0;        // its bytes
  RunTiming timing;                     // where the time went, when asked
};

// The record of the run in progress; outside a run, one that nobody reads.
RunCounts& run_counts();

// Makes `counts` the record that run_counts gives until it goes out of
// scope; then the one before is back.
class UseRunCounts {
 public:
  explicit UseRunCounts(RunCounts& counts);
  ~UseRunCounts();
  UseRunCounts(const UseRunCounts&) = delete;
  UseRunCounts& operator=(const UseRunCounts&) = delete;

 private:
  RunCounts* previous_;
};

// The summary line: "Summary: 2000 requests read, 1500 new, 1200 answered,
// 70583 hits listed, 0 held back by MAXHITS, 1210 reply parts, packet
// KEST0005.PKT of 1234567 bytes, 2.41 s". `hits_limit` names the setting
// that holds hits back.
std::string SummaryLine(const RunCounts& counts, double seconds, std::string_view hits_limit);
