#include "mail/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mail/spool.h"
#include "support/blackbox.h"

namespace {

namespace fs = std::filesystem;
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
};

TEST_F(Journal, CommittedRepliesAreCarriedOverAndTheRestDropped) {
  {
    Run killed;
    StartSpoolJournal(path);
    JournalReply(7, "2:246/10 0badcafe", {"part one|", "part two|"});
    JournalReply(9, "2:246/11 12345678", {"third|"});
    CommitJournalBatch();
    JournalReply(12, "2:246/12 87654321", {"never committed|"});
  }
  Run next;
  StartSpoolJournal(path);
  EXPECT_TRUE(AnsweredBefore(7, "2:246/10 0badcafe"));
  EXPECT_TRUE(AnsweredBefore(9, "2:246/11 12345678"));
  EXPECT_FALSE(AnsweredBefore(7, "2:246/10 00000000")) << "another message under that number";
  EXPECT_FALSE(AnsweredBefore(12, "2:246/12 87654321")) << "not committed: answered afresh";
  // This run's replies follow those carried over, in the order written.
  JournalReply(12, "2:246/12 87654321", {"fourth|"});
  CommitJournalBatch();
  EXPECT_EQ(spooled(), "part one|part two|third|fourth|");

  // Carried over again by a run after this one, if this one is killed too.
  Run after;
  StartSpoolJournal(path);
  EXPECT_EQ(spooled(), "part one|part two|third|fourth|");
  EndSpoolJournal();
  EXPECT_FALSE(fs::exists(path));
}

// A run of an older version that took over a journal was killed between
// removing the journal and naming the new one: the new one is whole under
// the replacement name only, and the next run takes it from there.
TEST_F(Journal, JournalLeftUnderItsReplacementNameOnlyIsTakenOver) {
  {
    Run killed;
    StartSpoolJournal(path);
    JournalReply(7, "2:246/10 0badcafe", {"part one|"});
    CommitJournalBatch();
  }
  fs::rename(path, path + "~");
  Run next;
  StartSpoolJournal(path);
  EXPECT_TRUE(AnsweredBefore(7, "2:246/10 0badcafe"));
  EXPECT_EQ(spooled(), "part one|");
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
      StartSpoolJournal(path);
      JournalTemporaryFile(unfinished.string());
      write_file(unfinished, "packet");
      JournalReply(3, "2:246/10 00000001", {"reply|"});
      CommitJournalBatch();
      JournalForeignReplies({foreign.string()});
      JournalPacket(unfinished.string());
      if (!c.unfinished_packet_left) fs::remove(unfinished);
    }
    Run next;
    StartSpoolJournal(path);
    EXPECT_EQ(spooled(), c.sent_again);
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
    StartSpoolJournal(path);
    JournalTemporaryFile(named.string());
    write_file(named, "listing");
    write_file(unnamed, "someone else's listing");
  }
  Run next;
  StartSpoolJournal(path);
  EXPECT_FALSE(fs::exists(named));
  EXPECT_EQ(read_file(unnamed), "someone else's listing");
  EndSpoolJournal();
}

}  // namespace
