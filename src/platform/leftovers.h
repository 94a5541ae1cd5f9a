// The files a run makes for itself (unfinished replies and packets, listing
// files) are recorded here while they exist, so that every way out of the
// run, a fatal stop included, removes them: the run driver calls
// remove_leftovers as the first of its end steps.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Records `path` as a file of this run that must not outlive it;
// remove_leftovers removes it when the run ends.
void remember_leftover(const std::string& path);

// The file is gone or has become a finished file: no longer removed.
void forget_leftover(const std::string& path);

// Removes `path` now; it is removed again at the end of the run when that
// fails. True when it is gone.
bool remove_leftover(const std::string& path);

class File;

// Removes `path` now when the name still leads to the open `file` (the
// file's own descriptor says which file it is). When another file has taken
// the name meanwhile, that file is not the run's to remove: it is left where
// it is and the name is no longer recorded. True when the run's file has no
// name left.
bool remove_leftover(const std::string& path, const File& file);

// Says, before the run makes a file that must not outlive it, that it is
// about to: the run's journal names it, so that a later run removes it when
// this one is killed first. Does nothing unless the run installed a hook.
void announce_leftover(const std::string& path);

// The files recorded so far. Each run owns a fresh record (mail/spool.h
// installs it); outside a run one for the process serves.
struct Leftovers {
  std::vector<std::string> paths;
  // Called by announce_leftover; none outside a run that keeps a journal.
  void (*announce)(const std::string& path) = nullptr;
};

// Makes `leftovers` the record the calls above use (none: the process's own)
// and gives back the one it replaces.
Leftovers* use_leftovers(Leftovers* leftovers);

// Removes every recorded file (those that cannot be removed stay recorded).
void remove_leftovers();

}  // namespace platform
