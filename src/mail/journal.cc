#include "mail/journal.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <random>
#include <string_view>

#include "log/log.h"
#include "mail/mailfile.h"
#include "mail/packet.h"
#include "platform/fatal.h"
#include "platform/paths.h"
#include "platform/publish.h"
#include "platform/runlock.h"

namespace {

SpoolJournal process_journal;
SpoolJournal* journal_in_use = &process_journal;
BatchBounds batch_bounds;

// The first line of every journal: a file without it is none of ours. It
// carries the journal's seed, a number drawn when the journal is made, from
// which every commit's checksum starts: a block left from an older journal
// cannot pass for one of this one's.
constexpr std::string_view kJournalHeader = "KESTRA spool journal 2 ";
// What an older version wrote: commits without checksums.
constexpr std::string_view kUncheckedHeader = "KESTRA spool journal 1\n";
constexpr std::size_t kSeedDigits = 16;

// The journal's checksum: 64-bit FNV-1a over every byte before the commit
// that carries it, the header and its seed included.
constexpr std::uint64_t kCheckStart = 0xcbf29ce484222325u;

std::uint64_t extend_check(std::uint64_t check, std::string_view bytes) {
  for (const char byte : bytes) {
    check ^= static_cast<std::uint8_t>(byte);
    check *= 0x100000001b3u;
  }
  return check;
}

std::string hex_digits(std::uint64_t value) {
  char text[kSeedDigits + 1];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return std::string(text, kSeedDigits);
}

std::string header_line(std::uint64_t seed) {
  return std::string(kJournalHeader) + hex_digits(seed) + "\n";
}

std::uint64_t fresh_seed() {
  std::random_device source;
  return (std::uint64_t{source()} << 32) ^ source();
}

// Whether the bytes begin as a journal of either version does.
bool begins_as_journal(std::string_view bytes) {
  return bytes.starts_with(kUncheckedHeader) ||
         (bytes.starts_with(kJournalHeader) &&
          bytes.size() > kJournalHeader.size() + kSeedDigits &&
          bytes[kJournalHeader.size() + kSeedDigits] == '\n');
}

// Records are appended in pieces of about this size while a batch grows.
constexpr std::size_t kAppendPiece = 64 * 1024;

bool same_file(const platform::FileStatus& one, const platform::FileStatus& other) {
  return one.device == other.device && one.inode == other.inode;
}

[[noreturn]] void journal_failed(const std::string& path) {
  error_abort("Could not write the reply journal " + path + ". Program halted");
}

std::string record(char kind, std::string_view payload) {
  std::string text(1, kind);
  text += ' ';
  text += std::to_string(payload.size());
  text += '\n';
  text += payload;
  text += '\n';
  return text;
}

// The record that names the request the parts after it answer.
std::string answer_record(std::uint32_t number, std::string_view msgid) {
  return "A " + std::to_string(number) + " " + std::to_string(msgid.size()) + "\n" +
         std::string(msgid) + "\n";
}

// Adds records to what the journal writes next, and to its checksum.
void add_records(SpoolJournal& journal, std::string_view text) {
  journal.unwritten += text;
  journal.check = extend_check(journal.check, text);
}

// A commit: the checksum of every byte before it. Records count only once
// a commit whose checksum holds follows them.
void add_commit(SpoolJournal& journal) {
  add_records(journal, "C " + hex_digits(journal.check) + "\n");
}

// --- reading a journal that an earlier run left ---

struct JournalReader {
  std::string_view bytes;
  std::size_t at = 0;
  bool checked = true;  // commits carry checksums (the current version)

