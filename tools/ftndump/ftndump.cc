// ftndump: prints a Type-2 mail packet, or a request conference (a Squish
// base, a *.MSG directory or a JAM base), in readable form. It only reads: messages are
// opened read-only and nothing is ever written back.
//
//   ftndump [--zone Z] [--text N] PATH...  packet, Squish or JAM base or *.MSG directory, by the path
//   ftndump --packet FILE | --squish BASE | --msg DIR | --jam BASE
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/pktread.h"
#include "common/tooloptions.h"
#include "ftndump/body.h"
#include "ftndump/render.h"
#include "mail/pktlayout.h"
#include "msgapi/msgapi.h"
#include "platform/binary.h"

namespace {

namespace fs = std::filesystem;

enum class Kind { kByPath, kPacket, kSquish, kMsgDirectory, kJam };

constexpr int kFailed = 1;
// The kit's message open mode for reading only.
constexpr std::uint16_t kReadOnly = 0;

constexpr tooloptions::ToolTexts kTexts = {
    .name = "ftndump",
    .summary =
        "ftndump: shows Type-2 packets and request conferences in readable form,\n"
        "never writing to them. The manual page ftndump(1) tells the rest.\n",
    .usage =
        "usage: ftndump [--zone Z] [--text N] PATH...  (a packet, a Squish or JAM base or a *.MSG\n"
        "                                               directory)\n"
        "       ftndump [--zone Z] [--text N] --packet FILE | --squish BASE | --msg DIR | --jam BASE\n"
        "       ftndump --help | --version\n"
        "--zone gives the zone of *.MSG and JAM addresses that carry none (default 0).\n"
        "--text N shows only message N, with its text.\n",
};

int usage() { return tooloptions::usage(kTexts); }

int fail(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "ftndump: %s\n", what.c_str());
  return kFailed;
}

void field(const char* label, const std::string& value) {
  if (value.empty()) {
    std::printf("  %s\n", label);
  } else {
    std::printf("  %-12s %s\n", label, value.c_str());
  }
}

void indented(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (line.empty()) {
      std::printf("\n");
    } else {
      std::printf("    %s\n", line.c_str());
    }
  }
}

std::string fixed_text(const std::uint8_t* bytes, std::size_t width) {
  std::string text;
  for (std::size_t i = 0; i < width && bytes[i] != 0; ++i) text.push_back(static_cast<char>(bytes[i]));
  return text;
}

bool all_zero(const auto& bytes) {
  for (const auto byte : bytes) {
    if (byte != 0) return false;
  }
  return true;
}

std::string net_node(std::uint16_t net, std::uint16_t node) {
  return std::to_string(net) + "/" + std::to_string(node);
}

void print_packet_header(const pktread::PacketHeader& header) {
  char date[64];
  std::snprintf(date, sizeof date, "%04u-%02u-%02u %02u:%02u:%02u (month field %u)", header.year,
                header.month + 1u, header.day, header.hour, header.minute, header.second,
                header.month);
  // A packet header names zone, net and node only.
  field("From:", std::to_string(header.orig_zone) + ":" + net_node(header.orig_net, header.orig_node));
  field("To:", std::to_string(header.dest_zone) + ":" + net_node(header.dest_net, header.dest_node));
  field("Date:", date);
  field("Type:", std::to_string(header.packet_type));
  field("Baud:", std::to_string(header.baud));
  field("Product:", std::to_string(header.product_code) + ", serial " + std::to_string(header.serial));
  field("Password:", all_zero(header.password)
                         ? "(none)"
                         : "\"" + ftndump::visible(fixed_text(header.password.data(), header.password.size())) + "\"");
  if (!all_zero(header.fill)) field("Fill:", "not all zero");
}

