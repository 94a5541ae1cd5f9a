#include "mail/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "mail/pktlayout.h"
#include "mail/spool.h"
#include "support/blackbox.h"
#include "support/fatal_stop.h"

namespace {

namespace fs = std::filesystem;

// One whole packed message whose text is `text`: what the packer takes.
std::string m(std::string_view text) {
  std::string bytes(pktlayout::message::kHeaderSize, '\0');
  bytes[0] = static_cast<char>(pktlayout::message::kType);
  bytes += std::string("Ann Archer\0Kestra\0files\0", 24);
  bytes += text;
  bytes += '\0';
  return bytes;
}
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Runs one after another on the same journal: each has a spool of its own,
// and a run that is dropped without ending stands for a killed one.
class Journal : public ::testing::Test {
 protected:
  struct Run {
    Spool spool;
    UseSpool installed{spool};
  };

  // The committed messages of the run, as the packer would append them.
  std::string spooled() {
    const fs::path out = dir / "packet";
    platform::File file = platform::open_file(out.string(), platform::OpenFor::replacing);
    {
      platform::FileWriter writer(file);
      AppendSpooledMessages(writer);
      writer.flush();
    }
    file.close();
    return read_file(out);
  }

  TempDir dir;
  const std::string path = (dir / "kestra.jnl").string();
  // The run's directories: here, the journal's own stands for them.
  const std::vector<std::string> in_dir = {dir.path().string()};
};

TEST_F(Journal, CommittedRepliesAreCarriedOverAndTheRestDropped) {
  {
    Run killed;
    StartSpoolJournal(path, in_dir);
    JournalReply(7, "2:246/10 0badcafe", {m("part one|"), m("part two|")});
    JournalReply(9, "2:246/11 12345678", {m("third|")});
    CommitJournalBatch();
    JournalReply(12, "2:246/12 87654321", {m("never committed|")});
  }
  Run next;
  StartSpoolJournal(path, in_dir);
  EXPECT_TRUE(AnsweredBefore(7, "2:246/10 0badcafe"));
  EXPECT_TRUE(AnsweredBefore(9, "2:246/11 12345678"));
  EXPECT_FALSE(AnsweredBefore(7, "2:246/10 00000000")) << "another message under that number";
  EXPECT_FALSE(AnsweredBefore(12, "2:246/12 87654321")) << "not committed: answered afresh";
  // This run's replies follow those carried over, in the order written.
  JournalReply(12, "2:246/12 87654321", {m("fourth|")});
  CommitJournalBatch();
  EXPECT_EQ(spooled(), m("part one|") + m("part two|") + m("third|") + m("fourth|"));

  // Carried over again by a run after this one, if this one is killed too.
  Run after;
  StartSpoolJournal(path, in_dir);
  EXPECT_EQ(spooled(), m("part one|") + m("part two|") + m("third|") + m("fourth|"));
  EndSpoolJournal();
  EXPECT_FALSE(fs::exists(path));
}

// A run of an older version that took over a journal was killed between
// removing the journal and naming the new one: the new one is whole under
// the replacement name only, and the next run takes it from there.
TEST_F(Journal, JournalLeftUnderItsReplacementNameOnlyIsTakenOver) {
  {
    Run killed;
    StartSpoolJournal(path, in_dir);
    JournalReply(7, "2:246/10 0badcafe", {m("part one|")});
    CommitJournalBatch();
  }
  fs::rename(path, path + "~");
  Run next;
  StartSpoolJournal(path, in_dir);
  EXPECT_TRUE(AnsweredBefore(7, "2:246/10 0badcafe"));
  EXPECT_EQ(spooled(), m("part one|"));
  EXPECT_FALSE(fs::exists(path + "~"));
  EndSpoolJournal();
}

// The journal names the unfinished packet just before it takes its name: the
// next run tells by that file whether the packet went out.
TEST_F(Journal, NamedPacketIsSentOnceWhetherOrNotItGotItsName) {
  struct Case {
    const char* what;
    bool unfinished_packet_left;
    const char* sent_again;
  };
  for (const Case& c : {Case{"named, or taken by the tosser", false, ""},
                        Case{"stopped before its name", true, "reply|"}}) {
    SCOPED_TRACE(c.what);
    const fs::path unfinished = dir / "KEST0001.PK~";
    const fs::path foreign = dir / "REPL0001.tmp";
    write_file(foreign, "a foreign reply");
    {
      Run stopped;
      StartSpoolJournal(path, in_dir);
      JournalTemporaryFile(unfinished.string());
      write_file(unfinished, "packet");
      JournalReply(3, "2:246/10 00000001", {m("reply|")});
      CommitJournalBatch();
      JournalForeignReplies({foreign.string()});
      JournalPacket(unfinished.string());
      if (!c.unfinished_packet_left) fs::remove(unfinished);
    }
    Run next;
    StartSpoolJournal(path, in_dir);
    EXPECT_EQ(spooled(), *c.sent_again ? m(c.sent_again) : "");
    EXPECT_EQ(AnsweredBefore(3, "2:246/10 00000001"), c.unfinished_packet_left);
    EXPECT_FALSE(fs::exists(unfinished));
    // A foreign reply that went out is gone; one that did not is packed again.
    EXPECT_EQ(fs::exists(foreign), c.unfinished_packet_left);
    EndSpoolJournal();
  }
}

TEST_F(Journal, OnlyTheTemporaryFilesItNamesAreRemoved) {
  const fs::path named = dir / "MSGT0001.tmp";
  const fs::path unnamed = dir / "MSGT0002.tmp";
  {
    Run killed;
    StartSpoolJournal(path, in_dir);
    JournalTemporaryFile(named.string());
    write_file(named, "listing");
    write_file(unnamed, "someone else's listing");
  }
  Run next;
  StartSpoolJournal(path, in_dir);
  EXPECT_FALSE(fs::exists(named));
  EXPECT_EQ(read_file(unnamed), "someone else's listing");
  EndSpoolJournal();
}

// A start keeps what the journal says up to the last commit whose checksum
// holds: a journal cut anywhere, or changed after a commit, loses only the
// batches from there on, and a batch of an older journal appended to a new
// one is never taken for one of its own.
TEST_F(Journal, RecordsCountUpToTheLastCommitWhoseChecksumHolds) {
  std::string whole;
  std::size_t first_commit_end = 0;
  {
    Run killed;
    StartSpoolJournal(path, in_dir);
    JournalReply(7, "2:246/10 0badcafe", {m("first|")});
    CommitJournalBatch();
    first_commit_end = fs::file_size(path);
    JournalReply(9, "2:246/11 12345678", {m("second|")});
    CommitJournalBatch();
  }
  whole = read_file(path);
  const auto carried = [&](const std::string& bytes) {
    write_file(path, bytes);
    Run next;
    StartSpoolJournal(path, in_dir);
    std::string found = spooled();
    EXPECT_FALSE(fs::exists(path + ".damaged")) << "a cut or changed tail is no damage";
    EndSpoolJournal();
    return found;
  };
  for (std::size_t cut = whole.find('\n') + 1; cut < whole.size(); cut += 7) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(carried(whole.substr(0, cut)), cut < first_commit_end ? "" : m("first|"));
  }
  EXPECT_EQ(carried(whole), m("first|") + m("second|"));
  // A last record whose length reaches the journal's end or past it.
  const std::string filler(10, 'x');
  const std::size_t size = first_commit_end + 2 + 7 + filler.size();
  for (std::size_t claimed = size - 2; claimed <= size + 1; ++claimed) {
    SCOPED_TRACE(claimed);
    std::string length = std::to_string(claimed);
    length.insert(0, 6 - length.size(), '0');
    EXPECT_EQ(carried(whole.substr(0, first_commit_end) + "T " + length + "\n" + filler),
              m("first|"));
  }
  std::string changed = whole;
  changed[whole.size() - 30] ^= 1;
  EXPECT_EQ(carried(changed), m("first|"));
  // The second batch of this journal after the first of a new one.
  {
    Run other;
    StartSpoolJournal(path, in_dir);
    JournalReply(7, "2:246/10 0badcafe", {m("first|")});
    CommitJournalBatch();
  }
  EXPECT_EQ(carried(read_file(path) + whole.substr(first_commit_end)), m("first|"));
}

