// Temporary files: forming fresh names, creating files that did not exist
// before, and giving a finished file its final name.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace platform {


// A name for a temporary file that does not exist at the moment of the call,
// nor under its unfinished form (unfinished_name_of): a name that anyone
// else holds, in a directory shared with other users, is not free and the
// next number is tried. The caller takes the name by creating the file
// exclusively, never through a link. The name is formed of the directory, a separator unless the directory is empty or ends in one,
// the prefix (at most five characters) with a number, and the extension.
//   kestra:   a run-wide counter from 1, advanced before every try, with as
//             many digits as the prefix leaves of eight characters and
//             more once it needs them, and ".tmp" (MSGT0001.tmp,
//             REPL0002.tmp, ..., REPL9999.tmp, REPL10000.tmp, ...).
//   kestra16: the smallest free number from 0, with at least four digits,
//             and ".$$$" (REPL0000.$$$, REPL0001.$$$, ...).
// The directory is the one named by TMP when `honour_tmp_variable` is set
// and TMP names an existing directory; else `directory` when it exists; else
// the current directory. Reply files pass false: they must lie where the
// packer collects them. Returns an empty string when no name can be formed.
std::string make_temp_name(std::string_view directory, std::string_view prefix,
                           bool honour_tmp_variable);

// The directory make_temp_name would give a name in (empty: the current one).
std::string temp_directory(std::string_view directory, bool honour_tmp_variable);

// What make_temp_name remembers for the length of a run. Each run owns a
// fresh one (mail/spool.h installs it); outside a run one for the process
// serves.
struct TempNames {
  // kestra: the counter shared by every name of the run, advanced before
  // every try. It never comes round again: past the digits that the prefix
  // leaves of eight characters, the names grow (REPL9999.tmp,
  // REPL10000.tmp, ...) instead of repeating names that the run's own
  // replies still hold.
  std::uint64_t counter = 0;
  // kestra16: per directory and prefix, the number returned last. Names
  // below it were taken when it was found, and nothing of ours frees them
  // during a run, so the next search starts there instead of at 0 (a run
  // with thousands of replies would otherwise test every earlier name again
  // for each reply).
  std::map<std::string, std::uint32_t> smallest_free_hint;
};

// Makes `names` the state make_temp_name uses (none: the process's own) and
// gives back the one it replaces.
TempNames* use_temp_names(TempNames* names);

// True when anything, a dangling link included, carries that name.
bool path_taken(const std::string& path);

// Gives `from` the name `to` unless `to` is taken; never replaces a file.
bool rename_without_replacing(const std::string& from, const std::string& to);

}  // namespace platform
