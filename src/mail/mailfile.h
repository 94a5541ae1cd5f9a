// What the reply writer and the packet builder both do with their files:
// create them for the run alone, write every byte or end the run, and
// delete them.
#pragma once

#include <string>
#include <string_view>

#include "platform/binary.h"
#include "platform/disk.h"

// Deletes the file; the system's result (0 on success).
int EraseFile(const std::string& path);

namespace mailfile {

// Writes the bytes, or ends the run with `error`.
void write_or_abort(platform::FileWriter& file, std::string_view bytes, std::string_view error);
void write_or_abort(platform::FileWriter& file, const binary::Bytes& bytes, std::string_view error);

// Hands what is buffered to the system, or ends the run with `error`.
void flush_or_abort(platform::FileWriter& file, std::string_view error);

// Creates a temporary file of the run: exclusively, without following a
// link, readable by the run's user only; recorded as a leftover, so that the
// run removes it if it stops before the file is finished.
platform::File create_new(const std::string& path, unsigned permissions);

}  // namespace mailfile
