// The reply journal's reader: any bytes taken over as the journal an
// earlier run left. The input is either the journal's bytes themselves, or
// records the target writes through the journal's own calls (so that their
// checksums hold) and then cuts or changes. Whatever the journal says, the
// run removes no file outside its directories nor one named other than by a
// plain name, and carries over only whole packed messages.
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "mail/journal.h"
#include "mail/packet.h"
#include "mail/spool.h"
#include "platform/disk.h"
#include "support.h"

namespace {

constexpr const char* kJournal = "kestra.jnl";
// Files no journal may make a run remove, with the bytes they hold.
const std::vector<std::pair<std::string, std::string>> kBystanders = {
    {"/outside/victim", "not the run's"},
    {"tmp/below/victim", "in a directory below the temporary one"},
    {"/scratch-victim", "beside the run's directory"},
};

void check(bool holds) {
  if (!holds) std::abort();
}

// Writes records as a run would, from the input's commands, until it ends.
void write_through_the_journal(fuzz::Bytes rest, std::vector<std::pair<std::size_t, std::uint8_t>>& changes,
                               std::size_t& cut) {
  Spool spool;
  const UseSpool installed(spool);
  StartSpoolJournal(kJournal, {"tmp", "in"});
  std::uint32_t number = 0;
  while (!rest.empty()) {
    const std::uint8_t command = rest[0];
    rest = rest.subspan(1);
    const std::string text(fuzz::as_text(fuzz::take_part(rest)));
    switch (command % 8) {
      case 0: JournalTemporaryFile(text); break;
      case 1: JournalReply(++number, text, {}); break;
      case 2: JournalReply(++number, "2:246/10 00000001", {text}); break;
      case 3: CommitJournalBatch(); break;
      case 4: JournalForeignReplies({text}); break;
      case 5: JournalPacket(text); break;
      case 6:
        if (text.size() >= 3) {
          changes.emplace_back(static_cast<std::uint8_t>(text[0]) |
                                   (std::size_t{static_cast<std::uint8_t>(text[1])} << 8),
                               static_cast<std::uint8_t>(text[2]));
        }
        break;
      case 7:
        if (text.size() >= 2) {
          cut = static_cast<std::uint8_t>(text[0]) | (std::size_t{static_cast<std::uint8_t>(text[1])} << 8);
        }
        break;
    }
  }
}

void take_over(fuzz::Bytes input) {
  fuzz::fresh_scratch_directory();
  fuzz::make_directory("tmp/below");
  fuzz::make_directory("in");
  fuzz::make_directory("/outside");
  for (const auto& [path, bytes] : kBystanders) {
    fuzz::write_file(path, fuzz::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  if (input.empty()) return;
  if (input[0] % 2 == 0) {
    fuzz::write_file(kJournal, input.subspan(1));
  } else {
    std::vector<std::pair<std::size_t, std::uint8_t>> changes;
    std::size_t cut = SIZE_MAX;
    write_through_the_journal(input.subspan(1), changes, cut);
    std::optional<std::string> bytes = fuzz::file_bytes(kJournal);
    check(bytes.has_value());
    for (const auto& [at, with] : changes) {
      if (at < bytes->size()) (*bytes)[at] ^= static_cast<char>(with);
    }
    if (cut < bytes->size()) bytes->resize(cut);
    fuzz::write_file(kJournal, fuzz::Bytes(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  }

  Spool spool;
  const UseSpool installed(spool);
  StartSpoolJournal(kJournal, {"tmp", "in"});
  // Every message carried over is one the packer would take from a file.
  platform::File file = platform::open_file(kJournal, platform::OpenFor::reading_no_links);
  check(static_cast<bool>(file));
  for (const SpooledMessage& message : spool.journal.committed) {
    std::string bytes(message.length, '\0');
    check(file.read_exact_at(bytes.data(), bytes.size(), message.offset));
    check(holds_one_packed_message(bytes));
  }
  file.close();
  EndSpoolJournal();
  for (const auto& [path, bytes] : kBystanders) check(fuzz::file_bytes(path) == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run_input([&] { take_over(fuzz::Bytes(data, size)); });
  return 0;
}
