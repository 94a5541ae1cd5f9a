// MSGID serials. Equal serials make other systems drop replies as
// duplicates, so every serial a run gives is later than the one before, and
// serials are unique across runs, not only within one: the state file keeps
// the end of the block of serials the run may give, reserved (and on the
// device) before any reply carries one of them, so that a run killed or
// stopped at any moment never leaves a serial to be given again. A run's
// first serial is the larger of the clock and the kept serial plus one; a
// run that ends normally keeps its last serial given, so that unused
// reservations do not carry the serials ever further ahead of the clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Everything the serials of a run depend on. Each run owns a fresh one
// (mail/spool.h installs it); outside a run one for the process serves.
struct MsgidSerials {
  // The last serial of this run.
  std::optional<std::uint32_t> last;
  // The state file that keeps the last serial between runs, and the serial
  // it holds; no file in runs that keep none.
  std::string state_path;
  std::optional<std::uint32_t> kept;
  // The last serial the state file lets this run give without reserving
  // more; none before the first reservation.
  std::optional<std::uint32_t> reserved_end;
  // How many serials the run gave so far (the next block's size follows it).
  std::uint32_t given = 0;
};

// Makes `serials` the state the calls below use (none: the process's own)
// and gives back the one it replaces.
MsgidSerials* use_msgid_serials(MsgidSerials* serials);

// Reads the state file (none, or one that holds no number, counts as no
// serial); the run keeps its last serial there (KeepMsgidSerial).
void StartMsgidSerials(const std::string& state_path);

// The serial of the next reply: the clock, or one more than the last serial
// when the clock has not passed it. When the serial lies past the reserved
// block, a new block is reserved first; a run that keeps a state file and
// cannot write it stops there.
std::uint32_t NextMsgidSerial();

// Keeps the run's last serial in the state file in place of the reserved
// block's end; false when it could not be written. The run calls it once its
// replies are delivered.
bool KeepMsgidSerial();

// The state file named by StartMsgidSerials (empty when the run keeps none).
const std::string& MsgidSerialStatePath();

