// What the reply writer and the packet builder both do with their files:
// write every byte or end the run, publish them or end the run, and delete
// them.
#pragma once

#include <string>
#include <string_view>

#include "platform/binary.h"
#include "platform/disk.h"
#include "platform/publish.h"

// Deletes the file; the system's result (0 on success).
int EraseFile(const std::string& path);

namespace mailfile {

// Writes the bytes, or ends the run with `error`.
void write_or_abort(platform::FileWriter& file, std::string_view bytes, std::string_view error);
void write_or_abort(platform::FileWriter& file, const binary::Bytes& bytes, std::string_view error);

// Hands what is buffered to the system, or ends the run with `error`.
void flush_or_abort(platform::FileWriter& file, std::string_view error);

// The text the run stops with at each step of publishing a file.
struct PublishErrors {
  std::string_view flush;           // the last bytes were not written
  std::string_view sync_or_close;   // the file was not synced or closed
  std::string_view name;            // the file could not take its name
  std::string_view sync_directory;  // its name was not put on the device
};

// Publishes the file (platform/publish.h), or ends the run with the text of
// the step that failed.
void publish_or_abort(platform::FileWriter& writer, platform::File& file,
                      const platform::Publication& publication, const PublishErrors& errors);

}  // namespace mailfile
