#include "support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace fuzz {

namespace {

// Removes the scratch directory when the process ends normally.
struct ScratchDirectory {
  std::filesystem::path path;
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

ScratchDirectory scratch;

}  // namespace

void set_up() {
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

const std::filesystem::path& fresh_scratch_directory() {
  std::error_code error;
  if (scratch.path.empty()) {
    scratch.path = std::filesystem::temp_directory_path() /
                   ("kestra-fuzz-" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::create_directories(scratch.path, error);
    if (error) std::abort();
    return scratch.path;
  }
  for (const auto& entry : std::filesystem::directory_iterator(scratch.path, error)) {
    std::filesystem::remove_all(entry.path(), error);
    if (error) std::abort();
  }
  return scratch.path;
}

void write_file(const std::filesystem::path& path, Bytes bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::abort();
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
