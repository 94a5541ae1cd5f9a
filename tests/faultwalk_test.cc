// Whole runs in this process with the disk made to fail, or the run stopped
// as by a kill, at every one of its file-system calls in turn; a clean run
// follows each. Whatever happened, every request with hits is answered
// exactly once (neither lost nor sent twice), no packet may be partial, the conference may hold only bytes as before or as
// marked, a run may end with status 0 only when every reply went into the
// packet, and nothing of ours may be left lying about.
//
// The walks in this process run on a copy of the board in memory; the runs
// of the real program killed from a tracer use the real disk. The checks
// look at the board through the disk interface, so they serve both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/pktread.h"
#include "mail/journal.h"
#include "main/run.h"
#include "msgapi/layout.h"
#include "msgapi/msgapi.h"
#include "platform/binary.h"
#include "platform/disk.h"
#include "platform/fatal.h"
#include "platform/memdisk.h"
#include "support/board.h"
#include "support/faultdisk.h"
#include "support/msgbases.h"
#include "support/replyfile.h"
#include "support/scoped_cwd.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FaultDisk;
using testing_support::FaultMode;
using testing_support::ScopedCurrentDirectory;
using testing_support::ScopedDisk;
using testing_support::SimulatedKill;
using testing_support::Snapshot;
using testing_support::TempDir;
using testing_support::TestBoard;

// Seven requests, five of which find files, and a message without MSGID.
const std::vector<std::string> kAnswered = {"Ann Archer", "Bob Baker", "Dan Dyer", "Eve Evans",
                                            "Fay Fisher"};

void describe_world(TestBoard& board) {
  board.add_area({"Util",
                  {{"LHA255.EXE", 211, "LHA archiver 2.55", {" continued description"}},
                   {"PKZ204G.EXE", 90, "PKZIP 2.04g", {}}}});
  board.add_area({"Games", {{"DOOM.ZIP", 1000, "The shareware episode", {}},
                            {"GONE.ZIP", -1, "Listed but not on disk", {}}}});
  board.add_request("Ann Archer", "LHA255.EXE", "2:246/10");
  board.add_request("Bob Baker", "*.ZIP", "2:246/11.3");
  board.add_request("Cid Cole", "NOTHERE.ARJ", "2:246/12");
  board.add_request("Dan Dyer", "PKZ*", "2:246/13");
  board.add_request("Not A Request", "*.EXE", "");
  board.add_request("Eve Evans", "DOOM.ZIP LHA*", "1:123/456");
  board.add_request("Fay Fisher", "GONE.ZIP", "2:246/15");
  board.add_request("Gus Grey", "NONE?.TXT", "2:246/16");
}

enum class Outcome { finished, fatal, killed };

struct RunOutcome {
  Outcome outcome = Outcome::finished;
  int status = 0;
};

// One run of the program in this process, on the board in `root` of the
// current disk, which has `root` as its current directory.
RunOutcome run_in_process(const fs::path& root) {
  try {
    const int status = RunKestra((root / "kestra").string());
    return {status == kFatalStatus ? Outcome::fatal : Outcome::finished, status};
  } catch (const SimulatedKill&) {
    return {Outcome::killed, -1};
  }
}

// The files of the board as laid out, the program left aside.
Snapshot board_files(const fs::path& root) {
  Snapshot files = testing_support::snapshot(root);
  for (auto it = files.begin(); it != files.end();) {
    it = it->first.filename().string().starts_with("kestra") && it->first.extension() != ".cfg"
             ? files.erase(it)
             : std::next(it);
  }
  return files;
}

void restore(const fs::path& root, const Snapshot& files) {
  fs::remove_all(root);
  for (const auto& [name, bytes] : files) testing_support::write_file(root / name, bytes);
  fs::create_directories(root / "inbound");
  fs::create_directories(root / "temp");
}

// Lays the board's files out at `root` of a disk in memory, which then
// starts relative paths there as the program is started from there.
void restore(platform::MemoryDisk& memory, const fs::path& root, const Snapshot& files) {
  for (const auto& [name, bytes] : files) {
    ASSERT_TRUE(memory.add_file((root / name).string(), std::string(bytes.begin(), bytes.end())));
  }
  ASSERT_TRUE(memory.make_directories((root / "inbound").string()));
  ASSERT_TRUE(memory.make_directories((root / "temp").string()));
  ASSERT_TRUE(memory.set_current_directory(root.string()));
}

