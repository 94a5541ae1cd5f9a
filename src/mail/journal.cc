#include "mail/journal.h"

#include <charconv>
#include <string_view>

#include "log/log.h"
#include "platform/fatal.h"
#include "platform/publish.h"

namespace {

SpoolJournal process_journal;
SpoolJournal* journal_in_use = &process_journal;
BatchBounds batch_bounds;

// The first line of every journal: a file without it is none of ours.
constexpr std::string_view kJournalHeader = "KESTRA spool journal 1\n";

// Records are appended in pieces of about this size while a batch grows.
constexpr std::size_t kAppendPiece = 64 * 1024;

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

// --- reading a journal that an earlier run left ---

struct JournalReader {
  std::string_view bytes;
  std::size_t at = 0;

  // The next record's kind, its number (A only) and its payload; false at
  // the end or at a record cut short (the rest is dropped).
  bool next(char& kind, std::uint32_t& number, std::string_view& payload) {
    const std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos || end == at) return false;
    const std::string_view line = bytes.substr(at, end - at);
    kind = line[0];
    if (kind == 'C') {
      if (line.size() != 1) return false;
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
    if (length > bytes.size() || payload_at > bytes.size() - length - 1 ||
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

// What a journal left by an earlier run says.
struct EarlierJournal {
  std::vector<JournaledReply> committed;
  std::vector<std::string> temporary_files;
  std::vector<std::string> foreign_replies;
  std::optional<std::string> packet;
};

EarlierJournal read_journal(std::string_view bytes) {
  EarlierJournal earlier;
  if (!bytes.starts_with(kJournalHeader)) return earlier;
  JournalReader reader{bytes, kJournalHeader.size()};
  std::vector<JournaledReply> batch;
  std::vector<std::string> foreign;
  char kind = 0;
  std::uint32_t number = 0;
  std::string_view payload;
  while (reader.next(kind, number, payload)) {
    switch (kind) {
      case 'T': earlier.temporary_files.emplace_back(payload); break;
      case 'A': batch.push_back({number, std::string(payload), {}}); break;
      case 'P':
        if (!batch.empty()) batch.back().parts.push_back(payload);
        break;
      case 'C':
        for (JournaledReply& reply : batch) earlier.committed.push_back(std::move(reply));
        batch.clear();
        break;
      case 'F': foreign.emplace_back(payload); break;
      case 'S':
        earlier.packet = std::string(payload);
        earlier.foreign_replies = foreign;
        break;
      default: return earlier;
    }
  }
  return earlier;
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
    if (platform::disk().path_kind(*earlier.packet) == platform::PathKind::missing) {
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

// The new journal's first bytes: the header, the files of the earlier run
// still to be removed, and the replies carried over, committed. Their packed
// messages' places are recorded as written.
std::string carried_over(const Takeover& takeover, SpoolJournal& journal) {
  std::string text(kJournalHeader);
  for (const std::string& path : takeover.to_remove) text += record('T', path);
  for (const JournaledReply& reply : takeover.replies) {
    text += answer_record(reply.number, reply.msgid);
    journal.answered_before[reply.number] = reply.msgid;
    for (const std::string_view part : reply.parts) {
      const std::string header = "P " + std::to_string(part.size()) + "\n";
      journal.committed.push_back({text.size() + header.size(), part.size()});
      text += header;
      text += part;
      text += '\n';
    }
  }
  if (!takeover.replies.empty()) text += "C\n";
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

}  // namespace

SpoolJournal* use_spool_journal(SpoolJournal* journal) {
  SpoolJournal* const previous = journal_in_use;
  journal_in_use = journal ? journal : &process_journal;
  return previous == &process_journal ? nullptr : previous;
}

void StartSpoolJournal(const std::string& path) {
  SpoolJournal& journal = *journal_in_use;
  journal.path = path;
  Takeover takeover;
  // The bytes of the earlier journal outlive its reading: the replies
  // carried over point into them until the new journal is written.
  const platform::StateFile earlier_file = platform::read_state_file(
      path, [](std::string_view bytes) { return bytes.starts_with(kJournalHeader); });
  if (earlier_file.found == platform::StateFound::read) {
    EarlierJournal earlier = read_journal(earlier_file.bytes);
    takeover = settle(earlier);
  }
  const std::string text = carried_over(takeover, journal);
  write_new_journal(path, text);
  journal.file = platform::open_file(path, platform::OpenFor::appending, 0600);
  if (!journal.file) journal_failed(path);
  journal.size = text.size();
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
  journal.unwritten += record('T', path);
  append_unwritten(journal, false);
}

void JournalReply(std::uint32_t number, const std::string& msgid,
                  const std::vector<std::string>& parts) {
  SpoolJournal& journal = *journal_in_use;
  journal.unwritten += answer_record(number, msgid);
  for (const std::string& part : parts) {
    const std::string header = "P " + std::to_string(part.size()) + "\n";
    journal.pending.push_back(
        {journal.size + journal.unwritten.size() + header.size(), part.size()});
    journal.unwritten += header;
    journal.unwritten += part;
    journal.unwritten += '\n';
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
  journal.unwritten += "C\n";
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

std::size_t AppendSpooledMessages(platform::FileWriter& packet) {
  const SpoolJournal& journal = *journal_in_use;
  if (journal.committed.empty()) return 0;
  platform::File file = platform::open_file(journal.path, platform::OpenFor::reading_no_links);
  if (!file) error_abort("PackMsgPackets: Could not read the reply journal " + journal.path + ".");
  std::string bytes;
  for (const SpooledMessage& message : journal.committed) {
    bytes.resize(message.length);
    if (!file.read_exact_at(bytes.data(), bytes.size(), message.offset)) {
      error_abort("PackMsgPackets: Could not read the reply journal " + journal.path + ".");
    }
    if (!packet.write(bytes)) error_abort("PackMsgPackets: Could not write to mailpacket");
  }
  return journal.committed.size();
}

void JournalForeignReplies(const std::vector<std::string>& paths) {
  SpoolJournal& journal = *journal_in_use;
  if (!journal.file) return;
  for (const std::string& path : paths) journal.unwritten += record('F', path);
}

void JournalPacket(const std::string& unfinished_packet) {
  SpoolJournal& journal = *journal_in_use;
  if (!journal.file) return;
  journal.unwritten += record('S', unfinished_packet);
  append_unwritten(journal, true);
}

void EndSpoolJournal() {
  SpoolJournal& journal = *journal_in_use;
  if (!journal.file) return;
  journal.file.close();
  // A journal that stays names a packet that is gone: the next run finds
  // nothing to send again.
  platform::disk().remove(journal.path);
  journal = SpoolJournal{};
}
