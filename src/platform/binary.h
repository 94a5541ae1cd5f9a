// Bounds-checked little-endian access to the bytes of the binary formats we
// read and write (farea.dat, maxfiles.idx, Squish, *.MSG, packets). Every
// field is read and written one by one; nothing is ever cast to a struct.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace binary {

// Thrown when a read or write would go past the end of the bytes. Callers
// that read outside files turn it into a fatal message naming the file.
struct FormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using Bytes = std::vector<std::uint8_t>;

inline void require(std::size_t size, std::size_t offset, std::size_t width) {
  if (offset > size || width > size - offset) {
    throw FormatError("field at offset " + std::to_string(offset) + " runs past the end (" +
                      std::to_string(size) + " bytes)");
  }
}

inline std::uint8_t u8(std::span<const std::uint8_t> bytes, std::size_t offset) {
  require(bytes.size(), offset, 1);
  return bytes[offset];
}

inline std::uint16_t u16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  require(bytes.size(), offset, 2);
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  require(bytes.size(), offset, 4);
  return static_cast<std::uint32_t>(bytes[offset]) |
         (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

// A NUL-terminated text inside a fixed field of `width` bytes; a field with
// no NUL gives all of its bytes.
inline std::string cstring(std::span<const std::uint8_t> bytes, std::size_t offset,
                           std::size_t width) {
  require(bytes.size(), offset, width);
  std::string text;
  for (std::size_t i = offset; i < offset + width && bytes[i] != 0; ++i) {
    text.push_back(static_cast<char>(bytes[i]));
  }
  return text;
}

inline void put_u16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  require(bytes.size(), offset, 2);
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void put_u32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  require(bytes.size(), offset, 4);
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The counterpart of cstring: `text` in a fixed field of `width` bytes, cut
// so that its NUL fits, and the rest of the field zeroed.
inline void put_cstring(std::span<std::uint8_t> bytes, std::size_t offset, std::size_t width,
                        std::string_view text) {
  require(bytes.size(), offset, width);
  const std::string_view kept = text.substr(0, width == 0 ? 0 : width - 1);
  for (std::size_t i = 0; i < width; ++i) {
    bytes[offset + i] = i < kept.size() ? static_cast<std::uint8_t>(kept[i]) : 0;
  }
}

// Appending writers for records built front to back.
inline void append_u8(Bytes& out, std::uint8_t value) { out.push_back(value); }

inline void append_u16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void append_u32(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void append_text(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

inline void append_zeros(Bytes& out, std::size_t count) { out.insert(out.end(), count, 0); }

}  // namespace binary