// The files below `directory` of the current disk, by path relative to it.
std::vector<fs::path> files_below(const fs::path& directory) {
  std::vector<fs::path> files;
  const auto entries = platform::disk().list_directory(directory.string());
  if (!entries) return files;
  for (const platform::DirectoryEntry& entry : *entries) {
    if (!entry.is_directory) {
      files.push_back(entry.name);
      continue;
    }
    for (const fs::path& below : files_below(directory / entry.name)) {
      files.push_back(entry.name / below);
    }
  }
  return files;
}

// The bytes of every file below `directory` of the current disk.
Snapshot disk_snapshot(const fs::path& directory) {
  Snapshot files;
  for (const fs::path& name : files_below(directory)) {
    const std::optional<std::string> bytes = platform::read_whole_file((directory / name).string());
    files[name] = bytes ? std::vector<std::uint8_t>(bytes->begin(), bytes->end())
                        : std::vector<std::uint8_t>();
  }
  return files;
}

// The conference's own files: the run's lock and journal beside it are not.
Snapshot conference_files(const fs::path& root) {
  Snapshot files = disk_snapshot(root / "msgbase");
  std::erase_if(files, [](const auto& file) {
    return file.first.filename().string().find("kestra.") != std::string::npos;
  });
  return files;
}

// The run's journal, beside the conference.
fs::path journal_path(const fs::path& root) {
  const bool msg_directory =
      platform::disk().path_kind((root / "msgbase/requests").string()) == platform::PathKind::directory;
  return root / (msg_directory ? "msgbase/requests/kestra.jnl" : "msgbase/REQUESTS.kestra.jnl");
}

// The names the replies in the inbound's packets go to, with how often. A
// packet that cannot be read whole is reported.
std::multiset<std::string> answered_in_packets(const fs::path& root, std::string& problems,
                                               std::multiset<std::string>* msgids = nullptr) {
  std::multiset<std::string> names;
  const auto entries = platform::disk().list_directory((root / "inbound").string());
  if (!entries) {
    problems += "the inbound cannot be listed; ";
    return names;
  }
  for (const platform::DirectoryEntry& entry : *entries) {
    if (fs::path(entry.name).extension() != ".PKT") continue;
    const auto bytes = platform::read_whole_file((root / "inbound" / entry.name).string());
    try {
      if (!bytes) throw binary::FormatError("cannot open " + entry.name);
      const pktread::Packet packet = pktread::read_packet(
          std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
      if (packet.bytes_after_end != 0) problems += entry.name + " runs on; ";
      for (const auto& message : packet.messages) {
        names.insert(message.to_name);
        if (msgids) msgids->insert(message.text.substr(0, message.text.find('\r')));
      }
    } catch (const std::exception& error) {
      problems += "partial packet " + entry.name + ": " + error.what() + "; ";
    }
  }
  return names;
}

// Bytes of the conference that are neither as before nor as after marking.
std::string foreign_conference_bytes(const Snapshot& now, const Snapshot& before,
                                     const Snapshot& marked) {
  if (now.size() != before.size()) return "the conference's files changed in number";
  for (const auto& [name, bytes] : now) {
    const auto& old = before.at(name);
    const auto& done = marked.at(name);
    if (bytes.size() != old.size()) return name.string() + " changed its size";
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      if (bytes[at] != old[at] && bytes[at] != done[at]) {
        return name.string() + ": byte " + std::to_string(at) + " is neither as before nor marked";
      }
    }
  }
  return "";
}

// Files of ours that should not be there after a good run. (The runs make
// no directories.)
std::string debris(const fs::path& root) {
  std::string found;
  for (const fs::path& path : files_below(root)) {
    const std::string name = path.filename().string();
    const bool ours_in_temp = path.parent_path() == "temp";
    if (ours_in_temp || name.ends_with(".PK~") || name.starts_with("MSGT") ||
        name.starts_with("~REPL") || name.find("kestra.jnl") != std::string::npos) {
      found += path.string() + " ";
    }
  }
  return found;
}

// The senders of the requests that the conference shows as handled.
std::set<std::string> marked_requests(const fs::path& root, std::uint16_t type) {
  const std::string name = (root / (type == msgapi::kMsgDirectory ? "msgbase/requests"
                                                                  : "msgbase/REQUESTS")).string();
  std::set<std::string> marked;
  const auto area = msgapi::open_area(name, msgapi::kOpenExisting, type);
  if (!area) return marked;
  for (auto number = msgapi::next_message_number(*area, 0); number;
       number = msgapi::next_message_number(*area, *number)) {
    auto message = msgapi::open_message(*area, 0, *number);
    if (!message) continue;
    if (message->stored.attribute & msgapi::layout::kAttrReceived) {
      marked.insert(message->stored.from);
    }
    msgapi::close_message(std::move(message));
  }
  return marked;
}

