#include "mail/mailfile.h"

#include "platform/fatal.h"

int EraseFile(const std::string& path) { return platform::disk().remove(path) ? 0 : -1; }

namespace mailfile {

namespace {

// A write that failed midway: the file and the system's reason when the
// writer knows its path, then the fixed text.
[[noreturn]] void stop_on_write(const platform::FileWriter& file, std::string_view error) {
  if (file.path().empty()) error_abort(error);
  error_abort_about(file.path(), error, file.error());
}

}  // namespace

void write_or_abort(platform::FileWriter& file, std::string_view bytes, std::string_view error) {
  if (!file.write(bytes)) stop_on_write(file, error);
}

void write_or_abort(platform::FileWriter& file, const binary::Bytes& bytes,
                    std::string_view error) {
  write_or_abort(file,
                 std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                 error);
}

void flush_or_abort(platform::FileWriter& file, std::string_view error) {
  if (!file.flush()) stop_on_write(file, error);
}

void publish_or_abort(platform::FileWriter& writer, platform::File& file,
                      const platform::Publication& publication, const PublishErrors& errors) {
  switch (platform::publish(writer, file, publication)) {
    case platform::PublishFailure::none: return;
    case platform::PublishFailure::flush: stop_on_write(writer, errors.flush);
    case platform::PublishFailure::sync_or_close:
      error_abort_about(publication.unfinished_path, errors.sync_or_close);
    case platform::PublishFailure::name:
      error_abort_about(publication.unfinished_path, errors.name);
    case platform::PublishFailure::sync_directory:
      error_abort_about(publication.directory.empty() ? "." : publication.directory,
                        errors.sync_directory);
  }
}

}  // namespace mailfile
