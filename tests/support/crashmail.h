// A real tosser on the other side: crashmail, set up in a directory of its
// own, tosses the packets in its inbound into a *.MSG netmail directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/blackbox.h"

namespace testing_support {

// What a *.MSG reader sees of a netmail that the tosser stored.
struct StoredNetmail {
  std::string from, to, subject, text;
  std::uint16_t dest_node = 0, orig_node = 0, orig_net = 0, dest_net = 0;
  std::uint16_t dest_zone = 0, orig_zone = 0, dest_point = 0, orig_point = 0, attribute = 0;
};

StoredNetmail read_stored_netmail(const fs::path& path);

// crashmail's working directory, laid out from the fixture configuration
// (our address 2:246/1, netmail imported whatever its destination).
struct Tosser {
  fs::path root;
  fs::path inbound() const { return root / "inbound"; }
};

// What a tosser is set up otherwise than the fixture.
struct TosserSetup {
  std::string aka = "2:246/1.0";          // the tosser's address
  bool check_packet_destination = false;  // CHECKPKTDEST: a packet not to `aka` goes .bad
};
Tosser make_tosser(const fs::path& directory, const TosserSetup& setup = {});

struct TossResult {
  RunResult run;
  std::string log;                     // crashmail.log
  bool inbound_empty = false;          // every packet accepted (none left or renamed .bad)
  bool bad_empty = false;              // nothing went to the BAD area
  std::vector<StoredNetmail> netmail;  // 2.msg, 3.msg, ... in order (crashmail keeps 1.msg free)
};

// Runs crashmail's TOSS; fails the calling test when crashmail is missing.
TossResult toss(const Tosser& tosser);

// Lays out a tosser in `directory`, puts a copy of `packet` into its inbound
// and tosses it.
TossResult toss_packet(const fs::path& packet, const fs::path& directory,
                       const TosserSetup& setup = {});

}  // namespace testing_support