std::string mode_name(FaultMode mode) {
  switch (mode) {
    case FaultMode::fail_once: return "fail once";
    case FaultMode::disk_full: return "disk full";
    case FaultMode::kill: return "kill";
    case FaultMode::none: break;
  }
  return "none";
}

// After the clean run that follows a fault: every request with hits
// answered exactly once, the conference fully marked, nothing of ours left.
void expect_everything_answered(const fs::path& root, const Snapshot& marked,
                                const std::string& where) {
  std::string after_clean;
  std::multiset<std::string> msgids;
  const std::multiset<std::string> finally = answered_in_packets(root, after_clean, &msgids);
  EXPECT_EQ(after_clean, "") << where;
  // The packets of the stopped run and of the run after it together.
  EXPECT_EQ(std::set<std::string>(msgids.begin(), msgids.end()).size(), msgids.size())
      << where << ": a MSGID was given twice";
  for (const std::string& name : kAnswered) {
    EXPECT_GE(finally.count(name), 1u) << where << ": the request of " << name << " was lost";
    EXPECT_LE(finally.count(name), 1u) << where << ": the request of " << name
                                       << " was answered twice";
  }
  EXPECT_EQ(testing_support::first_difference(conference_files(root), marked), "") << where;
  EXPECT_EQ(debris(root), "") << where;
}

// Batches of two replies: the walks meet the commits of several batches, and
// the one at the end of the scan.
class SmallBatches {
 public:
  SmallBatches() : previous_(use_batch_bounds({.replies = 2})) {}
  ~SmallBatches() { use_batch_bounds(previous_); }
  SmallBatches(const SmallBatches&) = delete;
  SmallBatches& operator=(const SmallBatches&) = delete;

 private:
  BatchBounds previous_;
};

// The walks in this process: the board laid out on the real disk once, its
// files to lay out again in memory at `root_`. The board in memory lies where
// nothing is on the real disk, and the process works from an empty directory:
// a call that went past the disk interface would find no board, or leave its
// file in that directory.
class FaultWalk : public ::testing::TestWithParam<std::uint16_t> {
 protected:
  FaultWalk() : pristine_(laid_out(board_)), outside_(pristine_dir_.path()) {}

  static Snapshot laid_out(TestBoard& board) {
    describe_world(board);
    board.lay_out();
    return board_files(board.root());
  }

  SmallBatches small_batches_;
  TempDir pristine_dir_;
  TestBoard board_{GetParam()};
  const Snapshot pristine_;
  const fs::path root_ = pristine_dir_.path() / "board";
  ScopedCurrentDirectory outside_;
};

