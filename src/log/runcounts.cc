#include "log/runcounts.h"

#include <cstdio>


namespace {

RunCounts unread_counts;
RunCounts* counts_in_use = &unread_counts;

}  // namespace

RunCounts& run_counts() { return *counts_in_use; }

UseRunCounts::UseRunCounts(RunCounts& counts) : previous_(counts_in_use) {
  counts_in_use = &counts;
}
UseRunCounts::~UseRunCounts() { counts_in_use = previous_; }

std::string SummaryLine(const RunCounts& counts, double seconds, std::string_view hits_limit) {
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.2f s", seconds);
  const std::string packet =
      counts.packet_name.empty()
          ? std::string("no packet")
          : "packet " + counts.packet_name + " of " + std::to_string(counts.packet_size) + " bytes";
  return "Summary: " + std::to_string(counts.requests_read) + " requests read, " +
         std::to_string(counts.requests_new) + " new, " +
         std::to_string(counts.requests_answered) + " answered, " +
         std::to_string(counts.hits_listed) + " hits listed, " +
         std::to_string(counts.hits_held_back) + " held back by " +
         std::string(hits_limit) + ", " +
         std::to_string(counts.reply_parts) + " reply parts, " + packet + ", " + elapsed;
}
