// The packet builder: at the end of the run every reply file that the reply
// writer (mail/reply.h) left in the temporary directory is gathered into one
// Type-2 mail packet in the tosser's inbound directory.
#pragma once

#include <cstdint>
#include <string>

// Builds the run's packet in `inbound`, named after the base name of
// `temp_name` with ".PKT" (the next free name when a packet of that name is
// still waiting there), from every file in `tempdir` whose name begins with
// "REPL", and deletes those files once the packet carries its name. The
// packet is written under a name ending in ".PK~" and renamed when complete;
// a run that stops meanwhile removes it. `month` is 1 to 12. Returns 0;
// every failure ends the run.
int PackMsgPackets(const std::string& temp_name, const std::string& tempdir,
                   const std::string& inbound, int year, int month, int day, int hour,
                   int minute, int second, std::uint16_t orig_zone, std::uint16_t orig_net,
                   std::uint16_t orig_node, std::uint16_t dest_zone, std::uint16_t dest_net,
                   std::uint16_t dest_node);