TEST_P(FaultWalk, NoRequestLostNoPartialPacketNoDebris) {
  const fs::path& root = root_;
  const Snapshot& pristine = pristine_;
  // The clean run: what every walk must come back to.
  platform::MemoryDisk first_disk;
  restore(first_disk, root, pristine);
  ScopedDisk on_first_disk(first_disk);
  const Snapshot unmarked = conference_files(root);
  FaultDisk counting(FaultMode::none, 0, first_disk);
  {
    ScopedDisk installed(counting);
    ASSERT_EQ(run_in_process(root).status, 0);
  }
  std::string problems;
  const std::multiset<std::string> clean_answers = answered_in_packets(root, problems);
  ASSERT_EQ(std::set<std::string>(clean_answers.begin(), clean_answers.end()),
            std::set<std::string>(kAnswered.begin(), kAnswered.end()));
  ASSERT_EQ(clean_answers.size(), kAnswered.size());
  const Snapshot marked = conference_files(root);
  ASSERT_NE(marked, unmarked);
  const std::uint64_t calls = counting.calls();
  ASSERT_GT(calls, 100u);

  for (FaultMode mode : {FaultMode::fail_once, FaultMode::disk_full, FaultMode::kill}) {
    for (std::uint64_t n = 1; n <= calls; ++n) {
      const std::string where = mode_name(mode) + " at call " + std::to_string(n);
      platform::MemoryDisk memory;
      restore(memory, root, pristine);
      ScopedDisk on_memory(memory);
      RunOutcome faulty;
      {
        FaultDisk disk(mode, n, memory);
        ScopedDisk installed(disk);
        faulty = run_in_process(root);
        // A kill during the clean-up at the end stops nothing but the disk.
        if (disk.killed()) faulty.outcome = Outcome::killed;
      }
      std::string after_fault;
      const std::multiset<std::string> answered = answered_in_packets(root, after_fault);
      const std::string foreign = foreign_conference_bytes(conference_files(root), unmarked, marked);
      if (!after_fault.empty()) ADD_FAILURE() << where << ": " << after_fault;
      if (!foreign.empty()) ADD_FAILURE() << where << ": " << foreign;
      // A request this run marked as handled has its reply in the packet when
      // the run ends with status 0 (one it left unmarked is the next run's).
      if (faulty.outcome == Outcome::finished && faulty.status == 0) {
        const std::set<std::string> marked_now = marked_requests(root, GetParam());
        for (const std::string& name : kAnswered) {
          if (marked_now.count(name) == 0) continue;
          EXPECT_EQ(answered.count(name), 1u) << where << ": status 0 without the reply to " << name;
        }
      }

      const RunOutcome clean = run_in_process(root);
      EXPECT_EQ(clean.status, 0) << where << ": the clean run after it";
      expect_everything_answered(root, marked, where);
      if (::testing::Test::HasFailure()) FAIL() << "stopped at the first fault that went wrong";
    }
  }
  EXPECT_TRUE(fs::is_empty(pristine_dir_.path())) << "a run wrote to the real disk";
  EXPECT_EQ(board_files(board_.root()), pristine) << "a run changed the real board";
  RecordProperty("calls_per_run", static_cast<int>(calls));
  RecordProperty("fault_points", static_cast<int>(3 * calls));
}

// What the tosser took before the walked run: the replies of packets it
// removed from the inbound, and their MSGID lines.
struct Delivered {
  std::multiset<std::string> names;
  std::multiset<std::string> msgids;
};

// The tosser takes every packet in the inbound.
void toss(const fs::path& root, Delivered& delivered) {
  std::string problems;
  const std::multiset<std::string> names = answered_in_packets(root, problems, &delivered.msgids);
  delivered.names.insert(names.begin(), names.end());
  for (const fs::path& name : files_below(root / "inbound")) {
    if (name.extension() == ".PKT") platform::disk().remove((root / "inbound" / name).string());
  }
}

std::string journal_bytes(const fs::path& root) {
  return platform::read_whole_file(journal_path(root).string()).value_or("");
}

bool inbound_holds(const fs::path& root, std::string_view extension) {
  for (const fs::path& name : files_below(root / "inbound")) {
    if (name.extension() == extension) return true;
  }
  return false;
}

// The board a walk starts from: laid out, then changed as a stopped run
// (or the tosser, or an older version) would leave it.
struct StartingState {
  std::string name;
  // The run killed at this call makes the state (0: none), and what then
  // changes; false when the kill left no such state.
  std::function<bool(const fs::path& root, Delivered& delivered)> change;
};

// The first call of a clean run at which a kill leaves a state `holds`
// accepts; 0 when none does.
std::uint64_t first_kill_leaving(const fs::path& root, const Snapshot& pristine, std::uint64_t calls,
                                 const std::function<bool()>& holds) {
  for (std::uint64_t n = 1; n <= calls; ++n) {
    platform::MemoryDisk memory;
    restore(memory, root, pristine);
    ScopedDisk on_memory(memory);
    {
      FaultDisk disk(FaultMode::kill, n, memory);
      ScopedDisk installed(disk);
      run_in_process(root);
    }
    if (holds()) return n;
  }
  return 0;
}

// How a walked run is disturbed at its n-th call.
struct Disturbance {
  FaultMode mode;
  std::optional<platform::MemoryDisk::Cut> cut;  // after the kill, the power goes too
  std::string name;
};

const std::vector<Disturbance> kDisturbances = {
    {FaultMode::fail_once, std::nullopt, "fail once"},
    {FaultMode::disk_full, std::nullopt, "disk full"},
    {FaultMode::kill, std::nullopt, "kill"},
    {FaultMode::kill, platform::MemoryDisk::Cut::lossy, "power cut"},
    {FaultMode::kill, platform::MemoryDisk::Cut::torn, "power cut, last write torn"},
};