void print_packed_message(std::size_t number, const pktread::PackedMessage& message) {
  std::printf("Message %zu at offset %zu\n", number, message.offset);
  field("From:", ftndump::visible(message.from_name) + " (" +
                     net_node(message.orig_net, message.orig_node) + ")");
  field("To:", ftndump::visible(message.to_name) + " (" +
                   net_node(message.dest_net, message.dest_node) + ")");
  field("Subject:", ftndump::visible(message.subject));
  field("Date:", ftndump::visible(message.date_field.substr(0, message.date_field.find('\0'))));
  field("Attribute:", ftndump::attribute_text(message.attribute, 4));
  field("Cost:", std::to_string(message.cost));
  field("Text:", "");
  indented(ftndump::text_lines(message.text));
}

// Prints message `number` of the packet alone.
int dump_packed_message(const fs::path& path, const std::vector<std::uint8_t>& bytes,
                        std::uint32_t number) {
  try {
    const pktread::Packet packet = pktread::read_packet(bytes);
    if (number == 0 || number > packet.messages.size()) {
      return fail(path.string() + ": no message " + std::to_string(number));
    }
    print_packed_message(number, packet.messages[number - 1]);
  } catch (const binary::FormatError& error) {
    return fail(path.string() + ": " + error.what());
  }
  return 0;
}

// Prints the header and every message up to the end, or up to the place
// where the packet is damaged; with `only`, that message alone.
int dump_packet(const fs::path& path, std::optional<std::uint32_t> only) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot open " + path.string());
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  if (only) return dump_packed_message(path, bytes, *only);
  std::printf("Packet %s (%zu bytes)\n", path.string().c_str(), bytes.size());
  try {
    print_packet_header(pktread::read_packet_header(bytes));
    std::size_t offset = pktlayout::packet::kHeaderSize;
    std::size_t count = 0;
    for (;;) {
      if (bytes.size() - offset < 2) {
        throw binary::FormatError("the packet ends at offset " + std::to_string(offset) +
                                  " without its closing zero bytes");
      }
      if (binary::u16(bytes, offset) == 0) break;
      print_packed_message(++count, pktread::read_packed_message(bytes, offset));
    }
    std::printf("End of packet at offset %zu: %zu message%s\n", offset, count,
                count == 1 ? "" : "s");
    if (const std::size_t after = bytes.size() - offset - 2; after > 0) {
      std::printf("%zu bytes follow the end of the packet\n", after);
    }
  } catch (const binary::FormatError& error) {
    return fail(path.string() + ": " + error.what());
  }
  return 0;
}

// A *.MSG header holds no zones; the kit takes them from INTL, and else
// gives the default zone. Without INTL the MSGID names the origin's zone.
void take_zone_from_msgid(msgapi::Header& header, std::span<const char> control) {
  if (msgapi::find_control_field(control, "INTL ")) return;
  if (const auto msgid = msgapi::find_control_field(control, "MSGID:")) {
    if (const auto zone = ftndump::address_zone(msgid->substr(msgid->find(' ') + 1))) {
      header.origin.zone = *zone;
    }
  }
}

void print_stored_message(std::uint32_t number, const msgapi::Header& header,
                          std::string_view control, int attribute_digits) {
  std::printf("Message %u\n", static_cast<unsigned>(number));
  field("Attribute:", ftndump::attribute_text(header.attribute, attribute_digits));
  field("From:", ftndump::visible(header.from));
  field("To:", ftndump::visible(header.to));
  field("Subject:", ftndump::visible(header.subject));
  field("Origin:", ftndump::address_text(header.origin));
  field("Destination:", ftndump::address_text(header.destination));
  field("Date:", ftndump::visible(header.date));
  field("Control:", "");
  indented(ftndump::control_lines(control));
}

void print_gap(std::uint32_t first, std::uint32_t last) {
  if (first == last) {
    std::printf("Message %u: none\n", static_cast<unsigned>(first));
  } else if (first < last) {
    std::printf("Messages %u to %u: none\n", static_cast<unsigned>(first),
                static_cast<unsigned>(last));
  }
}

