#include "mail/mailfile.h"

#include "platform/fatal.h"
#include "platform/leftovers.h"

int EraseFile(const std::string& path) { return platform::disk().remove(path) ? 0 : -1; }

namespace mailfile {

void write_or_abort(platform::FileWriter& file, std::string_view bytes, std::string_view error) {
  if (!file.write(bytes)) error_abort(error);
}

void write_or_abort(platform::FileWriter& file, const binary::Bytes& bytes,
                    std::string_view error) {
  write_or_abort(file,
                 std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                 error);
}

void flush_or_abort(platform::FileWriter& file, std::string_view error) {
  if (!file.flush()) error_abort(error);
}

platform::File create_new(const std::string& path, unsigned permissions) {
  platform::File file = platform::open_file(path, platform::OpenFor::creating_new, permissions);
  if (file) platform::remember_leftover(path);
  return file;
}

}  // namespace mailfile
