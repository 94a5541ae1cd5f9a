#include "platform/tempname.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include "platform/disk.h"
#include "platform/flavour.h"
#include "platform/paths.h"
#include "platform/publish.h"

namespace platform {
namespace {

TempNames process_names;
TempNames* names_in_use = &process_names;

bool is_directory(const std::string& path) { return disk().is_directory(path); }

// Whether a temporary name can be had: nothing, not even a link that leads
// nowhere, carries it or the name its file is written under until complete.
// In a directory shared with other users a name that one of them holds is
// simply not free, whoever they are. None when the directory cannot be asked.
std::optional<bool> is_free(const std::string& candidate) {
  for (const std::string& name : {candidate, unfinished_name_of(candidate)}) {
    const PathKind kind = disk().path_kind(name);
    if (kind == PathKind::unknown) return std::nullopt;
    if (kind != PathKind::missing) return false;
  }
  return true;
}

std::string choose_directory(std::string_view directory, bool honour_tmp_variable) {
  if (!honour_tmp_variable) return std::string(directory);
  if (const char* tmp = std::getenv("TMP"); tmp && is_directory(tmp)) return tmp;
  if (is_directory(std::string(directory))) return std::string(directory);
  return "";
}

std::string counted_name(std::string_view directory, std::string_view prefix) {
  // While the number fits, the name is as wide as an eight-digit counter
  // whose first digits the prefix overwrites: MSGT0001, REPL0002, ...
  const int width = static_cast<int>(8 - std::min<std::size_t>(prefix.size(), 8));
  for (;;) {
    ++names_in_use->counter;
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*llu", width,
                  static_cast<unsigned long long>(names_in_use->counter));
    std::string candidate =
        compose_path(directory, std::string(prefix) + digits, flavour::kTempExtension);
    const std::optional<bool> free = is_free(candidate);
    // A directory that cannot be asked gives no name, rather than asking forever.
    if (!free) return "";
    if (*free) return candidate;
  }
}

std::string smallest_free_name(std::string_view directory, std::string_view prefix) {
  std::string key(directory);
  key.push_back('\0');
  key.append(prefix);
  std::uint32_t& hint = names_in_use->smallest_free_hint[key];
  for (std::uint32_t number = hint; number < UINT32_MAX; ++number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(number));
    std::string candidate =
        compose_path(directory, std::string(prefix) + digits, flavour::kTempExtension);
    const std::optional<bool> free = is_free(candidate);
    if (!free) return "";
    if (*free) {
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

std::string temp_directory(std::string_view directory, bool honour_tmp_variable) {
  return choose_directory(directory, honour_tmp_variable);
}

TempNames* use_temp_names(TempNames* names) {
  TempNames* const previous = names_in_use;
  names_in_use = names ? names : &process_names;
  return previous == &process_names ? nullptr : previous;
}

bool path_taken(const std::string& path) { return disk().path_kind(path) != PathKind::missing; }

bool rename_without_replacing(const std::string& from, const std::string& to) {
  return disk().rename_without_replacing(from, to);
}

}  // namespace platform