// Prints every message in rising order; numbers without a message (gaps in a
// *.MSG directory) are named as such. Damaged input is reported as for a
// packet: a base damaged as a whole stops the dump, a damaged message is
// named in its place and the dump goes on; either gives status 1.
int dump_conference(const std::string& name, std::uint16_t type, std::uint16_t zone) {
  msgapi::InitRecord init{.default_zone = zone};
  msgapi::open_api(init);
  std::string damage;
  std::unique_ptr<msgapi::Area> area = msgapi::open_area(name, msgapi::kOpenExisting, type, &damage);
  const char* kind = type == msgapi::kSquishBase ? "Squish base"
                     : type == msgapi::kJamBase  ? "JAM base"
                                                 : "*.MSG directory";
  if (!area) {
    msgapi::close_api();
    if (!damage.empty()) return fail(name + ": " + damage);
    return fail(std::string("cannot open the ") + kind + " " + name);
  }
  std::printf("%s %s: highest message %u\n", kind, name.c_str(),
              static_cast<unsigned>(area->highest));
  int status = 0;
  // A JAM base's numbers start where its base header says.
  std::uint32_t expected = msgapi::next_message_number(*area, 0).value_or(1);
  for (auto number = msgapi::next_message_number(*area, 0); number;
       number = msgapi::next_message_number(*area, *number)) {
    print_gap(expected, *number - 1);
    expected = *number + 1;
    std::unique_ptr<msgapi::Message> message =
        msgapi::open_message(*area, kReadOnly, *number, &damage);
    if (!message) {
      std::printf("Message %u: damaged\n", static_cast<unsigned>(*number));
      status = fail(name + ": message " + std::to_string(*number) + ": " + damage);
      continue;
    }
    std::vector<char> control(msgapi::control_length(*message));
    msgapi::Header header;
    msgapi::read_message(*message, header, control);
    if (type == msgapi::kMsgDirectory) take_zone_from_msgid(header, control);
    msgapi::close_message(std::move(message));
    // A Squish attribute is 32 bits wide, a stored message's 16; a JAM
    // attribute is shown in its FTS-0001 bits.
    print_stored_message(*number, header, std::string_view(control.data(), control.size()),
                         type == msgapi::kSquishBase ? 8 : 4);
  }
  msgapi::close_area(std::move(area));
  msgapi::close_api();
  return status;
}

// Prints message `number` of the conference alone, with its text.
int dump_stored_message(const std::string& name, std::uint16_t type, std::uint16_t zone,
                        std::uint32_t number) {
  msgapi::InitRecord init{.default_zone = zone};
  msgapi::open_api(init);
  std::string damage;
  std::unique_ptr<msgapi::Area> area = msgapi::open_area(name, msgapi::kOpenExisting, type, &damage);
  std::unique_ptr<msgapi::Message> message =
      area ? msgapi::open_message(*area, kReadOnly, number, &damage) : nullptr;
  const bool found = message != nullptr;
  msgapi::Header header;
  std::vector<char> control;
  if (message) {
    control.resize(msgapi::control_length(*message));
    msgapi::read_message(*message, header, control);
    if (type == msgapi::kMsgDirectory) take_zone_from_msgid(header, control);
    msgapi::close_message(std::move(message));
  }
  if (area) msgapi::close_area(std::move(area));
  msgapi::close_api();
  if (!damage.empty()) return fail(name + ": " + damage);
  if (!found) return fail(name + ": no message " + std::to_string(number));
  try {
    const std::optional<std::string> body = type == msgapi::kSquishBase
                                                ? ftndump::squish_message_body(name, number)
                                            : type == msgapi::kJamBase
                                                ? ftndump::jam_message_body(name, number)
                                                : ftndump::stored_message_body(name, number);
    print_stored_message(number, header, std::string_view(control.data(), control.size()),
                         type == msgapi::kSquishBase ? 8 : 4);
    field("Text:", "");
    indented(ftndump::text_lines(body.value_or("")));
  } catch (const binary::FormatError& error) {
    return fail(name + ": message " + std::to_string(number) + ": " + error.what());
  }
  return 0;
}

