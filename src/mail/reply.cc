#include "mail/reply.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "filebase/display.h"
#include "log/log.h"
#include "mail/mailfile.h"
#include "mail/msgidserial.h"
#include "mail/pktlayout.h"
#include "platform/binary.h"
#include "platform/clock.h"
#include "platform/disk.h"
#include "platform/fatal.h"
#include "platform/leftovers.h"
#include "platform/paths.h"
#include "platform/publish.h"
#include "platform/version.h"

const char MonthNames[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

using mailfile::flush_or_abort;
using mailfile::write_or_abort;

// FTS-0001 bounds of the packed message's names, without their NUL. A long
// sysop name in the configuration must not make a packet that tossers reject.
constexpr std::size_t kNameLimit = pktlayout::message::kToNameBound - 1;
constexpr std::size_t kSubjectLimit = pktlayout::message::kSubjectBound - 1;

// Text files are copied in pieces of this size, each copy with a buffer of
// its own (three per reply: beside the file operations around them, their
// cost does not show).
constexpr std::size_t kCopyChunk = 64 * 1024;

constexpr std::string_view kReplyHeaderTemplate = "replyhdr.tpl";
constexpr std::string_view kReplyFooterTemplate = "replyftr.tpl";

constexpr std::string_view kReplyHeaderWriteError =
    "CreateReplyPaket: could not write to Replypaket. Aborted!";
constexpr std::string_view kReplyTextWriteError =
    "CreateReplyPaket: could not write to Replymessage. Aborted!";

std::string formatted(const char* format, auto... values) {
  char buffer[512];
  const int length = std::snprintf(buffer, sizeof buffer, format, values...);
  return std::string(buffer, static_cast<std::size_t>(std::max(length, 0)));
}

// Where the message text stands between the pieces that make it up. The
// kludge lines end in CR, so the text from files starts at a line start.
struct MessageText {
  bool at_line_start = true;
};

// Turns text as read from a file (a template, the listing) into message
// text:
//  - a CR LF pair or a lone LF ends a line (as reading in text mode gives it)
//    and becomes one CR;
//  - a NUL is dropped: it would end the message text early, and a tosser
//    would read what follows as a packed message of its own;
//  - a 0x01 that would start a line becomes '@', so that a file description
//    cannot add control lines to a reply.
// Every other byte is kept as it is (descriptions are full of 8-bit and ANSI
// art). Keeps its state between pieces, so a pair split across two pieces is
// still one line end.
struct LineEndConverter {
  MessageText& text;
  bool after_cr = false;

  void append(std::string_view piece, std::string& out) {
    out.reserve(out.size() + piece.size() + piece.size() / 16);
    std::size_t at = 0;
    while (at < piece.size()) {
      // Most bytes are kept as they are: they go over in runs.
      const std::size_t run_end = end_of_plain_run(piece, at);
      if (run_end > at) {
        out.append(piece.substr(at, run_end - at));
        text.at_line_start = false;
        after_cr = false;
        at = run_end;
        continue;
      }
      const char c = piece[at++];
      if (c == '\0') continue;
      if (c == '\n') {
        if (!after_cr) out.push_back('\r');
        text.at_line_start = true;
      } else {
        out.push_back(c == '\x01' && text.at_line_start ? '@' : c);
        text.at_line_start = c == '\r';
      }
      after_cr = c == '\r';
    }
  }

  // Where the bytes from `at` on stop being ones that are kept as they are
  // whatever comes before them (all but NUL, LF, CR and 0x01).
  static std::size_t end_of_plain_run(std::string_view piece, std::size_t at) {
    while (at < piece.size()) {
      const char c = piece[at];
      if (c == '\0' || c == '\n' || c == '\r' || c == '\x01') break;
      ++at;
    }
    return at;
  }
};

// Collects a packed message in memory, for the run's spool; it takes the
// place of a reply file's writer.
struct MemoryWriter {
  std::string bytes;
  bool write(std::string_view more) {
    bytes += more;
    return true;
  }
  bool flush() { return true; }
};

// A write to `to` failed: the run ends with `error`, after the line that
// names the reply file and the system's reason.
template <typename Writer>
[[noreturn]] void stop_on_write(const Writer& to, std::string_view error) {
  if constexpr (std::is_same_v<Writer, platform::FileWriter>) {
    if (!to.path().empty()) error_abort_about(to.path(), error, to.error());
  }
  error_abort(error);
}

// The bytes into `to`, or the run ends with `error` (a reply file's writer
// or the spool's memory alike).
template <typename Writer>
void put_or_abort(Writer& to, std::string_view bytes, std::string_view error) {
  if (!to.write(bytes)) stop_on_write(to, error);
}

template <typename Writer>
void put_or_abort(Writer& to, const binary::Bytes& bytes, std::string_view error) {
  put_or_abort(to, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
               error);
}

enum class CopyResult { kCopied, kReadFailed, kWriteFailed };

template <typename Writer>
CopyResult copy_lines(platform::File& from, Writer& to, MessageText& text) {
  LineEndConverter converter{text};
  // Not cleared first: every byte used is one just read.
  const auto chunk = std::make_unique_for_overwrite<char[]>(kCopyChunk);
  std::string converted;
  for (;;) {
    const long got = from.read(chunk.get(), kCopyChunk);
    if (got < 0) return CopyResult::kReadFailed;
    if (got == 0) return CopyResult::kCopied;
    converted.clear();
    converter.append(std::string_view(chunk.get(), static_cast<std::size_t>(got)), converted);
    if (!to.write(converted)) return CopyResult::kWriteFailed;
  }
}

// A whole file's bytes as read; the two texts name what went wrong.
std::string read_whole_file(const std::string& path, std::string_view open_error,
                            std::string_view read_error) {
  platform::File source = platform::open_file(path, platform::OpenFor::reading);
  if (!source) error_abort_about(path, open_error);
  std::optional<std::string> bytes = platform::read_all(source);
  if (!bytes) error_abort_about(path, read_error);
  return std::move(*bytes);
}

ReplyTemplates* templates_in_use = nullptr;

// The header or footer template's bytes: read once per run when the run
// keeps them (the same two files serve every reply), else read each time.
std::string template_text(bool header) {
  const std::string path(header ? kReplyHeaderTemplate : kReplyFooterTemplate);
  const auto read = [&] {
    return header ? read_whole_file(path, "CreateReplyPaket: Could not read replyhdr.tpl file.",
                                    "CreateReplyPaket: Could not read from replyhdr.tpl")
                  : read_whole_file(path, "CreateReplyPaket: Could not read replyftr.tpl file.",
                                    "CreateReplyPaket: Could not read from replyftr.tpl file.");
  };
  if (!templates_in_use) return read();
  std::optional<std::string>& kept = header ? templates_in_use->header : templates_in_use->footer;
  if (!kept) kept = read();
  return *kept;
}

// Copies a template into the reply as message text.
template <typename Writer>
void copy_template(Writer& reply, MessageText& text, bool header) {
  LineEndConverter converter{text};
  std::string converted;
  converter.append(template_text(header), converted);
  put_or_abort(reply, converted, kReplyTextWriteError);
}

// Copies a text file into the reply; the two texts name what went wrong.
template <typename Writer>
void copy_text_file(Writer& reply, MessageText& text, const std::string& path,
                    std::string_view open_error, std::string_view read_error) {
  platform::File source = platform::open_file(path, platform::OpenFor::reading);
  if (!source) error_abort_about(path, open_error);
  switch (copy_lines(source, reply, text)) {
    case CopyResult::kCopied: return;
    case CopyResult::kReadFailed: error_abort_about(path, read_error);
    case CopyResult::kWriteFailed: stop_on_write(reply, kReplyTextWriteError);
  }
}

template <typename Writer>
void copy_listing_lines(Writer& reply, MessageText& text, Liste<std::string>* listing) {
  LineEndConverter converter{text};
  std::string converted;
  for (Liste<std::string>* node = FirstRec(listing); node; node = NextRec(node)) {
    if (!node->data) continue;
    converted.clear();
    converter.append(*node->data, converted);
    put_or_abort(reply, converted, kReplyTextWriteError);
  }
}

// Converts the text in pieces of the copy's size, so that the converted
// copy never doubles a long listing in memory.
template <typename Writer>
void copy_listing_text(Writer& reply, MessageText& text, std::string_view listing) {
  LineEndConverter converter{text};
  std::string converted;
  for (std::size_t at = 0; at < listing.size(); at += kCopyChunk) {
    converted.clear();
    converter.append(listing.substr(at, kCopyChunk), converted);
    put_or_abort(reply, converted, kReplyTextWriteError);
  }
}

// Where a listing comes from: a text file (consumed), a list of pieces,
// text in memory, or the file a listing spilled to (consumed).
struct ListingSource {
  const std::string* file = nullptr;
  Liste<std::string>* lines = nullptr;
  const std::string* text = nullptr;
  Listing* spilled = nullptr;
};

constexpr std::string_view kListingOpenError = "CreateReplyPaket: Could not read temporary message file.";
constexpr std::string_view kListingReadError =
    "CreateReplyPaket: Could not read from temporary message file.";

// The spilled listing's file, made ready to be read from its start through
// the descriptor it was written by: its name may lead elsewhere by now.
platform::File& rewound_spill(Listing& listing) {
  if (!listing.spill.seek(0)) error_abort_about(listing.spill_path, kListingReadError);
  return listing.spill;
}

// The spilled listing's file is removed (when its name still leads to it)
// and closed.
void drop_spill(Listing& listing) {
  // Removed again at the end of the run when this fails.
  platform::remove_leftover(listing.spill_path, listing.spill);
  listing.spill.close();  // read to its end: a close has nothing left to lose
}

template <typename Writer>
void copy_spilled_listing(Writer& reply, MessageText& text, Listing& listing) {
  switch (copy_lines(rewound_spill(listing), reply, text)) {
    case CopyResult::kCopied: break;
    case CopyResult::kReadFailed: error_abort_about(listing.spill_path, kListingReadError);
    case CopyResult::kWriteFailed: stop_on_write(reply, kReplyTextWriteError);
  }
  drop_spill(listing);
}

template <typename Writer>
void copy_listing(Writer& reply, MessageText& text, const ListingSource& listing) {
  if (listing.text) {
    copy_listing_text(reply, text, *listing.text);
  } else if (listing.spilled) {
    copy_spilled_listing(reply, text, *listing.spilled);
  } else if (listing.file) {
    copy_text_file(reply, text, *listing.file, kListingOpenError, kListingReadError);
    // Removed again at the end of the run when this fails.
    platform::remove_leftover(*listing.file);
  } else {
    copy_listing_lines(reply, text, listing.lines);
  }
}

// The packed message's fixed part and names; `subject` is that of the part.
binary::Bytes packed_message_header(const ReplyHeader& reply, const std::string& subject,
                                    const std::string& date_field) {
  namespace field = pktlayout::message;
  binary::Bytes header(field::kHeaderSize, 0);  // the cost stays 0
  binary::put_u16(header, field::kMessageType, field::kType);
  binary::put_u16(header, field::kOrigNode, reply.ours.node);
  binary::put_u16(header, field::kDestNode, reply.requester.node);
  binary::put_u16(header, field::kOrigNet, reply.ours.net);
  binary::put_u16(header, field::kDestNet, reply.requester.net);
  binary::put_u16(header, field::kAttribute, reply.attribute);
  binary::put_cstring(header, field::kDateTime, field::kDateWidth, date_field);
  for (const std::string_view name : {std::string_view(reply.to_name).substr(0, kNameLimit),
                                      std::string_view(reply.from_name).substr(0, kNameLimit),
                                      std::string_view(subject).substr(0, kSubjectLimit)}) {
    binary::append_text(header, name);
    binary::append_u8(header, 0);
  }
  return header;
}

std::string closing_lines(const NetAddress& ours, const std::string& origin_text) {
  std::string text = "--- KESTRA/2 " + std::string(kVersion) + "\r";
  text += " * Origin: " + origin_text +
          formatted(" (%u:%u/%u.%u)\r", unsigned{ours.zone}, unsigned{ours.net},
                    unsigned{ours.node}, unsigned{ours.point});
  return text;
}

platform::File create_unfinished_reply(const std::string& path) {
  if (platform::File file = platform::create_unfinished(path, 0600)) return file;
  // What a stopped run left unfinished under this name is of no use to anyone.
  if (errno == EEXIST && EraseFile(path) == 0) return platform::create_unfinished(path, 0600);
  return platform::File();
}

// Writes one packed message into `reply`: header, kludges, what
// `write_body` writes, tearline and origin line. `subject` is that of the
// part (the header's own when the reply is one netmail). The date field is
// logged when `log_date` is set.
template <typename Writer, typename WriteBody>
void write_packed_message(Writer& reply, const ReplyHeader& header, const std::string& subject,
                          const std::string& date_field, bool log_date, WriteBody& write_body) {
  if (log_date) printlog("Debug: CreateReplyPaket: Date & Time: " + date_field + "\n", 4);
  put_or_abort(reply, packed_message_header(header, subject, date_field), kReplyHeaderWriteError);
  // The header reaches a file on its own, so that its failure is told apart
  // from one of the text.
  if (!reply.flush()) stop_on_write(reply, kReplyHeaderWriteError);

  put_or_abort(reply, KludgeLines(header.ours, header.requester, NextMsgidSerial()),
               kReplyTextWriteError);
  write_body(reply);
  put_or_abort(reply, closing_lines(header.ours, header.origin_text), kReplyTextWriteError);
  put_or_abort(reply, std::string_view("\0", 1), kReplyTextWriteError);  // ends the text
}

// Where the packed messages of a reply go: each into a reply file of its
// own (`parts` empty; the file names come from the caller), or each into
// `parts`, in order, for the run's spool.
struct ReplyOutput {
  std::vector<std::string>* parts = nullptr;
};

// Writes one packed message to `reply_path` (see write_packed_message).
template <typename WriteBody>
int write_reply_file(const std::string& reply_path, const ReplyHeader& header,
                     const std::string& subject, const std::string& date_field, bool log_date,
                     WriteBody write_body) {
  if (reply_path.empty()) error_abort("CreateReplyPaket: Could not open temporary file.");
  const std::string unfinished_path = platform::unfinished_name_of(reply_path);
  platform::File reply_file = create_unfinished_reply(unfinished_path);
  if (!reply_file) {
    error_abort_about(unfinished_path, "CreateReplyPaket: Could not open temporary file.");
  }
  platform::FileWriter reply(reply_file);
  reply.name_file(unfinished_path);
  write_packed_message(reply, header, subject, date_field, log_date, write_body);

  // The reply takes its name only once every byte is on the disk, and the
  // name is on the disk before the caller marks the request as answered. A
  // file under the reply's name is never replaced.
  const std::string naming_error = "CreateReplyPaket: Could not rename " + unfinished_path +
                                   " to " + reply_path + ". Program halted";
  mailfile::publish_or_abort(
      reply, reply_file,
      {.unfinished_path = unfinished_path,
       .final_path = reply_path,
       .directory = std::string(platform::directory_of(reply_path))},
      {.flush = kReplyTextWriteError,
       .sync_or_close = kReplyTextWriteError,
       .name = naming_error,
       .sync_directory = kReplyTextWriteError});
  return 0;
}

// One packed message of a reply, to where `output` sends it.
template <typename WriteBody>
void write_part(const ReplyOutput& output, const std::string& reply_path,
                const ReplyHeader& header, const std::string& subject,
                const std::string& date_field, bool log_date, WriteBody write_body) {
  if (!output.parts) {
    write_reply_file(reply_path, header, subject, date_field, log_date, write_body);
    return;
  }
  MemoryWriter memory;
  write_packed_message(memory, header, subject, date_field, log_date, write_body);
  output.parts->push_back(std::move(memory.bytes));
}

std::string date_field_now() {
  const platform::DateTime now = platform::local_time();
  return FormatDateField(now.day, now.month, now.year, now.hour, now.minute, now.second);
}

int write_reply(const ReplyOutput& output, const std::string& reply_path,
                const ListingSource& listing, const ReplyHeader& header) {
  write_part(output, reply_path, header, header.subject, date_field_now(), true,
                          [&](auto& reply) {
                            MessageText text;
                            copy_template(reply, text, true);
                            copy_listing(reply, text, listing);
                            copy_template(reply, text, false);
                          });
  return 0;
}

// --- replies in parts ---

// A listing's text and the byte offsets where its blocks begin.
struct ListingText {
  std::string text;
  std::vector<std::size_t> block_starts;
};

ListingText listing_from_file(const std::string& path, const std::vector<std::size_t>& starts) {
  ListingText listing{read_whole_file(path, kListingOpenError, kListingReadError), starts};
  platform::remove_leftover(path);  // removed again at the end of the run when this fails
  return listing;
}

ListingText listing_from_spill(Listing& spilled, const std::vector<std::size_t>& starts) {
  std::optional<std::string> text = platform::read_all(rewound_spill(spilled));
  if (!text) error_abort_about(spilled.spill_path, kListingReadError);
  drop_spill(spilled);
  return ListingText{std::move(*text), starts};
}

// The record numbers of the blocks' first pieces become byte offsets.
ListingText listing_from_pieces(Liste<std::string>* lines, const std::vector<std::size_t>& starts) {
  ListingText listing;
  auto next_start = starts.begin();
  std::size_t record = 0;
  for (Liste<std::string>* node = FirstRec(lines); node; node = NextRec(node), ++record) {
    for (; next_start != starts.end() && *next_start <= record; ++next_start) {
      listing.block_starts.push_back(listing.text.size());
    }
    if (node->data) listing.text += *node->data;
  }
  return listing;
}

// The reply's text in the pieces no cut may go through: the header
// template, each block of the listing (text before the first block goes
// with it), and the footer template, all turned into message text as one
// reply would carry them.
std::vector<std::string> reply_items(const ListingText& listing) {
  MessageText text;
  const auto converted = [&](LineEndConverter& converter, std::string_view piece) {
    std::string out;
    converter.append(piece, out);
    return out;
  };
  std::vector<std::string> items;
  LineEndConverter header{text};
  items.push_back(converted(header, template_text(true)));
  std::vector<std::size_t> cuts;
  for (const std::size_t start : listing.block_starts) {
    if (start > 0 && start < listing.text.size() && (cuts.empty() || start > cuts.back())) {
      cuts.push_back(start);
    }
  }
  cuts.push_back(listing.text.size());
  LineEndConverter blocks{text};
  std::size_t begin = 0;
  for (const std::size_t end : cuts) {
    items.push_back(converted(blocks, std::string_view(listing.text).substr(begin, end - begin)));
    begin = end;
  }
  LineEndConverter footer{text};
  items.push_back(converted(footer, template_text(false)));
  return items;
}

// The parts of a reply as ranges [first, last) of its items. Each part
// carries `fixed` bytes besides its items and takes items while they fit in
// `max_text`; an item that fits in no part starts one of its own. Empty
// items never start a part. The first item is the header template, the last
// the footer template.
std::vector<std::pair<std::size_t, std::size_t>> cut_into_parts(
    const std::vector<std::string>& items, std::size_t fixed, std::size_t max_text) {
  std::vector<std::pair<std::size_t, std::size_t>> parts;
  std::size_t first = 0;
  std::size_t size = fixed;
  bool holds_text = false;
  for (std::size_t item = 0; item < items.size(); ++item) {
    const std::size_t length = items[item].size();
    if (length > 0 && holds_text && size + length > max_text) {
      parts.emplace_back(first, item);
      first = item;
      size = fixed;
    }
    size += length;
    holds_text = holds_text || length > 0;
  }
  parts.emplace_back(first, items.size());
  // A footer left on its own takes the last block of the part before along
  // when both fit, so that no netmail carries nothing but the footer.
  if (parts.size() >= 2 && parts.back().first == items.size() - 1) {
    auto& before = parts[parts.size() - 2];
    const std::size_t moved = before.second - 1;
    if (moved > before.first && fixed + items[moved].size() + items.back().size() <= max_text) {
      before.second = moved;
      parts.back().first = moved;
    }
  }
  return parts;
}

// Writes the items [first, last) as the text of one part. A part's text
// begins at a line start even where its first item did not in the reply as
// a whole (after a template whose last line has no line end): a 0x01 there
// becomes '@', as at any line start, so that it starts no control line.
template <typename Writer>
void write_part_items(Writer& reply, const std::vector<std::string>& items,
                      std::pair<std::size_t, std::size_t> range) {
  bool at_line_start = true;
  for (std::size_t item = range.first; item < range.second; ++item) {
    std::string_view text = items[item];
    if (at_line_start && text.starts_with('\x01')) {
      put_or_abort(reply, std::string_view("@"), kReplyTextWriteError);
      text.remove_prefix(1);
    }
    at_line_start = at_line_start && items[item].empty();
    put_or_abort(reply, text, kReplyTextWriteError);
  }
}

int write_split_reply(const ReplyOutput& output, const std::string& reply_path,
                      const ListingText& listing, const ReplySplit& split,
                      const ReplyHeader& header) {
  const std::vector<std::string> items = reply_items(listing);
  // Every MSGID serial has eight digits, so the kludges' length is known.
  const std::size_t fixed = KludgeLines(header.ours, header.requester, 0).size() +
                            closing_lines(header.ours, header.origin_text).size();
  const auto parts = cut_into_parts(items, fixed, split.max_text);
  const std::string date_field = date_field_now();
  for (std::size_t part = 0; part < parts.size(); ++part) {
    const std::string path =
        part == 0 || output.parts ? reply_path : split.next_reply_path();
    const std::string part_subject = parts.size() == 1
                                         ? header.subject
                                         : NumberedSubject(header.subject, part + 1, parts.size());
    write_part(output, path, header, part_subject, date_field, part == 0,
               [&](auto& reply) { write_part_items(reply, items, parts[part]); });
  }
  return static_cast<int>(parts.size());
}

// The packed messages of one reply, in order, for the run's spool: the
// whole listing from `whole`, or the reply's parts from the listing text
// that `split_text` gives.
template <typename SplitText>
std::vector<std::string> compose_reply(const ListingSource& whole, SplitText split_text,
                                       const ReplySplit& split, const ReplyHeader& header) {
  std::vector<std::string> parts;
  const ReplyOutput output{.parts = &parts};
  if (split.max_text == 0) {
    write_reply(output, "", whole, header);
  } else {
    write_split_reply(output, "", split_text(), split, header);
  }
  return parts;
}

}  // namespace

