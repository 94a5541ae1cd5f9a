// MSGID serials. Equal serials make other systems drop replies as
// duplicates, so every serial a run gives is later than the one before, and
// serials are unique across runs, not only within one: the last serial given
// is kept in a small state file, and a run's first serial is the larger of
// the clock and that serial plus one.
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
};

// Makes `serials` the state the calls below use (none: the process's own)
// and gives back the one it replaces.
MsgidSerials* use_msgid_serials(MsgidSerials* serials);

// Reads the state file (none, or one that holds no number, counts as no
// serial); the run keeps its last serial there (KeepMsgidSerial).
void StartMsgidSerials(const std::string& state_path);

// The serial of the next reply: the clock, or one more than the last serial
// when the clock has not passed it.
std::uint32_t NextMsgidSerial();

// Keeps the run's last serial in the state file; false when it could not be
// written. The packer calls it before it packs the replies.
bool KeepMsgidSerial();

// The state file named by StartMsgidSerials (empty when the run keeps none).
const std::string& MsgidSerialStatePath();

