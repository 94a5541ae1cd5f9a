// The reply spool's journal: one file beside the request conference
// (config/stateplace.h) that holds the run's replies until the packet
// carries them, and says what each reply answers, so that every request
// with hits is answered exactly once over any sequence of failures, kills
// and later runs.
//
// It is written only at its end. Its first line names it and carries a
// seed, a random number drawn when the journal is made. Records, in the
// order they happen:
//   T <length>\n<path>\n          a temporary file the run is about to make
//                                  (a commit follows at once)
//   A <number> <length>\n<msgid>\n the request (message number, MSGID
//                                  line) that the parts after it answer
//   P <length>\n<bytes>\n          one packed message of that reply
//   C <checksum>\n                 commit: a checksum (from the seed on) of
//                                  every byte before it; the records before
//                                  count, and once synced their requests
//                                  may be marked
//   F <length>\n<path>\n           a reply file of another program that
//                                  goes into the packet
//   S <length>\n<path>\n           the unfinished packet that holds every
//                                  committed reply, about to be named (a
//                                  commit follows, then a sync)
//
// A batch of replies is appended, then synced once (one sync for the whole
// batch), and only then are the batch's requests marked. A run that starts
// and finds a journal takes over what it says up to the last commit whose
// checksum holds: committed replies whose packet never got its name are
// packed again and their requests marked when the scan meets them unmarked;
// records after that commit are dropped (their requests were never marked,
// and are answered afresh); the temporary files named are removed when they
// are the run user's own. A record may name only a file directly inside the
// temporary directory, the inbound or the directory of temporary listings;
// any other name is refused and logged. A journal that
// is none of ours, names its packet elsewhere, or holds a message the
// packer would not take from a reply file is moved aside (NAME.damaged) and
// logged, never removed or packed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk.h"

// Where a committed reply's packed message lies in the journal.
struct SpooledMessage {
  std::uint64_t offset = 0;  // of its first byte
  std::uint64_t length = 0;
};

// What the journal holds for the run that writes it. Each run owns one
// (mail/spool.h installs it); no journal is kept while `path` is empty.
struct SpoolJournal {
  std::string path;
  platform::File file;
  // Which file the run made its journal (device and inode): once open, the
  // journal is reached through it, and the name only while it leads there.
  platform::FileStatus identity;
  // The bytes written so far: where the next record begins.
  std::uint64_t size = 0;
  // Committed packed messages, in the order written.
  std::vector<SpooledMessage> committed;
  // Packed messages and their bytes since the last commit.
  std::vector<SpooledMessage> pending;
  std::uint64_t pending_bytes = 0;
  std::size_t pending_requests = 0;
  // Requests an earlier run answered (message number to MSGID line) whose
  // replies are committed: the scan marks them instead of answering again.
  std::map<std::uint32_t, std::string> answered_before;
  // Records waiting to be written with the next append.
  std::string unwritten;
  // The checksum of every byte added so far, written ones and unwritten.
  std::uint64_t check = 0;
  // An append or sync failed: what follows the last commit may be cut
  // anywhere, so nothing more is appended (a commit after it would vouch
  // for a reply cut short).
  bool failed = false;
};

// Makes `journal` the one the calls below use (none: the process's own,
// which keeps no journal) and gives back the one it replaces.
SpoolJournal* use_spool_journal(SpoolJournal* journal);

// Starts the run's journal at `path`: takes over what a journal left there
// says (see above), and what one an earlier version left at `older_path`
// says, then writes the new journal and removes the older one. Its records
// may name files in `directories` only. Ends the run when it cannot be
// written.
void StartSpoolJournal(const std::string& path, const std::vector<std::string>& directories = {},
                       const std::string& older_path = {});

// True when the run keeps a journal.
bool SpoolJournalKept();

// Names a temporary file before the run makes it, so that a later run
// removes it if this one is killed. Ends the run when that cannot be written.
void JournalTemporaryFile(const std::string& path);

// Appends the reply to request `number` with MSGID line `msgid`: its packed
// messages in order. Not committed yet.
void JournalReply(std::uint32_t number, const std::string& msgid,
                  const std::vector<std::string>& parts);

// True when the batch since the last commit is large enough to commit.
bool JournalBatchFull();

// True when replies wait since the last commit.
bool JournalBatchPending();

// Puts the batch on the device: appended, then synced once. Ends the run
// when that fails; the batch's requests may be marked only after it.
void CommitJournalBatch();

// True when a request the scan meets unmarked was answered by an earlier
// run whose reply is committed here.
bool AnsweredBefore(std::uint32_t number, const std::string& msgid);

// True when an earlier run's committed reply answers message `number`
// (whatever its MSGID).
bool CarriedOver(std::uint32_t number);

// Appends every committed packed message, in the order written, to `packet`.
// Ends the run when the journal cannot be read.
std::size_t AppendSpooledMessages(platform::FileWriter& packet);

// Names the reply files of others that go into the packet.
void JournalForeignReplies(const std::vector<std::string>& paths);

// Puts every record written so far on the device. Ends the run when that
// fails.
void SyncSpoolJournal();

// Names the unfinished packet, on the device, just before it takes its name.
void JournalPacket(const std::string& unfinished_packet);

// The packet is delivered: the journal is removed, when the run still holds
// its lock and the journal's name still leads to the file the run made (a
// run that started meanwhile may have put its own journal there).
void EndSpoolJournal();

// The batch bounds: a batch is committed after this many replies or bytes
// of packed messages, whichever comes first, and at the end of the scan.
// Each commit is one sync, which costs 2-10 ms on a disk that spins; a kill
// costs the work of at most one batch, which the next run does again. On a
// board of a million files, 756 replies of 45 MB took 38 commits with 64
// replies or 1 MB a batch (most batches ended at the byte bound) and 6 with
// these bounds, and a batch of 8 MB is made there in about a quarter of a
// second.
inline constexpr std::size_t kBatchReplies = 256;
inline constexpr std::uint64_t kBatchBytes = 8 * 1024 * 1024;

struct BatchBounds {
  std::size_t replies = kBatchReplies;
  std::uint64_t bytes = kBatchBytes;
};

// Sets the bounds the process's runs commit at and gives back the ones they
// replace: tests walk the commits of several batches on a small board.
BatchBounds use_batch_bounds(BatchBounds bounds);