// Runs the program on `memory` disturbed at call `n`; with a cut, the power
// goes where the kill stops it.
void disturbed_run(platform::MemoryDisk& memory, const fs::path& root, const Disturbance& how,
                   std::uint64_t n) {
  {
    FaultDisk disk(how.mode, n, memory);
    ScopedDisk installed(disk);
    run_in_process(root);
  }
  if (how.cut) memory.power_cut(*how.cut);
}

// After a clean run: every request with hits answered exactly once between
// the tosser's packets and those in the inbound, no MSGID twice, the
// conference marked, nothing of ours left.
void expect_exactly_once(const fs::path& root, const Snapshot& marked, const Delivered& delivered,
                         const std::string& where) {
  std::string problems;
  std::multiset<std::string> msgids = delivered.msgids;
  std::multiset<std::string> names = answered_in_packets(root, problems, &msgids);
  names.insert(delivered.names.begin(), delivered.names.end());
  EXPECT_EQ(problems, "") << where;
  EXPECT_EQ(std::set<std::string>(msgids.begin(), msgids.end()).size(), msgids.size())
      << where << ": a MSGID was given twice";
  for (const std::string& name : kAnswered) {
    EXPECT_EQ(names.count(name), 1u) << where << ": the request of " << name;
  }
  EXPECT_EQ(testing_support::first_difference(conference_files(root), marked), "") << where;
  EXPECT_EQ(debris(root), "") << where;
}