  // The next record's kind, its number (A only) and its payload (for a
  // commit: its checksum); false at the end or at a record cut short (the
  // rest is dropped).
  bool next(char& kind, std::uint32_t& number, std::string_view& payload) {
    const std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos || end == at) return false;
    const std::string_view line = bytes.substr(at, end - at);
    kind = line[0];
    if (kind == 'C') {
      if (checked ? line.size() != 2 + kSeedDigits || line[1] != ' ' : line.size() != 1) {
        return false;
      }
      payload = line.substr(checked ? 2 : 1);
      at = end + 1;
      return true;
    }
    if (line.size() < 3 || line[1] != ' ') return false;
    std::string_view rest = line.substr(2);
    if (kind == 'A') {
      const std::size_t blank = rest.find(' ');
      if (blank == std::string_view::npos || !read_number(rest.substr(0, blank), number)) {
        return false;
      }
      rest = rest.substr(blank + 1);
    }
    std::uint64_t length = 0;
    if (!read_number(rest, length)) return false;
    const std::size_t payload_at = end + 1;
    // The payload and the newline after it must both lie within the bytes.
    if (payload_at >= bytes.size() || length > bytes.size() - payload_at - 1 ||
        bytes[payload_at + length] != '\n') {
      return false;
    }
    payload = bytes.substr(payload_at, length);
    at = payload_at + length + 1;
    return true;
  }

  template <typename Number>
  static bool read_number(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
  }
};

// One reply a journal holds: the request and its packed messages.
struct JournaledReply {
  std::uint32_t number = 0;
  std::string msgid;
  std::vector<std::string_view> parts;
};

// What a journal left by an earlier run says: only what a commit whose
// checksum holds vouches for.
struct EarlierJournal {
  std::vector<JournaledReply> committed;
  std::vector<std::string> temporary_files;
  std::vector<std::string> foreign_replies;
  std::optional<std::string> packet;
  // Why the journal cannot be trusted at all; empty when it can.
  std::string damage;
};

// The records since the last commit, until one vouches for them.
struct UncommittedRecords {
  std::vector<JournaledReply> replies;
  std::vector<std::string> temporary_files;
  std::vector<std::string> foreign_replies;
  std::optional<std::string> packet;
};

void take_committed(UncommittedRecords& pending, EarlierJournal& earlier) {
  for (JournaledReply& reply : pending.replies) earlier.committed.push_back(std::move(reply));
  for (std::string& path : pending.temporary_files) {
    earlier.temporary_files.push_back(std::move(path));
  }
  if (pending.packet) {
    earlier.packet = std::move(pending.packet);
    earlier.foreign_replies = std::move(pending.foreign_replies);
  }
  pending = UncommittedRecords{};
}

EarlierJournal read_journal(std::string_view bytes) {
  EarlierJournal earlier;
  if (!begins_as_journal(bytes)) {
    earlier.damage = "it does not begin as a reply journal";
    return earlier;
  }
  const bool checked = !bytes.starts_with(kUncheckedHeader);
  JournalReader reader{bytes, bytes.find('\n') + 1, checked};
  UncommittedRecords pending;
  char kind = 0;
  std::uint32_t number = 0;
  std::string_view payload;
  std::size_t record_at = reader.at;
  while (reader.next(kind, number, payload)) {
    switch (kind) {
      case 'T': pending.temporary_files.emplace_back(payload); break;
      case 'A': pending.replies.push_back({number, std::string(payload), {}}); break;
      case 'P':
        if (pending.replies.empty()) return earlier;
        pending.replies.back().parts.push_back(payload);
        break;
      case 'C':
        // A commit whose checksum does not hold ends what the journal says:
        // the bytes from there on were never all on the device.
        if (checked && payload != hex_digits(extend_check(kCheckStart, bytes.substr(0, record_at)))) {
          return earlier;
        }
        take_committed(pending, earlier);
        break;
      case 'F': pending.foreign_replies.emplace_back(payload); break;
      case 'S': pending.packet = std::string(payload); break;
      default: return earlier;
    }
    record_at = reader.at;
  }
  // An older version's journal counts its temporary files, packet and
  // foreign files without a commit after them.
  if (!checked) {
    pending.replies.clear();
    take_committed(pending, earlier);
  }
  return earlier;
}

