#include "platform/netaddress.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal number at the start of `text` up to `separator` (or the end
// when `separator` is 0); `text` is moved past the separator. None without
// a digit, with another character, or beyond 16 bits.
std::optional<std::uint16_t> take_number(std::string_view& text, char separator) {
  std::size_t end = 0;
  std::uint32_t value = 0;
  for (; end < text.size() && is_digit(text[end]); ++end) {
    value = value * 10 + static_cast<std::uint32_t>(text[end] - '0');
    if (value > UINT16_MAX) return std::nullopt;
  }
  if (end == 0) return std::nullopt;
  if (separator == 0) {
    if (end != text.size()) return std::nullopt;
    text.remove_prefix(end);
  } else {
    if (end == text.size() || text[end] != separator) return std::nullopt;
    text.remove_prefix(end + 1);
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<WholeAddress> ParseWholeAddress(std::string_view text) {
  WholeAddress whole;
  const std::size_t at = text.find('@');
  if (at != std::string_view::npos) {
    whole.domain = std::string(text.substr(at + 1));
    if (whole.domain.empty() || whole.domain.find_first_of(" \t\r\n") != std::string::npos) {
      return std::nullopt;
    }
    text = text.substr(0, at);
  }
  const bool has_point = text.find('.') != std::string_view::npos;
  const auto zone = take_number(text, ':');
  const auto net = zone ? take_number(text, '/') : std::nullopt;
  const auto node = net ? take_number(text, has_point ? '.' : 0) : std::nullopt;
  const auto point = node && has_point ? take_number(text, 0) : std::optional<std::uint16_t>(0);
  if (!node || !point || *zone == 0) return std::nullopt;
  whole.address = NetAddress{*zone, *net, *node, *point};
  return whole;
}

std::string AddressText(const WholeAddress& whole) {
  const NetAddress& a = whole.address;
  std::string text = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" +
                     std::to_string(a.node) + "." + std::to_string(a.point);
  if (!whole.domain.empty()) text += "@" + whole.domain;
  return text;
}