// A journal that is none of ours, or that holds what the packer would not
// take from a reply file, is moved aside whole: nothing in it is packed,
// nothing it names is removed, and its requests are answered afresh.
TEST_F(Journal, DamagedJournalIsMovedAsideNeverPackedNorRemoved) {
  const fs::path listing = dir / "MSGT0001.tmp";
  struct Case {
    const char* what;
    std::vector<std::string> parts;
    std::size_t changed_byte;  // 0: none
  };
  for (const Case& c : {Case{"a header byte changed", {m("reply|")}, 3},
                        Case{"a part that is no packed message", {"garbage|"}, 0},
                        Case{"a part cut short", {m("reply|").substr(0, 40)}, 0}}) {
    SCOPED_TRACE(c.what);
    write_file(listing, "listing");
    {
      Run killed;
      StartSpoolJournal(path, in_dir);
      JournalTemporaryFile(listing.string());
      JournalReply(3, "2:246/10 00000001", c.parts);
      CommitJournalBatch();
    }
    std::string bytes = read_file(path);
    if (c.changed_byte) bytes[c.changed_byte] ^= 0x20;
    write_file(path, bytes);
    Run next;
    StartSpoolJournal(path, in_dir);
    EXPECT_EQ(spooled(), "");
    EXPECT_FALSE(AnsweredBefore(3, "2:246/10 00000001"));
    EXPECT_EQ(read_file(path + ".damaged"), bytes);
    EXPECT_TRUE(fs::exists(listing));
    EndSpoolJournal();
    fs::remove(path + ".damaged");
  }
}