// Where the records of a journal may name files: the temporary directory,
// the inbound and the directory of temporary listings, each by a plain name
// directly inside it. The journal's own directory is the conference's, where
// a run makes no file: a record naming a message or a base file there is
// refused like any other.
// Names that begin as the run's own files do (kestra.cfg, kestra.msgid,
// kestra.log, the journal and the lock beside the conference) are never the
// run's to remove.
struct JournalPlaces {
  std::vector<std::string> directories;   // each as compose_path gives it, '/' at its end
  std::vector<std::string> own_prefixes;  // "kestra." and the journal's base name and a '.'

  bool allows(std::string_view path) const {
    const std::string_view directory = platform::directory_of(path);
    const std::string_view name = path.substr(directory.size());
    const bool own = std::ranges::any_of(
        own_prefixes, [&](const std::string& prefix) { return name.starts_with(prefix); });
    if (name.empty() || name == "." || name == ".." || own ||
        name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
      return false;
    }
    for (const std::string& allowed : directories) {
      if (directory == allowed) return true;
    }
    return false;
  }
};

// The names a record may not give are refused, logged and dropped; a packet
// named elsewhere, or a journaled message that the packer would not take
// from a reply file, makes the journal one not to be trusted at all.
void check_journal(EarlierJournal& earlier, const JournalPlaces& places, const std::string& path) {
  if (!earlier.damage.empty()) return;
  const auto refuse = [&](const std::string& named) {
    printlog("Refused " + named + ", named in the reply journal " + path +
                 ": no file of this run's directories; left alone\n",
             1);
  };
  for (auto* paths : {&earlier.temporary_files, &earlier.foreign_replies}) {
    std::erase_if(*paths, [&](const std::string& named) {
      if (places.allows(named)) return false;
      refuse(named);
      return true;
    });
  }
  if (earlier.packet && !places.allows(*earlier.packet)) {
    refuse(*earlier.packet);
    earlier.damage = "it names its packet outside the inbound";
    return;
  }
  for (const JournaledReply& reply : earlier.committed) {
    for (const std::string_view part : reply.parts) {
      if (!holds_one_packed_message(part)) {
        earlier.damage = "a reply in it is not one whole packed message";
        return;
      }
    }
  }
}

// A journal that cannot be trusted is never removed and never packed: it
// goes aside under a name of its own, for the sysop to look at.
void move_aside(const std::string& path, const std::string& damage) {
  platform::Disk& disk = platform::disk();
  for (int number = 1; number < 1000; ++number) {
    const std::string aside =
        path + ".damaged" + (number == 1 ? std::string() : "." + std::to_string(number));
    if (disk.rename_without_replacing(path, aside)) {
      disk.sync_directory(std::string(platform::directory_of(path)));
      printlog("The reply journal " + path + " is damaged (" + damage + "): moved aside as " +
                   aside + ", nothing in it is sent; the requests left unmarked are answered\n",
               1);
      return;
    }
    if (errno != EEXIST) break;
  }
  error_abort_about(path, "Could not move the damaged reply journal " + path + " aside. Program halted");
}

// Removes a file an earlier run of this configuration named, when it is a
// plain file of the run's user; any other is left and named in the log.
void remove_if_ours(const std::string& path) {
  platform::Disk& disk = platform::disk();
  const platform::PathKind kind = disk.path_kind(path);
  if (kind == platform::PathKind::missing) return;
  const std::optional<platform::FileOwnership> owner = platform::ownership(path);
  if (kind != platform::PathKind::regular || !owner || !owner->owned_by_us) {
    printlog("Left " + path + " where it is: not a file of this user\n", 1);
    return;
  }
  disk.remove(path);
}

// What a run takes over from the journal an earlier run left.
struct Takeover {
  std::vector<JournaledReply> replies;  // still to be delivered
  std::vector<std::string> to_remove;   // files of that run that must go
};

