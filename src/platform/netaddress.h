// A Fidonet address zone:net/node.point; point 0 names no point.
#pragma once

#include <cstdint>

struct NetAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
  bool operator==(const NetAddress&) const = default;
};
