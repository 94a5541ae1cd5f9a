#include "msgapi/basefile.h"

#include <limits>

namespace msgapi {

namespace {

bool seek_to(std::FILE* file, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max())) return false;
  return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

}  // namespace

FileHandle open_existing(const std::string& path, bool for_writing) {
  // "r+b" and "rb" never create a file.
  return FileHandle(std::fopen(path.c_str(), for_writing ? "r+b" : "rb"));
}

std::optional<std::uint64_t> file_length(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return std::nullopt;
  const long length = std::ftell(file);
  if (length < 0) return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

std::size_t read_some_at(std::FILE* file, std::uint64_t offset, std::span<std::uint8_t> into) {
  if (into.empty() || !seek_to(file, offset)) return 0;
  return std::fread(into.data(), 1, into.size(), file);
}

bool read_at(std::FILE* file, std::uint64_t offset, std::span<std::uint8_t> into) {
  if (into.empty()) return true;
  return read_some_at(file, offset, into) == into.size();
}

bool write_at(std::FILE* file, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (!seek_to(file, offset)) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) return false;
  return std::fflush(file) == 0;
}

}  // namespace msgapi