// Settles what an earlier run left: a packet it named is delivered (its
// replies and the foreign files in it are done with) when the unfinished
// packet is gone, whether it carries its name or the tosser took it;
// otherwise the unfinished packet goes and its replies are packed again.
Takeover settle(EarlierJournal& earlier) {
  Takeover takeover{std::move(earlier.committed), std::move(earlier.temporary_files)};
  if (earlier.packet) {
    const platform::PathKind packet = platform::disk().path_kind(*earlier.packet);
    // Whether the packet went out decides whether its replies go again: a
    // question that fails decides nothing.
    if (packet == platform::PathKind::unknown) {
      error_abort_about(*earlier.packet,
                        "Could not tell whether the packet " + *earlier.packet +
                            " of an earlier run was delivered. Program halted");
    }
    if (packet == platform::PathKind::missing) {
      takeover.replies.clear();
      for (std::string& path : earlier.foreign_replies) takeover.to_remove.push_back(path);
    } else {
      takeover.to_remove.push_back(*earlier.packet);
    }
  }
  if (!takeover.replies.empty()) {
    printlog(std::to_string(takeover.replies.size()) +
                 " replies of an earlier run go into this run's packet\n",
             2);
  }
  return takeover;
}

// The new journal's first bytes: the header with a fresh seed, the files
// of the earlier run still to be removed, and the replies carried over, all
// committed. Their packed messages' places are recorded as written.
std::string carried_over(const Takeover& takeover, SpoolJournal& journal) {
  const std::string header = header_line(fresh_seed());
  journal.check = extend_check(kCheckStart, header);
  std::string text = header;
  for (const std::string& path : takeover.to_remove) add_records(journal, record('T', path));
  for (const JournaledReply& reply : takeover.replies) {
    add_records(journal, answer_record(reply.number, reply.msgid));
    journal.answered_before[reply.number] = reply.msgid;
    for (const std::string_view part : reply.parts) {
      const std::string part_header = "P " + std::to_string(part.size()) + "\n";
      journal.committed.push_back(
          {text.size() + journal.unwritten.size() + part_header.size(), part.size()});
      add_records(journal, part_header);
      add_records(journal, part);
      add_records(journal, "\n");
    }
  }
  if (!journal.unwritten.empty()) add_commit(journal);
  text += journal.unwritten;
  journal.unwritten.clear();
  return text;
}

// Writes the journal's first bytes under a new name, syncs them, gives them
// the journal's name in place of the old journal and syncs the directory:
// one of the two names always holds a whole journal.
void write_new_journal(const std::string& path, const std::string& text) {
  if (platform::replace_with_text(path, text) != platform::PublishFailure::none) {
    journal_failed(path);
  }
}

// Writes every record waiting; with `sync` set, the journal is then synced.
void append_unwritten(SpoolJournal& journal, bool sync) {
  if (journal.failed) journal_failed(journal.path);
  if (!journal.unwritten.empty()) {
    if (!journal.file.write(journal.unwritten)) {
      journal.failed = true;
      journal_failed(journal.path);
    }
    journal.size += journal.unwritten.size();
    journal.unwritten.clear();
  }
  if (sync && !journal.file.sync()) {
    journal.failed = true;
    journal_failed(journal.path);
  }
}

// What the journal at `path` says, when an earlier run left one there; one
// not to trust is moved aside. `file` keeps the bytes the replies point into.
Takeover take_over(const std::string& path, const JournalPlaces& places,
                   platform::StateFile& file) {
  file = platform::read_state_file(path, begins_as_journal);
  // A journal that cannot be read may hold committed replies whose requests
  // are marked: it is never replaced unread.
  if (file.found == platform::StateFound::unreadable) {
    error_abort_about(path, "Could not read the reply journal " + path + ". Program halted");
  }
  if (file.found != platform::StateFound::read) return {};
  EarlierJournal earlier = read_journal(file.bytes);
  check_journal(earlier, places, path);
  if (earlier.damage.empty()) return settle(earlier);
  move_aside(path, earlier.damage);
  return {};
}