ReplyTemplates* use_reply_templates(ReplyTemplates* templates) {
  ReplyTemplates* const previous = templates_in_use;
  templates_in_use = templates;
  return previous;
}

int PrepareYear(int year) { return (year % 100 + 100) % 100; }

std::string FormatDateField(int day, int month, int year, int hour, int minute, int second) {
  const char* month_name = month >= 1 && month <= 12 ? MonthNames[month - 1] : "???";
  return formatted("%2d %s %2d  %2d:%2d:%2d", day, month_name, PrepareYear(year), hour, minute,
                   second);
}

std::string KludgeLines(const NetAddress& ours, const NetAddress& requester,
                        std::uint32_t serial) {
  const unsigned zone = ours.zone, net = ours.net, node = ours.node, point = ours.point;
  std::string text;
  if (point == 0) {
    text += formatted("\x01MSGID: %u:%u/%u %08x\r", zone, net, node, unsigned{serial});
  } else {
    text += formatted("\x01MSGID: %u:%u/%u.%u %08x\r", zone, net, node, point, unsigned{serial});
    text += formatted("\x01" "FMPT %u\r", point);
  }
  if (requester.point != 0) text += formatted("\x01TOPT %u\r", unsigned{requester.point});
  text += formatted("\x01INTL %u:%u/%u %u:%u/%u\r", unsigned{requester.zone},
                    unsigned{requester.net}, unsigned{requester.node}, zone, net, node);
  text += "\x01" "CHRS: IBMPC 2\r";
  text += "\x01PID: KESTRA/2 " + std::string(kVersion) + "\r";
  return text;
}

