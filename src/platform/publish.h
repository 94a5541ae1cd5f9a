// Publishing a file: a file that others read (a reply the packer takes, the
// packet the tosser takes, the MSGID state the next run reads) is written
// under a name of its own and takes its real name only once every byte is
// on the device. A reader never sees part of it, and a run stopped at any
// moment leaves the old state or the new one, never a mix.
//
// The steps, in this order: the last buffered bytes are written, the file is
// synced and closed, it is renamed to its final name (the rename itself never
// replaces a file), and the directory is synced so that the name is on the
// device too.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/disk.h"

namespace platform {

// What a file that already carries the final name means to the publication.
enum class TakenName {
  kept,      // it stays; the name counts as taken (see Publication::next_name)
  replaced,  // it is removed just before the rename: the new file takes its place
};

// Where a written file goes and how it gets there.
struct Publication {
  // The name the file was written under.
  std::string unfinished_path;
  // The name it takes once complete.
  std::string final_path;
  // What becomes of a file under the final name.
  TakenName taken = TakenName::kept;
  // When a name cannot be given: the name to try after it, none when no
  // name is left. Unset: only final_path is tried.
  std::function<std::optional<std::string>(const std::string& name)> next_name = {};
  // The directory the name is given in, synced after the rename.
  std::string directory;
  // The unfinished file was recorded as a leftover of the run
  // (create_unfinished): once named it is no longer removed at the run's end.
  bool recorded_as_leftover = true;
  // Called once the file is on the device, just before it is named (the
  // packer records the packet in the run's journal there).
  std::function<void()> before_name = {};
};

// The step at which a publication stopped; `none` when the file carries its
// final name and that name is on the device.
enum class PublishFailure {
  none,
  flush,           // the buffered bytes could not be written
  sync_or_close,   // the file could not be synced or closed
  name,            // no name could be given; the file keeps its unfinished name
  sync_directory,  // named, but the directory could not be synced
};

// The name a temporary file is written under until it is complete: the same
// name with a '~' in front, so that no run takes it for a finished one.
std::string unfinished_name_of(const std::string& path);

// Creates the file a publication is written under: exclusively (no existing
// name, no link), with `permissions`, and recorded as a leftover so that the
// run removes it when it stops before the file is published (announced
// first: see announce_leftover). An empty File
// when the system refuses (errno tells why).
File create_unfinished(const std::string& path, unsigned permissions);

// Publishes the file written through `writer` into `file` (open under
// `publication.unfinished_path`); stops at the first step that fails. A
// file whose sync failed is left open: the caller's File closes it.
PublishFailure publish(FileWriter& writer, File& file, const Publication& publication);

// The name a small state file of the run is written under before it takes
// its own: the path with a '~' after it. A run stopped before the rename
// leaves the new content there, for the next run to read.
std::string replacement_name_of(const std::string& path);

// Makes `text` the whole content of `path` (mode 0600), so that the name
// always leads to a whole file, the old one or the new: written under
// replacement_name_of, synced, renamed over the old file in one step, the
// directory synced. A stale file under the replacement name (a replacement
// that never got as far as its rename) is removed first.
// How far it got; none when the new file could not even be made.
std::optional<PublishFailure> replace_with_text(const std::string& path, std::string_view text);

// What read_state_file found.
enum class StateFound {
  missing,     // neither name holds a state
  read,        // `bytes` holds it
  unreadable,  // the name is there but cannot be read as a plain file (a
               // link, a directory, a read error)
  unfinished,  // only the replacement name is there, and what it holds is
               // not whole: a first replacement stopped before its rename
};

struct StateFile {
  StateFound found = StateFound::missing;
  std::string bytes;
  // The state was a whole file under the replacement name only, now given
  // its own name.
  bool taken_from_replacement = false;
};

// Reads a state file that replace_with_text keeps: the file under its own
// name when there is one. When the name is missing and the replacement name
// holds a file that `whole` accepts, a replacement was stopped between its
// steps (an older version removed the old file before its rename): that
// file is the state, and it takes the name now. A file under the
// replacement name beside the real one never counts: it was never named.
StateFile read_state_file(const std::string& path,
                          const std::function<bool(std::string_view)>& whole);

}  // namespace platform
