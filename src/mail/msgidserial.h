// MSGID serials. Equal serials make other systems drop replies as
// duplicates, so every serial a run gives is later than the one before, and
// serials are unique across runs, not only within one: the last serial given
// is kept in a small state file, and a run's first serial is the larger of
// the clock and that serial plus one.
#pragma once

#include <cstdint>
#include <string>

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

// Forgets the MSGID serials handed out so far, as at the start of a run, and
// keeps no state file.
void reset_msgid_serials_for_testing();