bool has_squish_extension(const fs::path& path) {
  const std::string extension = path.extension().string();
  return extension == ".sqd" || extension == ".SQD" || extension == ".sqi" || extension == ".SQI";
}

bool has_jam_extension(const fs::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension == ".jhr" || extension == ".jdt" || extension == ".jdx" || extension == ".jlr";
}

bool jam_base_exists(const std::string& base) {
  std::error_code ignored;
  return fs::is_regular_file(base + ".jhr", ignored) || fs::is_regular_file(base + ".JHR", ignored);
}

bool squish_base_exists(const std::string& base) {
  std::error_code ignored;
  return fs::is_regular_file(base + ".sqd", ignored) || fs::is_regular_file(base + ".SQD", ignored);
}

int dump(Kind kind, const std::string& path, std::uint16_t zone,
         std::optional<std::uint32_t> only) {
  std::error_code ignored;
  if (kind == Kind::kByPath) {
    if (fs::is_directory(path, ignored)) {
      kind = Kind::kMsgDirectory;
    } else if (has_squish_extension(path) || squish_base_exists(path)) {
      kind = Kind::kSquish;
    } else if (has_jam_extension(path) || jam_base_exists(path)) {
      kind = Kind::kJam;
    } else {
      kind = Kind::kPacket;
    }
  }
  // A Squish or JAM base: the kit opens it by its name without extension.
  const auto dump_base = [&](bool named_by_a_file, std::uint16_t type) {
    const std::string base = named_by_a_file
                                 ? (fs::path(path).parent_path() / fs::path(path).stem()).string()
                                 : path;
    if (only) return dump_stored_message(base, type, zone, *only);
    return dump_conference(base, type, zone);
  };
  switch (kind) {
    case Kind::kMsgDirectory:
      if (only) return dump_stored_message(path, msgapi::kMsgDirectory, zone, *only);
      return dump_conference(path, msgapi::kMsgDirectory, zone);
    case Kind::kSquish:
      return dump_base(has_squish_extension(path), msgapi::kSquishBase);
    case Kind::kJam:
      return dump_base(has_jam_extension(path), msgapi::kJamBase);
    default:
      return dump_packet(path, only);
  }
}

// A decimal number up to `limit`.
template <typename Number>
bool parse_number(std::string_view text, Number& number, std::uint64_t limit) {
  std::uint64_t value = 0;
  if (text.empty() || text.size() > 10) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > limit) return false;
  number = static_cast<Number>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (tooloptions::answered_option(args, kTexts)) return 0;
  std::uint16_t zone = 0;
  std::optional<std::uint32_t> only;
  Kind kind = Kind::kByPath;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--zone") {
      if (i + 1 == args.size() || !parse_number(args[++i], zone, 0xFFFF)) return usage();
    } else if (args[i] == "--text") {
      std::uint32_t number = 0;
      if (i + 1 == args.size() || !parse_number(args[++i], number, 0xFFFFFFFF)) return usage();
      only = number;
    } else if (args[i] == "--packet" || args[i] == "--squish" || args[i] == "--msg" ||
               args[i] == "--jam") {
      kind = args[i] == "--packet"   ? Kind::kPacket
             : args[i] == "--squish" ? Kind::kSquish
             : args[i] == "--jam"    ? Kind::kJam
                                     : Kind::kMsgDirectory;
    } else if (args[i].starts_with("--")) {
      return usage();
    } else {
      paths.emplace_back(args[i]);
    }
  }
  if (paths.empty()) return usage();
  int status = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) std::printf("\n");
    if (dump(kind, paths[i], zone, only) != 0) status = kFailed;
  }
  return status;
}