// The walk from every state a stopped run can leave: a clean board; a
// journal with a committed batch not yet packed; a journal naming an
// unfinished packet; the packet taken by the tosser before the journal went;
// the journal and MSGID state under their replacement names only; a journal
// with a committed batch where an earlier version kept it, beside the
// configuration (taken over once, also when a run stops between writing the
// new journal and removing the old one). Each is
// disturbed at every call of the run that starts from it, by a failure, a
// full disk, a kill and a power cut (lossy, and with the last write torn).
// Then a power cut at points spread over a first run, and every power cut of
// the run that recovers from it: two cuts in a row.
TEST_P(FaultWalk, ExactlyOnceFromEveryStartingState) {
  const fs::path& root = root_;
  platform::MemoryDisk first_disk;
  restore(first_disk, root, pristine_);
  ScopedDisk on_first_disk(first_disk);
  FaultDisk counting(FaultMode::none, 0, first_disk);
  {
    ScopedDisk installed(counting);
    ASSERT_EQ(run_in_process(root).status, 0);
  }
  const Snapshot marked = conference_files(root);
  const std::uint64_t calls = counting.calls();

  const auto committed_not_packed = [&] {
    const std::string journal = journal_bytes(root);
    const std::size_t answer = journal.find("\nA ");
    return answer != std::string::npos && journal.find("\nC ", answer) != std::string::npos &&
           journal.find("\nS ") == std::string::npos;
  };
  const auto names_unfinished_packet = [&] {
    return journal_bytes(root).find("\nS ") != std::string::npos && inbound_holds(root, ".PK~");
  };
  const auto packet_named = [&] {
    return !journal_bytes(root).empty() && inbound_holds(root, ".PKT") &&
           !inbound_holds(root, ".PK~");
  };
  const std::uint64_t at_commit = first_kill_leaving(root, pristine_, calls, committed_not_packed);
  const std::uint64_t at_packet = first_kill_leaving(root, pristine_, calls, names_unfinished_packet);
  const std::uint64_t at_name = first_kill_leaving(root, pristine_, calls, packet_named);
  ASSERT_GT(at_commit, 0u);
  ASSERT_GT(at_packet, 0u);
  ASSERT_GT(at_name, 0u);
  const auto killed_at = [&](std::uint64_t n) {
    FaultDisk disk(FaultMode::kill, n, platform::disk());
    ScopedDisk installed(disk);
    run_in_process(root);
  };
  const auto renamed = [&](const fs::path& file) {
    const std::string path = file.string();
    return platform::disk().rename_without_replacing(path, path + "~");
  };
  const std::vector<StartingState> states = {
      {"clean board", [](const fs::path&, Delivered&) { return true; }},
      {"committed batch not packed",
       [&](const fs::path&, Delivered&) {
         killed_at(at_commit);
         return true;
       }},
      {"journal naming an unfinished packet",
       [&](const fs::path&, Delivered&) {
         killed_at(at_packet);
         return true;
       }},
      {"packet taken by the tosser",
       [&](const fs::path& at, Delivered& delivered) {
         killed_at(at_name);
         toss(at, delivered);
         return true;
       }},
      {"replacement names left",
       [&](const fs::path&, Delivered&) {
         killed_at(at_commit);
         return renamed(journal_path(root)) && renamed(root / "kestra.msgid");
       }},
      {"journal an earlier version kept beside the configuration",
       [&](const fs::path&, Delivered&) {
         killed_at(at_commit);
         return platform::disk().rename_without_replacing(journal_path(root).string(),
                                                          (root / "kestra.jnl").string());
       }},
  };

  for (const StartingState& state : states) {
    // The calls of an undisturbed run from the state.
    std::uint64_t state_calls = 0;
    {
      platform::MemoryDisk memory;
      restore(memory, root, pristine_);
      ScopedDisk on_memory(memory);
      Delivered delivered;
      ASSERT_TRUE(state.change(root, delivered)) << state.name;
      FaultDisk disk(FaultMode::none, 0, memory);
      ScopedDisk installed(disk);
      run_in_process(root);
      state_calls = disk.calls();
    }
    int points = 0;
    for (const Disturbance& how : kDisturbances) {
      for (std::uint64_t n = 1; n <= state_calls; ++n, ++points) {
        const std::string where = state.name + ", " + how.name + " at call " + std::to_string(n);
        platform::MemoryDisk memory;
        restore(memory, root, pristine_);
        ScopedDisk on_memory(memory);
        Delivered delivered;
        state.change(root, delivered);
        memory.take_as_durable();
        disturbed_run(memory, root, how, n);
        EXPECT_EQ(run_in_process(root).status, 0) << where << ": the clean run after it";
        expect_exactly_once(root, marked, delivered, where);
        if (::testing::Test::HasFailure()) FAIL() << "stopped at the first fault that went wrong";
      }
    }
    RecordProperty("points " + state.name, points);
  }

  // Two cuts in a row: the power goes at points spread over a first run,
  // then at every call of the run that recovers.
  int points = 0;
  const Disturbance& cut = kDisturbances[3];
  for (std::uint64_t first = 1; first <= calls; first += std::max<std::uint64_t>(1, calls / 8)) {
    std::uint64_t recovering_calls = 0;
    {
      platform::MemoryDisk memory;
      restore(memory, root, pristine_);
      ScopedDisk on_memory(memory);
      memory.take_as_durable();
      disturbed_run(memory, root, cut, first);
      FaultDisk disk(FaultMode::none, 0, memory);
      ScopedDisk installed(disk);
      run_in_process(root);
      recovering_calls = disk.calls();
    }
    for (std::uint64_t n = 1; n <= recovering_calls; ++n, ++points) {
      const std::string where = "power cut at call " + std::to_string(first) +
                                ", then at call " + std::to_string(n) + " of the next run";
      platform::MemoryDisk memory;
      restore(memory, root, pristine_);
      ScopedDisk on_memory(memory);
      memory.take_as_durable();
      disturbed_run(memory, root, cut, first);
      disturbed_run(memory, root, cut, n);
      EXPECT_EQ(run_in_process(root).status, 0) << where << ": the clean run after it";
      expect_exactly_once(root, marked, {}, where);
      if (::testing::Test::HasFailure()) FAIL() << "stopped at the first fault that went wrong";
    }
  }
  RecordProperty("points two cuts in a row", points);
  EXPECT_TRUE(fs::is_empty(pristine_dir_.path())) << "a run wrote to the real disk";
}

