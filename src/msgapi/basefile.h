// The files of a message base, opened for as long as the handle that needs
// them lives, and read and patched at fixed offsets. Every write goes to the
// system at once, so a run that is killed leaves each patch either done or
// not.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "msgapi/msgapi.h"
#include "platform/disk.h"

namespace msgapi {

using FileHandle = platform::File;

// An existing file opened for reading, and for writing when `for_writing`
// is set; none when it cannot be opened so. A symbolic link is never
// followed: whoever may make names in the base's directory could otherwise
// make a run read and patch a file of their choice.
FileHandle open_existing(const std::string& path, bool for_writing);

// True when the open_existing that just failed met a symbolic link.
bool refused_as_link();

// The length of the open file, or none when it cannot be told.
std::optional<std::uint64_t> file_length(const FileHandle& file);

// Reads exactly `into.size()` bytes at `offset`; false when the file holds
// fewer.
bool read_at(const FileHandle& file, std::uint64_t offset, std::span<std::uint8_t> into);

// Writes the bytes at `offset`; false when that fails.
bool write_at(FileHandle& file, std::uint64_t offset, std::span<const std::uint8_t> bytes);

// True when `path` names a file (a link to one included), not a directory.
bool is_plain_file(const std::string& path);

// The existing file NAME + extension, in lower or upper case; empty when
// there is neither.
std::string existing_file(std::string_view name, std::string_view lower, std::string_view upper);

// Opens a file of the base for reading and writing, or for reading only when
// it does not take writes (marking then fails, reading works); `unwritable`
// then says which file and why, when it said nothing yet.
FileHandle open_base_file(const std::string& path, bool& writable, Failure& unwritable);

// Records the failure of the system call on `path` that just failed (errno)
// as the area's, and answers false.
bool failed_on(Area& area, const std::string& path);

}  // namespace msgapi
