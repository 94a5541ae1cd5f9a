// The reply writer: the listing of a small fuzzed file base (hit cap
// included) between fuzzed templates, to a fuzzed requester's name and
// subject, written as one netmail and, with a fuzzed message size, in
// parts. Every reply file must read back as one whole packed message whose
// text holds no 0x01 at a line start after the kludges; the parts must carry
// the one netmail's text between them, in order, and a reply that fits in
// one netmail must not be cut.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/pktread.h"
#include "filebase.h"
#include "filebase/display.h"
#include "mail/pktlayout.h"
#include "mail/reply.h"
#include "platform/binary.h"
#include "platform/version.h"
#include "support.h"

namespace {

constexpr std::string_view kTempDirectory = "tmp/";

// The first settings bytes: which form the listing takes, the hit cap, the
// message size and the requester's address.
struct Settings {
  bool listing_in_memory = false;
  std::uint32_t max_hits = 0;
  std::size_t max_text = 0;  // 0: the reply is not split
  NetAddress requester = {};
};

std::uint16_t u16_at(fuzz::Bytes bytes, std::size_t at) {
  if (bytes.size() < at + 2) return 0;
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

Settings settings_of(fuzz::Bytes bytes) {
  Settings settings;
  settings.listing_in_memory = !bytes.empty() && (bytes[0] & 1);
  settings.max_hits = bytes.size() > 1 ? bytes[1] : 0;
  settings.max_text = u16_at(bytes, 2);
  settings.requester = {u16_at(bytes, 4), u16_at(bytes, 6), u16_at(bytes, 8), u16_at(bytes, 10)};
  return settings;
}

// A name or subject as the message readers give it: up to its first NUL.
std::string field_text(fuzz::Bytes bytes) {
  const std::string_view text = fuzz::as_text(bytes);
  return std::string(text.substr(0, text.find('\0')));
}

void check(bool holds) {
  if (!holds) std::abort();
}

std::string closing_lines_of(const ReplyHeader& header) {
  const NetAddress& ours = header.ours;
  return "--- KESTRA/2 " + std::string(kVersion) + "\r * Origin: " + header.origin_text + " (" +
         std::to_string(ours.zone) + ":" + std::to_string(ours.net) + "/" +
         std::to_string(ours.node) + "." + std::to_string(ours.point) + ")\r";
}

// Reads one reply file back and returns its text between the kludges and
// the closing lines; stops the process on anything a tosser could not take
// as one netmail of ours.
std::string body_of_reply(const std::string& path, const ReplyHeader& header,
                          const std::string& subject) {
  const std::optional<std::string> bytes = fuzz::file_bytes(path);
  check(bytes.has_value());
  const auto span = std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  std::size_t offset = 0;
  pktread::PackedMessage message;
  try {
    message = pktread::read_packed_message(span, offset);
  } catch (const binary::FormatError&) {
    std::abort();
  }
  check(offset == bytes->size());  // nothing after the text's NUL
  check(message.to_name == header.to_name.substr(0, pktlayout::message::kToNameBound - 1));
  check(message.subject == subject.substr(0, pktlayout::message::kSubjectBound - 1));

  std::string_view text = message.text;
  // The kludge lines, then none: a line of the text that starts with 0x01
  // would be read as a control line the reply never meant to send.
  const std::string kludges = KludgeLines(header.ours, header.requester, 0);
  for (auto lines = std::ranges::count(kludges, '\r'); lines > 0; --lines) {
    const std::size_t end = text.find('\r');
    check(text.starts_with('\x01') && end != std::string_view::npos);
    text.remove_prefix(end + 1);
  }
  const std::string closing = closing_lines_of(header);
  check(text.ends_with(closing));
  text.remove_suffix(closing.size());
  check(!text.starts_with('\x01'));
  check(text.find("\r\x01") == std::string_view::npos);
  return std::string(text);
}

// The listing of the hits, in the form the settings ask for, written and
// answered through `answer(listing)`.
template <typename Answer>
void with_listing(Liste<FidxRec>* hits, const fuzz::FileBase& base, ListingCache& cache,
                  const ListingOptions& options, bool in_memory, const std::string& file_name,
                  Answer answer) {
  if (in_memory) {
    ScopedListe<std::string> listing{NewListe<std::string>()};
    show_liste(hits, base.areas.list, listing.list, cache, options);
    answer(listing.list);
  } else {
    show_liste(hits, base.areas.list, file_name, cache, options);
    answer(file_name);
  }
}

std::string reply_path(std::size_t number) {
  return std::string(kTempDirectory) + "REPL" + std::to_string(number);
}

void answer_request(fuzz::Bytes input) {
  fuzz::fresh_scratch_directory();
  fuzz::make_directory(std::string(kTempDirectory));
  fuzz::Bytes rest = input;
  const Settings settings = settings_of(fuzz::take_part(rest));
  fuzz::write_file("replyhdr.tpl", fuzz::take_part(rest));
  fuzz::write_file("replyftr.tpl", fuzz::take_part(rest));
  const ReplyHeader header{.ours = {2, 246, 10, 0},
                           .requester = settings.requester,
                           .from_name = "Sysop",
                           .to_name = field_text(fuzz::take_part(rest)),
                           .subject = field_text(fuzz::take_part(rest)),
                           .attribute = 0x0101,
                           .origin_text = "Files"};
  fuzz::FileBase base;
  fuzz::make_file_base(rest, base);

  // As a run answers a request: hits in areas that do not exist left out,
  // and no reply when none is left.
  ScopedListe<FidxRec> hits{fuzz::all_entries_as_hits(base), false};
  ListingCache cache;
  DropHitsInMissingAreas(hits.list, base.areas.list, cache);
  if (!hits.list) return;

  // One netmail.
  const ListingOptions whole_options{.max_hits = settings.max_hits};
  with_listing(hits.list, base, cache, whole_options, settings.listing_in_memory, "MSGT1.tmp",
               [&](const auto& listing) { CreateReplyPaket(reply_path(0), listing, header); });
  const std::string whole = body_of_reply(reply_path(0), header, header.subject);
  // Past the cap, the listing ends by saying how many hits it left out.
  std::size_t hit_count = 0;
  for (Liste<FidxRec>* node = FirstRec(hits.list); node; node = NextRec(node)) ++hit_count;
  if (settings.max_hits != 0 && hit_count > settings.max_hits) {
    std::string left_out = LeftOutLine(hit_count - settings.max_hits);
    left_out.back() = '\r';
    check(whole.find(left_out) != std::string::npos);
  }
  std::size_t replies = 1;

  // The same reply in parts.
  if (settings.max_text != 0) {
    std::size_t next = 1;
    ReplySplit split{.max_text = settings.max_text,
                     .next_reply_path = [&] { return reply_path(next++); }};
    const ListingOptions options{.max_hits = settings.max_hits, .block_starts = &split.block_starts};
    int parts = 0;
    with_listing(hits.list, base, cache, options, settings.listing_in_memory, "MSGT2.tmp",
                 [&](const auto& listing) {
                   parts = CreateSplitReply(split.next_reply_path(), listing, split, header);
                 });
    check(parts >= 1 && static_cast<std::size_t>(parts) == next - 1);
    std::string joined;
    for (int part = 1; part <= parts; ++part) {
      const std::string subject =
          parts == 1 ? header.subject : NumberedSubject(header.subject, part, parts);
      std::string body = body_of_reply(reply_path(part), header, subject);
      // A part that begins in the middle of one of the whole reply's lines
      // begins at a line start of its own, where a 0x01 becomes '@'.
      if (body.starts_with('@') && whole.size() > joined.size() && whole[joined.size()] == '\x01') {
        body[0] = '\x01';
      }
      joined += body;
    }
    check(joined == whole);
    const std::size_t fixed = KludgeLines(header.ours, header.requester, 0).size() +
                              closing_lines_of(header).size();
    if (fixed + whole.size() <= settings.max_text) check(parts == 1);
    replies += static_cast<std::size_t>(parts);
  }

  // Nothing else is left behind: no listing, no unfinished reply.
  const auto names = fuzz::names_in(std::string(kTempDirectory));
  check(names && names->size() == replies);
  const auto scratch = fuzz::names_in(".");
  check(scratch.has_value());
  for (const std::string& name : *scratch) check(!name.starts_with("MSGT"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run_input([&] { answer_request(fuzz::Bytes(data, size)); });
  return 0;
}