// A power failure keeps only what was synced. Once the journal is removed,
// only the marks tell a later run which requests were answered, and only the
// names in the temporary directory which reply files are still to be sent:
// every write to the conference, and the removal of every reply file the
// packet carries, must be on the device by then.
TEST_P(FaultWalk, MarksAreOnTheDeviceBeforeTheJournalIsRemoved) {
  const fs::path& root = root_;
  platform::MemoryDisk memory;
  restore(memory, root, pristine_);
  ScopedDisk on_memory(memory);
  // A reply another program left in the temporary directory.
  const std::string foreign = testing_support::write_reply_file(
      (root / "temp").string(),
      {.ours = {2, 246, 1, 0}, .requester = {2, 246, 99, 0}, .from_name = "Sam Sysop",
       .to_name = "Otto Other", .subject = "OTHER.ZIP", .attribute = 257,
       .origin_text = "Kestra Test Board"},
      "OTHER.ZIP 1 Other\n");
  std::vector<testing_support::DiskChange> changes;
  FaultDisk recording(FaultMode::none, 0, memory);
  recording.changes = &changes;
  {
    ScopedDisk installed(recording);
    ASSERT_EQ(run_in_process(root).status, 0);
  }

  using testing_support::DiskChange;
  std::map<int, std::string> path_of;
  std::set<std::string> unsynced;  // conference files written, reply files removed, since
                                   // their last sync
  std::size_t conference_writes = 0;
  bool foreign_removed = false;
  bool journal_removed = false;
  for (const DiskChange& change : changes) {
    switch (change.kind) {
      case DiskChange::open: path_of[change.descriptor] = change.path; break;
      case DiskChange::write:
        if (path_of[change.descriptor].starts_with("msgbase/") &&
            path_of[change.descriptor].find("kestra.") == std::string::npos) {
          unsynced.insert(path_of[change.descriptor]);
          ++conference_writes;
        }
        break;
      case DiskChange::sync: unsynced.erase(path_of[change.descriptor]); break;
      case DiskChange::sync_directory:
        std::erase_if(unsynced, [&](const std::string& path) {
          return fs::path(path).parent_path() == fs::path(change.path);
        });
        break;
      case DiskChange::sync_file_system: unsynced.clear(); break;
      case DiskChange::remove:
        if (fs::path(change.path).filename() == fs::path(foreign).filename()) {
          unsynced.insert(change.path);
          foreign_removed = true;
        }
        if (change.path.ends_with("kestra.jnl")) {
          journal_removed = true;
          EXPECT_TRUE(unsynced.empty()) << *unsynced.begin() << " is not on the device";
        }
        break;
    }
  }
  EXPECT_GT(conference_writes, 0u);
  EXPECT_TRUE(foreign_removed);
  EXPECT_TRUE(journal_removed);
}

// A run killed after its packet took its name but before its journal was
// done with: the tosser takes the packet before the next run. That run must
// send none of those replies again, and mark what is left to mark.
TEST_P(FaultWalk, PacketTakenByTheTosserBeforeTheNextRunIsNotSentAgain) {
  const fs::path& root = root_;
  const Snapshot& pristine = pristine_;

  platform::MemoryDisk first_disk;
  restore(first_disk, root, pristine);
  ScopedDisk on_first_disk(first_disk);
  const fs::path journal = journal_path(root);
  FaultDisk counting(FaultMode::none, 0, first_disk);
  {
    ScopedDisk installed(counting);
    ASSERT_EQ(run_in_process(root).status, 0);
  }
  const Snapshot marked = conference_files(root);

  int points = 0;
  for (std::uint64_t n = 1; n <= counting.calls(); ++n) {
    platform::MemoryDisk memory;
    restore(memory, root, pristine);
    ScopedDisk on_memory(memory);
    {
      FaultDisk disk(FaultMode::kill, n, memory);
      ScopedDisk installed(disk);
      run_in_process(root);
    }
    std::string problems;
    const std::multiset<std::string> delivered = answered_in_packets(root, problems);
    if (delivered.empty() || platform::disk().path_kind(journal.string()) ==
                                 platform::PathKind::missing) {
      continue;
    }
    ++points;
    const std::string where = "kill at call " + std::to_string(n);
    // The tosser takes the packet.
    for (const fs::path& name : files_below(root / "inbound")) {
      ASSERT_TRUE(platform::disk().remove((root / "inbound" / name).string()));
    }
    EXPECT_EQ(run_in_process(root).status, 0) << where;
    const std::multiset<std::string> again = answered_in_packets(root, problems);
    EXPECT_EQ(problems, "") << where;
    for (const std::string& name : delivered) EXPECT_EQ(again.count(name), 0u) << where << name;
    EXPECT_EQ(delivered.size() + again.size(), kAnswered.size()) << where;
    EXPECT_EQ(testing_support::first_difference(conference_files(root), marked), "") << where;
    EXPECT_EQ(platform::disk().path_kind(journal.string()), platform::PathKind::missing) << where;
    EXPECT_EQ(debris(root), "") << where;
  }
  EXPECT_GT(points, 0) << "no kill fell between the packet's name and the journal's end";
}

// The real program, killed with SIGKILL by a tracer at the n-th call of one
// of the system calls that change files, for many n.
class KilledRuns : public ::testing::TestWithParam<std::uint16_t> {};

const fs::path kStrace = "/usr/bin/strace";
// The calls that change what is on disk, and the reads that decide what a
// run writes.
const std::vector<std::string> kKilledCalls = {"openat", "write", "pwrite64", "fsync",
                                               "close", "renameat2", "unlink", "flock",
                                               "pread64", "read", "getdents64", "newfstatat"};

