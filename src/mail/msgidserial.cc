#include "mail/msgidserial.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include "log/log.h"
#include "platform/fatal.h"
#include "platform/clock.h"
#include "platform/disk.h"
#include "platform/publish.h"

namespace {

MsgidSerials process_serials;
MsgidSerials* serials_in_use = &process_serials;

// The serial a state file holds: its decimal number; none when it cannot be
// read or holds anything else.
std::optional<std::uint32_t> read_serial_file(const std::string& path) {
  platform::File file = platform::open_file(path, platform::OpenFor::reading_no_links);
  if (!file) return std::nullopt;
  char text[16] = {};
  const long got = file.read(text, sizeof text - 1);
  if (got <= 0) return std::nullopt;
  std::uint32_t serial = 0;
  const auto [end, error] = std::from_chars(text, text + got, serial);
  if (error != std::errc() || end == text || (end != text + got && *end != '\n')) return std::nullopt;
  return serial;
}

// A serial this far ahead of the clock was never given by a run on this
// clock: the state is damaged (or was written by hand), and going on from it
// would soon wrap the serials round to 0. A run gives one serial a reply and
// at most one a second of the clock's own, so a backlog of N replies leaves
// the state about N ahead: 100,000 replies more than a day. A year ahead
// takes a backlog of over 31 million replies, and still leaves the serials
// of this century decades before they wrap.
constexpr std::uint32_t kSerialAheadLimit = 366 * 24 * 60 * 60;

// The serial a state file holds, unless it is too far ahead of `now` to be
// one a run gave; that is logged and counts as no serial.
std::optional<std::uint32_t> plausible_serial(const std::string& path, std::uint32_t now) {
  const std::optional<std::uint32_t> serial = read_serial_file(path);
  if (!serial || *serial <= now) return serial;
  if (*serial - now <= kSerialAheadLimit) {
    // Taken, but the sysop can see both values should the clock be wrong.
    printlog("MSGID serial state " + path + " holds " + std::to_string(*serial) +
                 ", ahead of the clock's " + std::to_string(now) + ": the run goes on from it\n",
             2);
    return serial;
  }
  printlog("MSGID serial state " + path + " holds " + std::to_string(*serial) +
               ", more than a year ahead of the clock: taken as damaged, the clock is used\n",
           1);
  return std::nullopt;
}

}  // namespace

MsgidSerials* use_msgid_serials(MsgidSerials* serials) {
  MsgidSerials* const previous = serials_in_use;
  serials_in_use = serials ? serials : &process_serials;
  return previous == &process_serials ? nullptr : previous;
}

void StartMsgidSerials(const std::string& state_path) {
  serials_in_use->state_path = state_path;
  // A run stopped between writing the new state and naming it left it under
  // the new name only: the larger of the two is the last serial given.
  const auto now = static_cast<std::uint32_t>(platform::calendar_time());
  const std::optional<std::uint32_t> named = plausible_serial(state_path, now);
  const std::optional<std::uint32_t> unnamed =
      plausible_serial(platform::replacement_name_of(state_path), now);
  std::optional<std::uint32_t>& kept = serials_in_use->kept;
  kept = named;
  if (unnamed && (!kept || *unnamed > *kept)) kept = unnamed;
  serials_in_use->last = kept;
}

namespace {

// Writes `serial` as the state (see KeepMsgidSerial); true once named.
bool write_state(const std::string& state_path, std::uint32_t serial) {
  // One of the two names always holds the last serial given.
  const std::optional<platform::PublishFailure> failure =
      platform::replace_with_text(state_path, std::to_string(serial) + "\n");
  // Once named, the state is kept even when its directory could not be
  // synced: the serials go on from it.
  return failure == platform::PublishFailure::none ||
         failure == platform::PublishFailure::sync_directory;
}

// Blocks grow with the run's use, so that a run of a few replies reserves
// few serials (a kill leaves the state at most that far ahead) and a large
// run writes the state seldom.
constexpr std::uint32_t kSmallestBlock = 256;
constexpr std::uint32_t kLargestBlock = 4096;

// Reserves the block that begins at `first`, or stops the run: a serial that
// is not on the device could be given again after a kill.
void reserve_block(MsgidSerials& state, std::uint32_t first) {
  const std::uint32_t block = std::clamp(state.given, kSmallestBlock, kLargestBlock);
  const std::uint32_t end = first > UINT32_MAX - (block - 1) ? UINT32_MAX : first + (block - 1);
  if (!write_state(state.state_path, end)) {
    error_abort("Could not reserve MSGID serials in " + state.state_path + ". Program halted");
  }
  state.reserved_end = end;
  state.kept = end;
}

}  // namespace

std::uint32_t NextMsgidSerial() {
  MsgidSerials& state = *serials_in_use;
  const auto now = static_cast<std::uint32_t>(platform::calendar_time());
  const std::optional<std::uint32_t>& last = state.last;
  const std::uint32_t serial = last && now <= *last ? *last + 1 : now;
  if (!state.state_path.empty() && (!state.reserved_end || serial > *state.reserved_end)) {
    reserve_block(state, serial);
  }
  state.last = serial;
  ++state.given;
  return serial;
}

bool KeepMsgidSerial() {
  MsgidSerials& state = *serials_in_use;
  if (state.state_path.empty() || !state.last || state.last == state.kept) return true;
  if (!write_state(state.state_path, *state.last)) return false;
  state.kept = state.last;
  state.reserved_end = state.last;
  return true;
}

const std::string& MsgidSerialStatePath() { return serials_in_use->state_path; }
