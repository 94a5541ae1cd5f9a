#include "ftndump/render.h"

#include <array>
#include <cstdio>

#include "msgapi/layout.h"

namespace ftndump {

namespace {

constexpr char kSoh = static_cast<char>(msgapi::layout::kSoh);
constexpr char kCr = 0x0D;

// Bit names, bit 0 first; Squish adds bits 16 and 17.
constexpr std::array<const char*, 18> kAttributeNames = {
    "Private",     "Crash",     "Received",       "Sent",      "FileAttached", "InTransit",
    "Orphan",      "KillSent",  "Local",          "Hold",      "Bit10",        "FileRequest",
    "ReceiptReq",  "IsReceipt", "AuditRequest",   "UpdateReq", "Scanned",      "UidValid"};

}  // namespace

std::string visible(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == kSoh) {
      shown += "^A";
    } else if ((byte < 0x20 && c != '\t') || byte >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      shown += escape;
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

std::vector<std::string> text_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find(kCr);
    if (end == std::string_view::npos) {
      lines.push_back(visible(text));
      lines.push_back("(no line end after the last line)");
      break;
    }
    lines.push_back(visible(text.substr(0, end)));
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string> control_lines(std::string_view control) {
  control = control.substr(0, control.find('\0'));
  std::vector<std::string> lines;
  while (!control.empty()) {
    // Each line runs from its SOH up to the next one.
    const std::size_t next = control.find(kSoh, 1);
    lines.push_back(visible(control.substr(0, next)));
    if (next == std::string_view::npos) break;
    control.remove_prefix(next);
  }
  return lines;
}

std::string attribute_text(std::uint32_t attribute, int hex_digits) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%0*x", hex_digits, static_cast<unsigned>(attribute));
  std::string names;
  for (std::size_t bit = 0; bit < 32; ++bit) {
    if ((attribute & (std::uint32_t{1} << bit)) == 0) continue;
    if (!names.empty()) names.push_back(' ');
    names += bit < kAttributeNames.size() ? kAttributeNames[bit] : "Bit" + std::to_string(bit);
  }
  return names.empty() ? hex : std::string(hex) + " (" + names + ")";
}

std::optional<std::uint16_t> address_zone(std::string_view text) {
  std::uint32_t zone = 0;
  std::size_t digits = 0;
  for (; digits < text.size() && digits < 5 && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    zone = zone * 10 + static_cast<std::uint32_t>(text[digits] - '0');
  }
  if (digits == 0 || digits == text.size() || text[digits] != ':' || zone > 0xFFFF) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(zone);
}

std::string address_text(const NetAddress& address) {
  return std::to_string(address.zone) + ":" + std::to_string(address.net) + "/" +
         std::to_string(address.node) + "." + std::to_string(address.point);
}

}  // namespace ftndump
