#include "mkboard/description.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <functional>
#include <map>
#include <string_view>

#include "filebase/maxformat.h"
#include "platform/ascii.h"

namespace mkboard {

namespace {

constexpr std::size_t kNameColumns = 12;

// What the lines that follow a section keyword belong to.
enum class Section { kTop, kArea, kConference, kMessage };

struct Parser {
  BoardDescription board;
  Section section = Section::kTop;
  std::string source;
  int line_number = 0;

  [[noreturn]] void fail(const std::string& what) const {
    throw DescriptionError(source + ":" + std::to_string(line_number) + ": " + what);
  }

  BoardArea& area(std::string_view keyword) {
    if (section != Section::kArea) fail(std::string(keyword) + " belongs to an area");
    return board.areas.back();
  }

  basewrite::PlainMessage& message(std::string_view keyword) {
    if (section != Section::kMessage) fail(std::string(keyword) + " belongs to a message");
    return board.conference.messages.back().message;
  }

  void top_level(std::string_view keyword) const {
    if (section != Section::kTop) fail(std::string(keyword) + " must come before the first area");
  }
};

std::string_view trim(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// The first word of `text` (up to a blank or tab) and the rest after the
// blanks and tabs that follow it.
std::pair<std::string_view, std::string_view> split_word(std::string_view text) {
  text = trim(text);
  const std::size_t end = text.find_first_of(" \t");
  if (end == std::string_view::npos) return {text, {}};
  return {text.substr(0, end), trim(text.substr(end))};
}

std::string_view require_value(const Parser& parser, std::string_view keyword,
                               std::string_view value) {
  value = trim(value);
  if (value.empty()) parser.fail(std::string(keyword) + " needs a value");
  return value;
}

// A decimal number, or a hexadecimal one written with 0x.
std::uint64_t parse_number(const Parser& parser, std::string_view text, std::uint64_t limit) {
  text = trim(text);
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > limit) {
    parser.fail("\"" + std::string(text) + "\" is not a number up to " + std::to_string(limit));
  }
  return value;
}

// zone:net/node or zone:net/node.point, each part up to 65535.
NetAddress parse_address(const Parser& parser, std::string_view text) {
  text = trim(text);
  const std::size_t colon = text.find(':');
  const std::size_t slash = text.find('/');
  const std::size_t dot = text.find('.');
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon ||
      (dot != std::string_view::npos && dot < slash)) {
    parser.fail("\"" + std::string(text) + "\" is not an address zone:net/node.point");
  }
  const auto part = [&](std::size_t from, std::size_t to) {
    return static_cast<std::uint16_t>(parse_number(parser, text.substr(from, to - from), 0xFFFF));
  };
  NetAddress address;
  address.zone = part(0, colon);
  address.net = part(colon + 1, slash);
  address.node = part(slash + 1, dot == std::string_view::npos ? text.size() : dot);
  if (dot != std::string_view::npos) address.point = part(dot + 1, text.size());
  return address;
}

void start_record(Parser& parser, std::string_view name, std::uint16_t attributes) {
  if (parser.section == Section::kConference || parser.section == Section::kMessage) {
    parser.fail("areas must come before the conference");
  }
  BoardArea area;
  area.record.name = std::string(name);
  area.record.attributes = attributes;
  parser.board.areas.push_back(std::move(area));
  parser.section = Section::kArea;
}

// "file NAME SIZE DESCRIPTION": SIZE is a number of bytes or "missing".
void add_file(Parser& parser, std::string_view value) {
  BoardArea& area = parser.area("file");
  if (is_division(area)) parser.fail("a division record holds no files");
  const auto [name, rest] = split_word(value);
  const auto [size, description] = split_word(rest);
  if (name.empty() || size.empty()) parser.fail("file needs a name and a size (or missing)");
  BoardFile file{std::string(name), std::nullopt};
  if (!equals_ignoring_case(size, "missing")) file.size = parse_number(parser, size, UINT64_MAX);
  area.filesbbs_text += entry_line(file.name, std::string(description)) + "\n";
  area.files.push_back(std::move(file));
}

// A continuation line of the file above: it must begin with a blank, so one
// is put in front of a text that lacks it.
void add_continuation(Parser& parser, std::string_view value) {
  BoardArea& area = parser.area("more");
  if (area.files.empty()) parser.fail("more continues a file line, and there is none above it");
  if (value.empty() || value.front() != ' ') area.filesbbs_text += ' ';
  area.filesbbs_text.append(value).append("\n");
}

void start_conference(Parser& parser, std::string_view value) {
  if (parser.board.conference.type != ConferenceType::kNone) parser.fail("a second conference");
  const auto [type, path] = split_word(value);
  Conference& conference = parser.board.conference;
  if (equals_ignoring_case(type, "squish")) {
    conference.type = ConferenceType::kSquish;
  } else if (equals_ignoring_case(type, "msg")) {
    conference.type = ConferenceType::kMsgDirectory;
  } else if (equals_ignoring_case(type, "jam")) {
    conference.type = ConferenceType::kJam;
  } else {
    parser.fail("conference type must be squish, msg or jam, not \"" + std::string(type) + "\"");
  }
  conference.path = std::string(require_value(parser, "conference", path));
  parser.section = Section::kConference;
}

// "message" or, in a *.MSG directory, "message N": numbers rise; without
// one the message takes the number after the one before it.
void start_message(Parser& parser, std::string_view value) {
  if (parser.section != Section::kConference && parser.section != Section::kMessage) {
    parser.fail("message belongs to a conference");
  }
  Conference& conference = parser.board.conference;
  const std::uint32_t next = conference.messages.empty() ? 1 : conference.messages.back().number + 1;
  std::uint32_t number = next;
  if (!trim(value).empty()) {
    if (conference.type == ConferenceType::kSquish) {
      parser.fail("a Squish base numbers its messages 1, 2, ... by itself");
    }
    if (conference.type == ConferenceType::kJam) {
      parser.fail("a JAM base numbers its messages 1, 2, ... by itself");
    }
    number = static_cast<std::uint32_t>(parse_number(parser, value, UINT32_MAX));
    if (number < next) parser.fail("message numbers must rise");
  }
  conference.messages.push_back({number, {}});
  parser.section = Section::kMessage;
}

using Handler = std::function<void(Parser&, std::string_view)>;

const std::map<std::string_view, Handler>& handlers() {
  static const std::map<std::string_view, Handler> table = {
      {"maximus", [](Parser& p, std::string_view v) {
         p.top_level("maximus");
         p.board.maximus = std::string(require_value(p, "maximus", v));
       }},
      {"filler", [](Parser& p, std::string_view v) {
         p.top_level("filler");
         const std::string_view byte = require_value(p, "filler", v);
         if (byte.size() != 1) p.fail("filler is one character");
         p.board.filler = byte.front();
       }},
      {"copy", [](Parser& p, std::string_view v) {
         p.top_level("copy");
         const auto [source, target] = split_word(require_value(p, "copy", v));
         const std::string name = std::filesystem::path(source).filename().string();
         p.board.copies.push_back({std::string(source), target.empty() ? name : std::string(target)});
       }},
      {"directory", [](Parser& p, std::string_view v) {
         p.top_level("directory");
         p.board.directories.emplace_back(require_value(p, "directory", v));
       }},
      {"area", [](Parser& p, std::string_view v) { start_record(p, trim(v), 0); }},
      {"division", [](Parser& p, std::string_view v) { start_record(p, trim(v), maxformat::kDivisionBegin); }},
      {"enddivision", [](Parser& p, std::string_view) { start_record(p, "", maxformat::kDivisionEnd); }},
      {"download", [](Parser& p, std::string_view v) {
         p.area("download").record.download = std::string(require_value(p, "download", v));
       }},
      {"filesbbs", [](Parser& p, std::string_view v) {
         p.area("filesbbs").record.filesbbs = std::string(require_value(p, "filesbbs", v));
       }},
      {"attributes", [](Parser& p, std::string_view v) {
         p.area("attributes").record.attributes =
             static_cast<std::uint16_t>(parse_number(p, require_value(p, "attributes", v), 0xFFFF));
       }},
      {"file", add_file},
      {"more", add_continuation},
      {"raw", [](Parser& p, std::string_view v) {
         p.area("raw").filesbbs_text.append(v).append("\n");
       }},
      {"conference", start_conference},
      {"message", start_message},
      {"from", [](Parser& p, std::string_view v) { p.message("from").from = std::string(v); }},
      {"to", [](Parser& p, std::string_view v) { p.message("to").to = std::string(v); }},
      {"subject", [](Parser& p, std::string_view v) { p.message("subject").subject = std::string(v); }},
      {"date", [](Parser& p, std::string_view v) { p.message("date").date = std::string(v); }},
      {"origin", [](Parser& p, std::string_view v) {
         p.message("origin").origin = parse_address(p, v);
       }},
      {"destination", [](Parser& p, std::string_view v) {
         p.message("destination").destination = parse_address(p, v);
       }},
      {"attribute", [](Parser& p, std::string_view v) {
         p.message("attribute").attribute =
             static_cast<std::uint32_t>(parse_number(p, require_value(p, "attribute", v), UINT32_MAX));
       }},
      {"msgid", [](Parser& p, std::string_view v) {
         p.message("msgid").control_lines.push_back("MSGID: " + std::string(v));
       }},
      {"kludge", [](Parser& p, std::string_view v) {
         p.message("kludge").control_lines.emplace_back(v);
       }},
      {"body", [](Parser& p, std::string_view v) {
         p.message("body").body.append(v).push_back('\r');
       }},
  };
  return table;
}

void parse_line(Parser& parser, std::string_view line) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos || line[start] == ';') return;
  line.remove_prefix(start);
  // The value is everything after the one blank or tab that ends the
  // keyword, kept as written: subjects and files.bbs lines may need their
  // leading and trailing blanks.
  const std::size_t end = line.find_first_of(" \t");
  const std::string_view keyword = line.substr(0, end);
  const std::string_view value = end == std::string_view::npos ? "" : line.substr(end + 1);
  // Keywords are taken in any letter case, as in the configuration.
  const auto handler = std::find_if(handlers().begin(), handlers().end(), [&](const auto& entry) {
    return equals_ignoring_case(keyword, entry.first);
  });
  if (handler == handlers().end()) parser.fail("unknown keyword \"" + std::string(keyword) + "\"");
  handler->second(parser, value);
}

}  // namespace

bool is_division(const BoardArea& area) {
  return (area.record.attributes & (maxformat::kDivisionBegin | maxformat::kDivisionEnd)) != 0;
}

std::string entry_line(const std::string& name, const std::string& description) {
  std::string line = name;
  line.append(name.size() < kNameColumns ? kNameColumns - name.size() + 1 : 1, ' ');
  line.append(description);
  return line;
}

BoardDescription parse_description(std::istream& in, const std::string& source) {
  Parser parser;
  parser.source = source;
  std::string line;
  while (std::getline(in, line)) {
    ++parser.line_number;
    // A description edited on DOS keeps its CR LF line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    parse_line(parser, line);
  }
  return std::move(parser.board);
}

BoardDescription read_description(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw DescriptionError("cannot read " + path.string());
  return parse_description(in, path.string());
}

}  // namespace mkboard
