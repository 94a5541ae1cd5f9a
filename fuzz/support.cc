#include "support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/disk.h"
#include "platform/memdisk.h"

namespace fuzz {

namespace {

// The disk the readers see: in memory, a fresh one for every input. Files
// cost no system call there, and no input reaches a real file.
std::unique_ptr<platform::MemoryDisk> input_disk;

const std::filesystem::path kScratchDirectory = "/scratch";

}  // namespace

void set_up() {
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

const std::filesystem::path& fresh_scratch_directory() {
  // A file the last input left open is a leak in the reader: the programs
  // would run out of descriptors on a large board.
  if (input_disk && input_disk->open_descriptors() != 0) std::abort();
  auto fresh = std::make_unique<platform::MemoryDisk>();
  if (!fresh->make_directories(kScratchDirectory) ||
      !fresh->set_current_directory(kScratchDirectory)) {
    std::abort();
  }
  platform::install_disk(fresh.get());
  input_disk = std::move(fresh);
  return kScratchDirectory;
}

void write_file(const std::filesystem::path& path, Bytes bytes) {
  if (!input_disk || !input_disk->add_file(path.string(), std::string(as_text(bytes)))) {
    std::abort();
  }
}

std::optional<std::string> file_bytes(const std::filesystem::path& path) {
  if (!input_disk) std::abort();
  return input_disk->file_bytes(path.string());
}

std::optional<std::vector<std::string>> names_in(const std::filesystem::path& directory) {
  if (!input_disk) std::abort();
  auto entries = input_disk->list_directory(directory.string());
  if (!entries) return std::nullopt;
  std::vector<std::string> names;
  for (platform::DirectoryEntry& entry : *entries) names.push_back(std::move(entry.name));
  std::sort(names.begin(), names.end());
  return names;
}

void make_directory(const std::filesystem::path& path) {
  if (!input_disk || !input_disk->make_directories(path.string())) std::abort();
}

std::string_view as_text(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Bytes take_part(Bytes& rest) {
  if (rest.size() < 2) {
    rest = rest.subspan(rest.size());
    return {};
  }
  const std::size_t wanted = rest[0] | (std::size_t{rest[1]} << 8);
  rest = rest.subspan(2);
  const std::size_t length = std::min(wanted, rest.size());
  const Bytes part = rest.first(length);
  rest = rest.subspan(length);
  return part;
}

std::vector<std::string_view> lines_of(std::string_view text, std::size_t limit) {
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() + 1 < limit) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) break;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  lines.push_back(text);
  return lines;
}

}  // namespace fuzz

// libFuzzer calls this once before the first input.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzz::set_up();
  return 0;
}
