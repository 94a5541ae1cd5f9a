// Where a run keeps its state: the lock and the reply journal beside the
// conference, whatever configuration the run reads; a journal an earlier
// version kept beside the configuration is taken over once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <optional>

#include "main/run.h"
#include "support/board.h"
#include "support/faultdisk.h"
#include "support/scoped_cwd.h"

namespace {

using namespace testing_support;

void lay_out_three_requests(TestBoard& board) {
  board.add_area({"Util",
                  {{"DISKTOOL.ZIP", 1234, "Disk tools", {}}, {"PKZ204G.EXE", 2000, "PKZip 2.04g", {}}}});
  board.add_request("Ann First", "*.ZIP", "2:246/10");
  board.add_request("Bob Second", "*.EXE", "2:246/10");
  board.add_request("Zoe Last", "*.ZIP", "2:246/10");
  board.lay_out();
}

// How often each requester is answered over every packet in the inbound.
std::map<std::string, int> answered(const TestBoard& board) {
  std::map<std::string, int> names;
  for (const fs::path& packet : board.packet_files()) {
    for (const pktread::PackedMessage& reply : pktread::read_packet_file(packet).messages) {
      ++names[reply.to_name];
    }
  }
  return names;
}

const std::map<std::string, int> kOnceEach = {{"Ann First", 1}, {"Bob Second", 1}, {"Zoe Last", 1}};

RunResult run_laid_out(const TestBoard& board, const std::vector<std::string>& args = {}) {
  return run_program(board.root() / program_under_test().filename(),
                     {.working_directory = board.root(), .args = args});
}

// Runs the program in this process, from the board's root, on `disk`.
int run_in_process(const TestBoard& board, platform::Disk& disk) {
  const ScopedCurrentDirectory inside(board.root());
  const ScopedDisk installed(disk);
  return RunKestra((board.root() / program_under_test().filename()).string());
}

// Holds an exclusive lock on a file as another run would.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& path)
      : descriptor_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644)) {
    EXPECT_GE(descriptor_, 0);
    EXPECT_EQ(::flock(descriptor_, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldLock() { ::close(descriptor_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int descriptor_;
};

class StatePlace : public ::testing::TestWithParam<std::uint16_t> {};

// Two configurations in two directories for one conference took a lock and
// a journal each, and both answered the same requests. A run started with
// the other configuration while one reads the conference finds the lock
// held; started after it, it has nothing left to answer.
TEST_P(StatePlace, TwoConfigurationsOnOneConferenceExcludeEachOther) {
  TestBoard board(GetParam());
  lay_out_three_requests(board);
  fs::create_directories(board.root() / "second");
  fs::copy_file(board.root() / "kestra.cfg", board.root() / "second/kestra.cfg");
  const std::vector<std::string> second = {"-c", "second/kestra.cfg"};
  FaultDisk disk;
  std::optional<RunResult> meanwhile;
  disk.before_open = [&](const std::string& path) {
    const bool conference = path.starts_with("msgbase/") && path.find("kestra.") == std::string::npos;
    if (conference && !meanwhile) meanwhile = run_laid_out(board, second);
  };
  ASSERT_EQ(run_in_process(board, disk), 0);
  ASSERT_TRUE(meanwhile.has_value());
  EXPECT_EQ(meanwhile->status, 75) << meanwhile->out << meanwhile->err;
  EXPECT_EQ(meanwhile->err,
            "Another KESTRA/2 run holds " + board.lock_name() + "; nothing done, try again later.\n");
  const RunResult after = run_laid_out(board, second);
  EXPECT_EQ(after.status, 0) << after.out << after.err;
  EXPECT_EQ(answered(board), kOnceEach);
  EXPECT_FALSE(fs::exists(board.root() / "second/kestra.lck"));
  EXPECT_FALSE(fs::exists(board.root() / board.journal_name()));
}

// A run stopped after its replies were committed and their requests marked,
// before the packet: its journal is then where an earlier version kept it,
// beside the configuration. The next run takes it over once (not while that
// version's lock is held), and removes it.
TEST_P(StatePlace, JournalAnEarlierVersionLeftBesideTheConfigurationIsTakenOverOnce) {
  TestBoard board(GetParam());
  lay_out_three_requests(board);
  FaultDisk disk;
  disk.before_open = [](const std::string& path) {
    if (path.ends_with(".PK~")) throw SimulatedKill();
  };
  EXPECT_THROW(run_in_process(board, disk), SimulatedKill);
  const fs::path older = board.root() / "kestra.jnl";
  fs::rename(board.root() / board.journal_name(), older);
  ASSERT_TRUE(board.packet_files().empty());
  {
    const HeldLock older_run(board.root() / "kestra.lck");
    const RunResult locked = run_laid_out(board);
    EXPECT_EQ(locked.status, 75) << locked.out << locked.err;
    EXPECT_TRUE(fs::exists(older));
  }
  const RunResult run = run_laid_out(board);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(answered(board), kOnceEach) << "the marked requests' replies come from the journal";
  EXPECT_FALSE(fs::exists(older));
  EXPECT_FALSE(fs::exists(older.string() + "~"));
  EXPECT_FALSE(fs::exists(board.root() / board.journal_name()));
  EXPECT_NE(read_file(board.root() / "kestra.log")
                .find(" KESTRA The reply journal " + older.string() +
                      " that an earlier version kept beside the configuration is taken over into " +
                      board.journal_name() + " and removed\n"),
            std::string::npos);
  ASSERT_EQ(run_laid_out(board).status, 0);
  EXPECT_EQ(answered(board), kOnceEach);
}

INSTANTIATE_TEST_SUITE_P(Formats, StatePlace,
                         ::testing::Values(std::uint16_t{1}, std::uint16_t{2}, std::uint16_t{3}),
                         [](const auto& info) {
                           return info.param == 1 ? "MsgDir" : info.param == 2 ? "Squish" : "Jam";
                         });

}  // namespace
