// What every fuzz target shares: fatal stops that end one input instead of
// the process, a scratch directory in memory for readers that take paths,
// and the cutting of one input into the several files a reader needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fatal.h"

namespace fuzz {

using Bytes = std::span<const std::uint8_t>;

// Sends standard output (the program's console echo) to /dev/null. Called
// once per process.
void set_up();

// Runs one input through `body`; a fatal stop (a clear fatal message for a
// damaged input is what the programs should give, not a finding) ends it
// quietly. Anything else
// thrown escapes and is reported by the fuzzer as a crash, since in the
// programs it would end the run without a message.
template <typename Body>
void run_input(Body&& body) {
  try {
    body();
  } catch (const FatalStop&) {
  }
}

// An empty directory on a fresh disk in memory, installed as the disk the
// program's code uses (so that no file of one input is seen by the next,
// and none is written to the real disk). Relative paths start there. Stops
// the process when the last input left a file open.
const std::filesystem::path& fresh_scratch_directory();

// Writes the bytes to a file of that disk, replacing it; stops the process
// when that fails, since the target could not test anything then.
void write_file(const std::filesystem::path& path, Bytes bytes);

// The bytes of a file of that disk; none when there is no such file.
std::optional<std::string> file_bytes(const std::filesystem::path& path);

// The names in a directory of that disk, sorted; none when it cannot be
// listed.
std::optional<std::vector<std::string>> names_in(const std::filesystem::path& directory);

// Makes a directory on that disk, with the ones above it.
void make_directory(const std::filesystem::path& path);

std::string_view as_text(Bytes bytes);

// Takes the next part of an input: a 16-bit little-endian length and that
// many bytes (fewer when the input ends first). `rest` moves past it.
Bytes take_part(Bytes& rest);

// The input's lines, split at LF; at most `limit` of them, the last taking
// whatever follows.
std::vector<std::string_view> lines_of(std::string_view text, std::size_t limit);

}  // namespace fuzz
