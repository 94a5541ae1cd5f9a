// The packet builder: at the end of the run every reply file that the reply
// writer (mail/reply.h) left in the temporary directory is gathered into one
// Type-2 mail packet in the tosser's inbound directory.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/netaddress.h"

// What the run's packet is made of and where it goes.
struct PacketJob {
  std::string temp_name = {};    // the run's temporary name for it; its base name names the packet
  std::string tempdir = {};      // where the reply files wait
  std::string inbound = {};      // the tosser's inbound directory, where the packet goes
  platform::DateTime time = {};  // the packet header's date and time (month 1 to 12)
  NetAddress origin = {};        // the sender; a point makes a Type-2+ header
  NetAddress destination = {};   // the receiver; so does a point here
};

// Builds the run's packet in `job.inbound`, named after the base name of
// `job.temp_name` with ".PKT" (the next free name when a packet of that
// name is still waiting there), from every file in `job.tempdir` whose
// name begins with "REPL", and deletes those files once the packet carries
// its name. The packet is written under a name ending in ".PK~" and renamed
// when complete; a run that stops meanwhile removes it. Returns 0; every
// failure ends the run.
int PackMsgPackets(const PacketJob& job);

// Whether the bytes are exactly one whole packed message, as the packer
// demands of every reply file and every journaled message it takes.
bool holds_one_packed_message(std::string_view bytes);

// Creates the flag file `path`, or empties it and so sets its time, once the
// run's packet is published: the semaphore that tells a tosser or mailer to
// look now. A link under the name is never followed, nor is anything but a
// plain file touched. A flag that cannot be raised is named in the log; the
// packet is delivered all the same, and the run goes on.
void RaisePacketFlag(const std::string& path);