int CreateReplyPaket(const std::string& reply_path, const std::string& listing_path,
                     const ReplyHeader& header) {
  return write_reply({}, reply_path, ListingSource{.file = &listing_path}, header);
}

int CreateReplyPaket(const std::string& reply_path, Liste<std::string>* listing,
                     const ReplyHeader& header) {
  return write_reply({}, reply_path, ListingSource{.lines = listing}, header);
}

int CreateReplyPaket(const std::string& reply_path, Listing&& listing, const ReplyHeader& header) {
  if (listing.spill) return write_reply({}, reply_path, ListingSource{.spilled = &listing}, header);
  return write_reply({}, reply_path, ListingSource{.text = &listing.text}, header);
}

int CreateSplitReply(const std::string& reply_path, const std::string& listing_path,
                     const ReplySplit& split, const ReplyHeader& header) {
  return write_split_reply({}, reply_path, listing_from_file(listing_path, split.block_starts),
                           split, header);
}

int CreateSplitReply(const std::string& reply_path, Liste<std::string>* listing,
                     const ReplySplit& split, const ReplyHeader& header) {
  return write_split_reply({}, reply_path, listing_from_pieces(listing, split.block_starts),
                           split, header);
}

int CreateSplitReply(const std::string& reply_path, Listing&& listing, const ReplySplit& split,
                     const ReplyHeader& header) {
  if (listing.spill) {
    return write_split_reply({}, reply_path, listing_from_spill(listing, split.block_starts),
                             split, header);
  }
  return write_split_reply({}, reply_path, ListingText{std::move(listing.text), split.block_starts},
                           split, header);
}

