// A Fidonet address zone:net/node.point; point 0 names no point.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct NetAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
  bool operator==(const NetAddress&) const = default;
};

// An address as written out in full, with the network's name when one
// follows an '@'.
struct WholeAddress {
  NetAddress address;
  std::string domain;  // empty when none was written
};

// `text` when it is a whole address and nothing else:
// zone:net/node[.point][@domain], every separator in its place, each number
// decimal digits within 16 bits, the zone not 0, a domain not empty and
// without blanks. None for anything else.
std::optional<WholeAddress> ParseWholeAddress(std::string_view text);

// "zone:net/node.point", and "@domain" when there is one.
std::string AddressText(const WholeAddress& address);