// Versions before kept the journal beside the configuration. What one left
// there joins what this run takes over: a reply already carried over (the
// run that moved the journal stopped before the older one was removed) is
// taken once. True when the older journal, or an unfinished replacement of
// it, is there to be removed once the new journal carries what it said.
bool take_over_older(const std::string& older_path, const JournalPlaces& places,
                     platform::StateFile& file, Takeover& takeover) {
  Takeover older = take_over(older_path, places, file);
  for (JournaledReply& reply : older.replies) {
    const bool carried = std::ranges::any_of(takeover.replies, [&](const JournaledReply& kept) {
      return kept.number == reply.number && kept.msgid == reply.msgid;
    });
    if (!carried) takeover.replies.push_back(std::move(reply));
  }
  for (std::string& leftover : older.to_remove) takeover.to_remove.push_back(std::move(leftover));
  // A damaged one was moved aside; what is left under either name goes.
  platform::Disk& disk = platform::disk();
  return disk.path_kind(older_path) != platform::PathKind::missing ||
         disk.path_kind(platform::replacement_name_of(older_path)) != platform::PathKind::missing;
}

// The older journal goes once the new one carries what it said, and its
// removal is on the device before the run goes on: a journal that came back
// after the new one was delivered would have its replies sent again.
void remove_older(const std::string& older_path, const std::string& path) {
  platform::Disk& disk = platform::disk();
  for (const std::string& name : {older_path, platform::replacement_name_of(older_path)}) {
    if (!disk.remove(name) && disk.path_kind(name) != platform::PathKind::missing) {
      error_abort_about(name, "Could not remove the reply journal " + name +
                                  " of an earlier version. Program halted");
    }
  }
  if (!disk.sync_directory(std::string(platform::directory_of(older_path)))) {
    error_abort_about(older_path, "Could not put the removal of the reply journal " + older_path +
                                      " on the device. Program halted");
  }
  printlog("The reply journal " + older_path + " that an earlier version kept beside the "
           "configuration is taken over into " + path + " and removed\n",
           1);
}

}  // namespace

SpoolJournal* use_spool_journal(SpoolJournal* journal) {
  SpoolJournal* const previous = journal_in_use;
  journal_in_use = journal ? journal : &process_journal;
  return previous == &process_journal ? nullptr : previous;
}

void StartSpoolJournal(const std::string& path, const std::vector<std::string>& directories,
                       const std::string& older_path) {
  SpoolJournal& journal = *journal_in_use;
  journal.path = path;
  JournalPlaces places;
  for (const std::string& directory : directories) {
    places.directories.push_back(platform::compose_path(directory, "", ""));
  }
  places.own_prefixes = {"kestra.", std::string(platform::base_name_of(path)) + "."};
  // The bytes of the earlier journals outlive their reading: the replies
  // carried over point into them until the new journal is written.
  platform::StateFile earlier_file;
  Takeover takeover = take_over(path, places, earlier_file);
  platform::StateFile older_file;
  const bool older_kept = !older_path.empty() && older_path != path &&
                          take_over_older(older_path, places, older_file, takeover);
  const std::string text = carried_over(takeover, journal);
  write_new_journal(path, text);
  // Read and write: the packer reads the replies back through this file,
  // never through the name; records go on after what was just written.
  journal.file = platform::open_file(path, platform::OpenFor::updating);
  if (!journal.file || !journal.file.seek(text.size())) journal_failed(path);
  const std::optional<platform::FileStatus> identity = journal.file.status();
  if (!identity) journal_failed(path);
  journal.identity = *identity;
  journal.size = text.size();
  // Only now that the new journal carries what the older one said.
  if (older_kept) remove_older(older_path, path);
  // Only now that the new journal names them: removed before, a file of a
  // packet that never got its name would make the old journal say that the
  // packet was delivered.
  for (const std::string& leftover : takeover.to_remove) remove_if_ours(leftover);
}

BatchBounds use_batch_bounds(BatchBounds bounds) {
  const BatchBounds previous = batch_bounds;
  batch_bounds = bounds;
  return previous;
}

bool SpoolJournalKept() { return !journal_in_use->path.empty(); }

void JournalTemporaryFile(const std::string& path) {
  SpoolJournal& journal = *journal_in_use;
  if (!journal.file) return;
  add_records(journal, record('T', path));
  add_commit(journal);
  append_unwritten(journal, false);
}