// The leak check of a sanitized build cannot work in a traced process (and
// a killed one leaks by nature): the program runs under the tracer without it.
const std::vector<std::string> kTracedChecks = {"-E", "ASAN_OPTIONS=detect_leaks=0"};

// The tracer's arguments: `options`, then the program.
std::vector<std::string> tracer_args(std::vector<std::string> options, const fs::path& program) {
  options.insert(options.end(), kTracedChecks.begin(), kTracedChecks.end());
  options.push_back(program.string());
  return options;
}

// How often the program calls each of kKilledCalls in a clean run.
std::map<std::string, int> count_calls(const fs::path& root, const fs::path& program) {
  const fs::path trace = root.parent_path() / "trace.txt";
  std::string set;
  for (const std::string& call : kKilledCalls) set += (set.empty() ? "" : ",") + call;
  testing_support::RunOptions options{.working_directory = root,
                                      .args = tracer_args({"-o", trace.string(), "-e", "trace=" + set},
                                                          program)};
  const auto result = testing_support::run_program(kStrace, options);
  EXPECT_EQ(result.status, 0) << result.err;
  std::map<std::string, int> counts;
  const std::string text = testing_support::read_file(trace);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    const std::size_t paren = line.find('(');
    if (paren != std::string::npos) ++counts[line.substr(0, paren)];
  }
  fs::remove(trace);
  return counts;
}

TEST_P(KilledRuns, NoRequestLostNoPartialPacketNoDebris) {
  if (!fs::exists(kStrace)) GTEST_SKIP() << "strace is not installed";
  TempDir pristine_dir;
  TestBoard board(GetParam());
  describe_world(board);
  board.lay_out();
  const Snapshot pristine = board_files(board.root());
  const fs::path root = pristine_dir.path() / "board";
  const fs::path program = root / testing_support::program_under_test().filename();
  const auto lay_out = [&] {
    restore(root, pristine);
    fs::create_symlink(testing_support::program_under_test(), program);
  };
  const auto run_program = [&] {
    return testing_support::run_program(program, {.working_directory = root});
  };

  lay_out();
  const Snapshot unmarked = conference_files(root);
  ASSERT_EQ(run_program().status, 0);
  const Snapshot marked = conference_files(root);
  lay_out();
  const std::map<std::string, int> counts = count_calls(root, program);

  int points = 0;
  for (const auto& [call, count] : counts) {
    // At most about ten points per call, spread over all of its calls.
    const int step = std::max(1, count / 10);
    for (int n = 1; n <= count; n += step) {
      const std::string where = "SIGKILL at " + call + " number " + std::to_string(n);
      ++points;
      lay_out();
      testing_support::RunOptions options{
          .working_directory = root,
          .args = tracer_args({"-o", "/dev/null", "-e", "trace=" + call, "-e",
                               "inject=" + call + ":signal=KILL:when=" + std::to_string(n)},
                              program)};
      const auto killed = testing_support::run_program(kStrace, options);
      std::string after_kill;
      answered_in_packets(root, after_kill);
      EXPECT_EQ(after_kill, "") << where;
      EXPECT_EQ(foreign_conference_bytes(conference_files(root), unmarked, marked), "") << where;

      const auto clean = run_program();
      EXPECT_EQ(clean.status, 0) << where << ": the clean run after it\n" << clean.out;
      expect_everything_answered(root, marked, where);
      if (::testing::Test::HasFailure()) FAIL() << "stopped at the first kill that went wrong";
    }
  }
  RecordProperty("fault_points", points);
}

INSTANTIATE_TEST_SUITE_P(BothConferenceFormats, KilledRuns, ::testing::Values(2, 1),
                         [](const auto& info) { return info.param == 2 ? "Squish" : "MsgDir"; });

INSTANTIATE_TEST_SUITE_P(BothConferenceFormats, FaultWalk, ::testing::Values(2, 1),
                         [](const auto& info) { return info.param == 2 ? "Squish" : "MsgDir"; });

// A JAM conference walks as the other two do; its marks take the base's lock.
INSTANTIATE_TEST_SUITE_P(JamConference, FaultWalk, ::testing::Values(3),
                         [](const auto&) { return "Jam"; });
INSTANTIATE_TEST_SUITE_P(JamConference, KilledRuns, ::testing::Values(3),
                         [](const auto&) { return "Jam"; });

}  // namespace