std::string NumberedSubject(const std::string& subject, std::size_t part, std::size_t parts) {
  const std::string number = " (" + std::to_string(part) + "/" + std::to_string(parts) + ")";
  const std::size_t room = kSubjectLimit > number.size() ? kSubjectLimit - number.size() : 0;
  return subject.substr(0, room) + number;
}

int CreateReplyPaket(const std::string&, std::nullptr_t, const ReplyHeader&) {
  error_abort("CreateReplyPacket: NULL-Msgbody encountered. Proram halted");
}

std::vector<std::string> ComposeReply(const std::string& listing_path, const ReplySplit& split,
                                      const ReplyHeader& header) {
  return compose_reply(
      ListingSource{.file = &listing_path},
      [&] { return listing_from_file(listing_path, split.block_starts); }, split, header);
}

std::vector<std::string> ComposeReply(Liste<std::string>* listing, const ReplySplit& split,
                                      const ReplyHeader& header) {
  return compose_reply(
      ListingSource{.lines = listing},
      [&] { return listing_from_pieces(listing, split.block_starts); }, split, header);
}

std::vector<std::string> ComposeReply(Listing&& listing, const ReplySplit& split,
                                      const ReplyHeader& header) {
  if (listing.spill) {
    return compose_reply(
        ListingSource{.spilled = &listing},
        [&] { return listing_from_spill(listing, split.block_starts); }, split, header);
  }
  return compose_reply(
      ListingSource{.text = &listing.text},
      [&] { return ListingText{std::move(listing.text), split.block_starts}; }, split, header);
}