void JournalReply(std::uint32_t number, const std::string& msgid,
                  const std::vector<std::string>& parts) {
  SpoolJournal& journal = *journal_in_use;
  add_records(journal, answer_record(number, msgid));
  for (const std::string& part : parts) {
    const std::string header = "P " + std::to_string(part.size()) + "\n";
    journal.pending.push_back(
        {journal.size + journal.unwritten.size() + header.size(), part.size()});
    add_records(journal, header);
    add_records(journal, part);
    add_records(journal, "\n");
    journal.pending_bytes += part.size();
    if (journal.unwritten.size() >= kAppendPiece) append_unwritten(journal, false);
  }
  ++journal.pending_requests;
}

bool JournalBatchFull() {
  const SpoolJournal& journal = *journal_in_use;
  return journal.pending_requests >= batch_bounds.replies ||
         journal.pending_bytes >= batch_bounds.bytes;
}

bool JournalBatchPending() { return journal_in_use->pending_requests > 0; }

void CommitJournalBatch() {
  SpoolJournal& journal = *journal_in_use;
  if (journal.pending_requests == 0) return;
  add_commit(journal);
  append_unwritten(journal, true);
  journal.committed.insert(journal.committed.end(), journal.pending.begin(), journal.pending.end());
  journal.pending.clear();
  journal.pending_bytes = 0;
  journal.pending_requests = 0;
}

bool AnsweredBefore(std::uint32_t number, const std::string& msgid) {
  const auto& answered = journal_in_use->answered_before;
  const auto found = answered.find(number);
  return found != answered.end() && found->second == msgid;
}

bool CarriedOver(std::uint32_t number) { return journal_in_use->answered_before.count(number) > 0; }

std::size_t AppendSpooledMessages(platform::FileWriter& packet) {
  const SpoolJournal& journal = *journal_in_use;
  if (journal.committed.empty()) return 0;
  // The replies are read through the file the run wrote, and only while
  // its name still leads to it: another file under the name is a later
  // run's journal, which carries these replies over and sends them itself.
  const std::optional<platform::FileStatus> named =
      platform::disk().path_status(journal.path, platform::Links::not_followed);
  if (!named || !same_file(*named, journal.identity)) {
    error_abort("PackMsgPackets: The reply journal " + journal.path +
                " is no longer the one this run wrote. Program halted");
  }
  std::string bytes;
  for (const SpooledMessage& message : journal.committed) {
    bytes.resize(message.length);
    if (!journal.file.read_exact_at(bytes.data(), bytes.size(), message.offset)) {
      error_abort_about(journal.path,
                        "PackMsgPackets: Could not read the reply journal " + journal.path + ".");
    }
    mailfile::write_or_abort(packet, bytes, "PackMsgPackets: Could not write to mailpacket");
  }
  return journal.committed.size();
}

void JournalForeignReplies(const std::vector<std::string>& paths) {
  SpoolJournal& journal = *journal_in_use;
  if (!journal.file) return;
  for (const std::string& path : paths) add_records(journal, record('F', path));
}

void SyncSpoolJournal() {
  SpoolJournal& journal = *journal_in_use;
  if (journal.file) append_unwritten(journal, true);
}

void JournalPacket(const std::string& unfinished_packet) {
  SpoolJournal& journal = *journal_in_use;
  if (!journal.file) return;
  add_records(journal, record('S', unfinished_packet));
  add_commit(journal);
  append_unwritten(journal, true);
}

void EndSpoolJournal() {
  SpoolJournal& journal = *journal_in_use;
  if (!journal.file) return;
  // The lock first: a run that lost it stops here, its journal left for the
  // run that holds the lock now.
  platform::keep_run_lock();
  journal.file.close();
  // A journal that stays names a packet that is gone: the next run finds
  // nothing to send again. Under the name may lie another run's journal by
  // now, which is never this run's to remove.
  const std::optional<platform::FileStatus> named =
      platform::disk().path_status(journal.path, platform::Links::not_followed);
  if (named && same_file(*named, journal.identity)) {
    platform::disk().remove(journal.path);
  } else if (named) {
    printlog("Left the reply journal " + journal.path +
                 " where it is: it is no longer the one this run wrote\n",
             1);
  }
  journal = SpoolJournal{};
}