// Records that name files outside the run's directories, or not by a plain
// name, are refused: those files are never removed, and a packet named
// there makes the journal one not to trust.
TEST_F(Journal, FilesNamedOutsideTheRunsDirectoriesAreLeftAlone) {
  TempDir elsewhere;
  fs::create_directories(dir / "temp");
  fs::create_directories(dir / "inbound");
  const fs::path victim = elsewhere / "victim";
  const std::string climbing = (dir / "temp" / ".." / ".." / victim.filename()).string();
  const fs::path ours = dir / "temp" / "MSGT0001.tmp";
  const std::vector<std::string> places = {(dir / "temp").string(), (dir / "inbound").string()};
  for (const bool packet_elsewhere : {false, true}) {
    SCOPED_TRACE(packet_elsewhere);
    write_file(victim, "not the run's");
    write_file(ours, "listing");
    {
      Run killed;
      StartSpoolJournal(path, places);
      JournalTemporaryFile(victim.string());
      JournalTemporaryFile(climbing);
      JournalTemporaryFile(path);  // the journal itself, and the next one
      JournalTemporaryFile(ours.string());
      JournalReply(3, "2:246/10 00000001", {m("reply|")});
      CommitJournalBatch();
      JournalForeignReplies({victim.string()});
      JournalPacket(packet_elsewhere ? victim.string() : (dir / "inbound" / "KEST0001.PK~").string());
    }
    Run next;
    StartSpoolJournal(path, places);
    EXPECT_EQ(read_file(victim), "not the run's");
    EXPECT_EQ(fs::exists(ours), packet_elsewhere) << "a file the journal may name goes";
    EXPECT_EQ(fs::exists(path + ".damaged"), packet_elsewhere);
    EXPECT_EQ(spooled(), "") << "delivered, or the journal is not trusted";
    EXPECT_TRUE(fs::exists(path));
    EndSpoolJournal();
    fs::remove(path + ".damaged");
  }
}

// A run whose lock was removed while it packed: a second run started and
// put its own journal under the name. The first reaches its journal only
// through the file it made: it packs none of the second's replies and
// never removes the second's journal.
TEST_F(Journal, AnotherRunsJournalUnderTheNameIsNeverPackedNorRemoved) {
  Run first;
  StartSpoolJournal(path, in_dir);
  JournalReply(3, "2:246/10 00000001", {m("first's|")});
  CommitJournalBatch();
  write_file(dir / "second", "the second run's journal");
  fs::rename(dir / "second", path);
  EXPECT_TRUE(testing_support::mentions(testing_support::fatal_text([&] { spooled(); }),
                                        "no longer the one this run wrote"));
  EndSpoolJournal();
  EXPECT_EQ(read_file(path), "the second run's journal");
}

// Earlier versions kept the journal beside the configuration. What one left
// there is taken over once: the run that moved it may have stopped after
// the new journal carried its replies and before it was removed, and a
// reply both carry is sent once.
TEST_F(Journal, JournalOfAnEarlierPlaceIsTakenOverOnce) {
  fs::create_directories(dir / "etc");
  const std::string older = (dir / "etc" / "kestra.jnl").string();
  const fs::path listing = dir / "MSGT0001.tmp";
  for (const bool stopped_before_removal : {false, true}) {
    SCOPED_TRACE(stopped_before_removal);
    write_file(listing, "listing");
    {
      Run earlier_version;
      StartSpoolJournal(older, in_dir);
      JournalTemporaryFile(listing.string());
      JournalReply(7, "2:246/10 0badcafe", {m("older's|")});
      CommitJournalBatch();
    }
    const std::string older_bytes = read_file(older);
    {
      Run moving;
      StartSpoolJournal(path, in_dir, older);
      EXPECT_FALSE(fs::exists(older));
      EXPECT_FALSE(fs::exists(listing));
      JournalReply(8, "2:246/10 0badcaff", {m("newer's|")});
      CommitJournalBatch();
    }
    if (stopped_before_removal) write_file(older, older_bytes);
    Run next;
    StartSpoolJournal(path, in_dir, older);
    EXPECT_TRUE(AnsweredBefore(7, "2:246/10 0badcafe"));
    EXPECT_EQ(spooled(), m("older's|") + m("newer's|"));
    EXPECT_FALSE(fs::exists(older));
    EXPECT_FALSE(fs::exists(older + "~"));
    EndSpoolJournal();
  }
}

}  // namespace
