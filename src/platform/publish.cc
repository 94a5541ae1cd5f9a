#include "platform/publish.h"

#include "platform/leftovers.h"
#include "platform/paths.h"

namespace platform {

namespace {

// Gives the unfinished file the final name, or the first of the names after
// it that can be had.
bool give_name(const Publication& publication) {
  Disk& current = disk();
  std::optional<std::string> name = publication.final_path;
  while (name) {
    if (publication.taken == TakenName::replaced) {
      return current.rename_over(publication.unfinished_path, *name);
    }
    if (current.rename_without_replacing(publication.unfinished_path, *name)) return true;
    if (!publication.next_name) return false;
    name = publication.next_name(*name);
  }
  return false;
}

}  // namespace

std::string unfinished_name_of(const std::string& path) {
  const std::string_view directory = directory_of(path);
  return std::string(directory) + "~" + path.substr(directory.size());
}

File create_unfinished(const std::string& path, unsigned permissions) {
  announce_leftover(path);
  File file = open_file(path, OpenFor::creating_new, permissions);
  if (file) remember_leftover(path);
  return file;
}

PublishFailure publish(FileWriter& writer, File& file, const Publication& publication) {
  if (!writer.flush()) return PublishFailure::flush;
  if (!file.sync() || !file.close()) return PublishFailure::sync_or_close;
  if (publication.before_name) publication.before_name();
  if (!give_name(publication)) return PublishFailure::name;
  if (publication.recorded_as_leftover) forget_leftover(publication.unfinished_path);
  if (!disk().sync_directory(publication.directory)) return PublishFailure::sync_directory;
  return PublishFailure::none;
}

std::string replacement_name_of(const std::string& path) { return path + "~"; }

std::optional<PublishFailure> replace_with_text(const std::string& path, std::string_view text) {
  const std::string fresh = replacement_name_of(path);
  disk().remove(fresh);
  File file = open_file(fresh, OpenFor::creating_new, 0600);
  if (!file) return std::nullopt;
  FileWriter writer(file);
  writer.write(text);  // a failure shows at the publication's flush
  return publish(writer, file,
                 {.unfinished_path = fresh,
                  .final_path = path,
                  .taken = TakenName::replaced,
                  .directory = std::string(directory_of(path)),
                  .recorded_as_leftover = false});
}

StateFile read_state_file(const std::string& path,
                          const std::function<bool(std::string_view)>& whole) {
  Disk& current = disk();
  StateFile state;
  if (current.path_kind(path) != PathKind::missing) {
    const std::optional<std::string> bytes = read_whole_file(path, OpenFor::reading_no_links);
    state.found = bytes ? StateFound::read : StateFound::unreadable;
    if (bytes) state.bytes = *bytes;
    return state;
  }
  const std::string fresh = replacement_name_of(path);
  if (current.path_kind(fresh) == PathKind::missing) return state;
  const std::optional<std::string> bytes = read_whole_file(fresh, OpenFor::reading_no_links);
  if (!bytes) {
    state.found = StateFound::unreadable;
    return state;
  }
  if (!whole(*bytes)) {
    state.found = StateFound::unfinished;
    return state;
  }
  // The replacement the earlier run began is finished here, so that the
  // next replacement, which starts by removing a stale NAME~, finds the
  // state under its own name.
  if (current.rename_over(fresh, path)) current.sync_directory(std::string(directory_of(path)));
  state.found = StateFound::read;
  state.bytes = *bytes;
  state.taken_from_replacement = true;
  return state;
}

}  // namespace platform
