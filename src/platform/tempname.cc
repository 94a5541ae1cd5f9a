#include "platform/tempname.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/flavour.h"
#include "platform/paths.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kFirstCounter = 10000000;
constexpr std::uint32_t kLastCounter = 99999999;

// kestra: the counter shared by every name of the run.
std::uint32_t run_counter = kFirstCounter;

// kestra16: per directory and prefix, the number returned last. Names below
// it were taken when it was found, and nothing of ours frees them during a
// run, so the next search starts there instead of at 0 (a run with thousands
// of replies would otherwise test every earlier name again for each reply).
std::map<std::string, std::uint32_t> smallest_free_hint;

bool is_directory(const std::string& path) {
  std::error_code ignored;
  return !path.empty() && fs::is_directory(path, ignored);
}

std::string choose_directory(std::string_view directory, bool honour_tmp_variable) {
  if (!honour_tmp_variable) return std::string(directory);
  if (const char* tmp = std::getenv("TMP"); tmp && is_directory(tmp)) return tmp;
  if (is_directory(std::string(directory))) return std::string(directory);
  return "";
}

std::string counted_name(std::string_view directory, std::string_view prefix) {
  const std::uint32_t start = run_counter;
  for (;;) {
    run_counter = run_counter == kLastCounter ? kFirstCounter : run_counter + 1;
    if (run_counter == start) return "";
    std::string digits = std::to_string(run_counter);
    digits.replace(0, std::min(prefix.size(), digits.size()), prefix.substr(0, digits.size()));
    std::string candidate = compose_path(directory, digits, flavour::kTempExtension);
    if (!path_taken(candidate)) return candidate;
  }
}

std::string smallest_free_name(std::string_view directory, std::string_view prefix) {
  std::string key(directory);
  key.push_back('\0');
  key.append(prefix);
  std::uint32_t& hint = smallest_free_hint[key];
  for (std::uint32_t number = hint; number < UINT32_MAX; ++number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(number));
    std::string candidate =
        compose_path(directory, std::string(prefix) + digits, flavour::kTempExtension);
    if (!path_taken(candidate)) {
      hint = number;
      return candidate;
    }
  }
  return "";
}

}  // namespace

std::string make_temp_name(std::string_view directory, std::string_view prefix,
                           bool honour_tmp_variable) {
  const std::string chosen = choose_directory(directory, honour_tmp_variable);
  if constexpr (flavour::kCountedTempNames) {
    return counted_name(chosen, prefix);
  } else {
    return smallest_free_name(chosen, prefix);
  }
}

void reset_temp_names_for_testing() {
  run_counter = kFirstCounter;
  smallest_free_hint.clear();
}

bool path_taken(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

FileHandle create_new_file(const std::string& path) {
  // O_EXCL refuses any existing name, a link to elsewhere included.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  FileHandle file(fdopen(fd, "wb"));
  if (!file) close(fd);
  return file;
}

bool rename_without_replacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the no-replace rename: a hard link fails on an
  // existing name just as well.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

}  // namespace platform
