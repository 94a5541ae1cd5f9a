#include "mail/msgidserial.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "log/log.h"
#include "platform/fatal.h"
#include "platform/clock.h"
#include "platform/disk.h"
#include "platform/publish.h"

namespace {

MsgidSerials process_serials;
MsgidSerials* serials_in_use = &process_serials;

// The state holds the serial twice, each copy with a checksum of its
// own: "<serial> <checksum>\n" two times. A copy damaged in place is told
// apart by its checksum and the other one used. An older version wrote the
// serial alone ("<serial>\n"), which is still read.
constexpr int kSlots = 2;

std::string slot_check(std::uint32_t serial) {
  std::uint32_t check = 0x811c9dc5u;
  for (const char digit : "kestra msgid " + std::to_string(serial)) {
    check ^= static_cast<std::uint8_t>(digit);
    check *= 0x01000193u;
  }
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(check));
  return text;
}

std::string state_text(std::uint32_t serial) {
  std::string text;
  for (int slot = 0; slot < kSlots; ++slot) {
    text += std::to_string(serial) + " " + slot_check(serial) + "\n";
  }
  return text;
}

std::optional<std::uint32_t> parse_number(std::string_view text) {
  std::uint32_t serial = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), serial);
  if (error != std::errc() || stop != text.data() + text.size() || text.empty()) return std::nullopt;
  return serial;
}

// What a state's bytes hold.
struct StateSerial {
  std::uint32_t serial = 0;
  bool checked = false;  // a copy whose checksum holds, not an older version's number
};

// The serial the state's bytes hold: the largest copy whose checksum holds,
// or an older version's lone number; none when no copy can be trusted.
std::optional<StateSerial> parse_serial(std::string_view bytes) {
  std::optional<StateSerial> found;
  int lines = 0;
  while (!bytes.empty() && lines++ < kSlots) {
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) break;
    const std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end + 1);
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
      // An older version's state: the number alone, and nothing after it.
      const std::optional<std::uint32_t> serial = parse_number(line);
      if (lines == 1 && bytes.empty() && serial) return StateSerial{*serial, false};
      continue;
    }
    const std::optional<std::uint32_t> serial = parse_number(line.substr(0, blank));
    if (serial && line.substr(blank + 1) == slot_check(*serial) &&
        (!found || *serial > found->serial)) {
      found = StateSerial{*serial, true};
    }
  }
  return found;
}

// An older version's number this far ahead of the clock was never given
// by a run on this clock: the state is damaged (or was written by hand),
// and going on from it would soon wrap the serials round to 0. A run gives
// one serial a reply and at most one a second of the clock's own, so a
// backlog of N replies leaves the state about N ahead: 100,000 replies more
// than a day. A year ahead takes a backlog of over 31 million replies, and
// still leaves the serials of this century decades before they wrap. A
// state whose checksums hold was written by a run and is gone on from
// however far ahead it lies: a run that could not trust its state went on
// from this far ahead.
constexpr std::uint32_t kSerialAheadLimit = 366 * 24 * 60 * 60;

// The serial to go on from when the state cannot be trusted: past any that
// a state could have reserved (none lies further ahead of the clock than
// the limit), so that no serial is given twice; never back to the clock.
std::uint32_t past_any_reservation(std::uint32_t now) {
  return now > UINT32_MAX - kSerialAheadLimit ? UINT32_MAX : now + kSerialAheadLimit;
}

void log_untrusted(const std::string& path, const std::string& why, std::uint32_t from) {
  printlog("MSGID serial state " + path + " " + why + ": taken as damaged, serials go on from " +
               std::to_string(from) + ", past any a run could have reserved\n",
           1);
}

// The serial the run goes on from, given what the state file holds.
std::optional<std::uint32_t> kept_serial(const std::string& path, const platform::StateFile& state,
                                         std::uint32_t now) {
  // No state at all: the first run. An unfinished one may have been
  // written by an older version that removed the state before its rename.
  if (state.found == platform::StateFound::missing) return std::nullopt;
  const std::optional<StateSerial> kept =
      state.found == platform::StateFound::read ? parse_serial(state.bytes) : std::nullopt;
  if (!kept) {
    log_untrusted(path,
                  state.found == platform::StateFound::unreadable ? "cannot be read as a file"
                                                                  : "holds no serial that can be trusted",
                  past_any_reservation(now));
    return past_any_reservation(now);
  }
  const std::uint32_t serial = kept->serial;
  if (serial <= now) return serial;
  if (kept->checked || serial - now <= kSerialAheadLimit) {
    // Taken, but the sysop can see both values should the clock be wrong.
    printlog("MSGID serial state " + path + " holds " + std::to_string(serial) +
                 ", ahead of the clock's " + std::to_string(now) + ": the run goes on from it\n",
             2);
    return serial;
  }
  log_untrusted(path, "holds " + std::to_string(serial) + ", more than a year ahead of the clock",
                past_any_reservation(now));
  return past_any_reservation(now);
}

}  // namespace

MsgidSerials* use_msgid_serials(MsgidSerials* serials) {
  MsgidSerials* const previous = serials_in_use;
  serials_in_use = serials ? serials : &process_serials;
  return previous == &process_serials ? nullptr : previous;
}

void StartMsgidSerials(const std::string& state_path) {
  serials_in_use->state_path = state_path;
  const auto now = static_cast<std::uint32_t>(platform::calendar_time());
  const platform::StateFile state = platform::read_state_file(
      state_path, [](std::string_view bytes) { return parse_serial(bytes).has_value(); });
  std::optional<std::uint32_t>& kept = serials_in_use->kept;
  kept = kept_serial(state_path, state, now);
  serials_in_use->last = kept;
}

namespace {

// Writes `serial` as the state (see KeepMsgidSerial); true once named.
bool write_state(const std::string& state_path, std::uint32_t serial) {
  // One of the two names always holds the last serial given.
  const std::optional<platform::PublishFailure> failure =
      platform::replace_with_text(state_path, state_text(serial));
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
    error_abort_about(state.state_path,
                      "Could not reserve MSGID serials in " + state.state_path + ". Program halted");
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
