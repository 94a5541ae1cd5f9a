#include "support/msgbases.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "msgapi/msgapi.h"
#include "support/blackbox.h"

namespace testing_support {

std::string write_base(std::uint16_t type, const fs::path& where,
                       const std::vector<basewrite::PlainMessage>& messages) {
  if (type == msgapi::kSquishBase) {
    const fs::path base = where / "REQUESTS";
    basewrite::write_squish_base(base, messages);
    return base.string();
  }
  if (type == msgapi::kJamBase) {
    const fs::path base = where / "REQUESTS";
    basewrite::write_jam_base(base, messages);
    return base.string();
  }
  basewrite::write_msg_directory(where, messages);
  return where.string();
}

Snapshot snapshot(const fs::path& directory) {
  Snapshot files;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), directory)] = read_bytes(entry.path());
    }
  }
  return files;
}

std::string first_difference(const Snapshot& actual, const Snapshot& expected) {
  for (const auto& [file, bytes] : expected) {
    const auto found = actual.find(file);
    if (found == actual.end()) return file.string() + " is missing";
    const auto& got = found->second;
    if (got.size() != bytes.size()) {
      return file.string() + " has " + std::to_string(got.size()) + " bytes, expected " +
             std::to_string(bytes.size());
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (got[i] == bytes[i]) continue;
      char text[64];
      std::snprintf(text, sizeof text, ": byte %zu is 0x%02x, expected 0x%02x", i, got[i],
                    bytes[i]);
      return file.string() + text;
    }
  }
  for (const auto& [file, bytes] : actual) {
    if (!expected.count(file)) return file.string() + " should not be there";
  }
  return "";
}

std::string difference_from(const fs::path& directory, const Snapshot& expected) {
  return first_difference(snapshot(directory), expected);
}

NetAddress parse_address(std::string_view text) {
  unsigned zone = 0, net = 0, node = 0, point = 0;
  const std::string copy(text);
  std::sscanf(copy.c_str(), "%u:%u/%u.%u", &zone, &net, &node, &point);
  return {static_cast<std::uint16_t>(zone), static_cast<std::uint16_t>(net),
          static_cast<std::uint16_t>(node), static_cast<std::uint16_t>(point)};
}

namespace {

void append_utf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Reads the string that starts at the quote at `at`; leaves `at` after it.
std::string json_string(std::string_view line, std::size_t& at) {
  std::string text;
  for (++at; at < line.size() && line[at] != '"'; ++at) {
    if (line[at] != '\\') {
      text.push_back(line[at]);
      continue;
    }
    const char escaped = line.at(++at);
    switch (escaped) {
      case 'n':
        text.push_back('\n');
        break;
      case 'r':
        text.push_back('\r');
        break;
      case 't':
        text.push_back('\t');
        break;
      case 'b':
        text.push_back('\b');
        break;
      case 'f':
        text.push_back('\f');
        break;
      case 'u':
        append_utf8(text, static_cast<unsigned>(
                              std::stoul(std::string(line.substr(at + 1, 4)), nullptr, 16)));
        at += 4;
        break;
      default:
        text.push_back(escaped);
        break;
    }
  }
  if (at >= line.size()) throw std::runtime_error("unterminated JSON string");
  ++at;
  return text;
}

void skip_blanks(std::string_view line, std::size_t& at) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
}

}  // namespace

FlatJson parse_flat_json(std::string_view line) {
  FlatJson object;
  std::size_t at = line.find('{');
  if (at == std::string_view::npos) return object;
  ++at;
  while (true) {
    skip_blanks(line, at);
    if (at >= line.size() || line[at] == '}') break;
    if (line[at] == ',') {
      ++at;
      continue;
    }
    std::string key = json_string(line, at);
    skip_blanks(line, at);
    ++at;  // the colon
    skip_blanks(line, at);
    if (line.at(at) == '"') {
      object[key] = json_string(line, at);
    } else {
      const std::size_t end = line.find_first_of(",}", at);
      object[key] = std::string(line.substr(at, end - at));
      at = end;
    }
  }
  return object;
}

std::vector<FlatJson> read_json_lines(const fs::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::vector<FlatJson> objects;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) objects.push_back(parse_flat_json(line));
  }
  return objects;
}

std::optional<ReadBack> read_back(msgapi::Area& area, std::uint32_t number) {
  auto message = msgapi::open_message(area, 0, number);
  if (!message) return std::nullopt;
  ReadBack result;
  result.control.resize(msgapi::control_length(*message));
  EXPECT_EQ(msgapi::read_message(*message, result.header, result.control), 0);
  EXPECT_EQ(msgapi::close_message(std::move(message)), 0);
  return result;
}

}  // namespace testing_support
