// A node in its network: the flag it raises for its mailer or tosser, the
// addresses it answers from, and how much one requester gets in one run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "support/blackbox.h"
#include "support/board.h"

namespace {

using namespace testing_support;

BoardArea util_area() {
  return {"Util", {{"DISKTOOL.ZIP", 1234, "Disk tools", {}}, {"PKZ204G.EXE", 2000, "PKZip", {}}}};
}

long modified_seconds(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return static_cast<long>(status.st_mtime);
}

void set_modified_seconds(const fs::path& path, long seconds) {
  fs::last_write_time(path, fs::file_time_type::clock::now() -
                                std::chrono::seconds(std::time(nullptr) - seconds));
}

// PACKETFLAG: once the packet is in the inbound, the run creates the flag,
// or sets the time of one that is there; a link under its name is never
// followed. Without the keyword no flag is made.
TEST(PacketFlag, RaisedAfterThePacketAndNeverThroughALink) {
  TestBoard board;
  board.add_area(util_area());
  board.add_request("Joe User", "*.ZIP", "2:246/10");
  ASSERT_EQ(board.run().status, 0);
  EXPECT_FALSE(fs::exists(board.root() / "toss.now"));

  board.extra_config = "PACKETFLAG toss.now\n";
  const RunResult first = board.run();
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  ASSERT_TRUE(fs::is_regular_file(board.root() / "toss.now"));
  EXPECT_EQ(fs::file_size(board.root() / "toss.now"), 0u);
  EXPECT_EQ(board.packet_files().size(), 2u);

  const long long_ago = std::time(nullptr) - 86400;
  set_modified_seconds(board.root() / "toss.now", long_ago);
  ASSERT_EQ(board.run().status, 0);
  EXPECT_GT(modified_seconds(board.root() / "toss.now"), long_ago);

  // A link in its place: neither it nor what it leads to is touched.
  fs::remove(board.root() / "toss.now");
  write_file(board.root() / "elsewhere", "keep me");
  set_modified_seconds(board.root() / "elsewhere", long_ago);
  fs::create_symlink("elsewhere", board.root() / "toss.now");
  const RunResult linked = board.run();
  EXPECT_EQ(linked.status, 0) << linked.out << linked.err;
  EXPECT_EQ(board.packet_files().size(), 4u);
  EXPECT_TRUE(fs::is_symlink(board.root() / "toss.now"));
  EXPECT_EQ(read_file(board.root() / "elsewhere"), "keep me");
  EXPECT_EQ(modified_seconds(board.root() / "elsewhere"), long_ago);
  EXPECT_NE(read_file(board.root() / "kestra.log")
                .find("toss.now is not a plain file, and a run never follows a link to it; "
                      "the packet flag is not raised"),
            std::string::npos);
}

}  // namespace
