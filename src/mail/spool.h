// What a run's reply spool remembers while the run lasts: the temporary
// names it gave, the unfinished files it must not leave behind, the MSGID
// serials it handed out, the journal that holds its replies, and the reply
// templates. The run owns one Spool and installs it for its length with
// UseSpool, so that every run, and every test that acts as one, starts
// afresh.
//
// The protocol that answers every request with hits exactly once, over any
// sequence of failures, kills and power cuts and the runs after them. "On
// the device" means synced: a file's data by its own sync, a name by its
// directory's. Each invariant names the tests that check it (FaultWalk:
// tests/faultwalk_test.cc, whose walk ExactlyOnceFromEveryStartingState
// disturbs every call of a run from every state a stopped run leaves, power
// cuts on a disk that keeps only what was synced included).
//
//  1. A state file (the journal, the MSGID state) is never absent: it is
//     replaced by writing NAME~, syncing it, renaming it over NAME and
//     syncing the directory; a start that finds a whole NAME~ and no NAME
//     takes NAME~. (Journal.JournalLeftUnderItsReplacementNameOnlyIsTakenOver,
//     Packets.MsgidSerialsAreUniqueAcrossRuns, FaultWalk "replacement names
//     left")
//  2. The MSGID serials a reply carries are reserved on the device before
//     the reply is written, and the state never goes back: one damaged copy
//     is told from the other by its checksum, and with nothing to trust the
//     run goes on from past any serial a state could have reserved.
//     (Packets.SerialsAreReservedBeforeAReplyCarriesOne,
//     Packets.DamagedSerialStateNeverTakesTheSerialsBack,
//     Hostile.SerialStateFarAheadOfTheClockIsNotGoneOnFrom)
//  3. A temporary file is named in the journal (T, then a commit) before it
//     is made, and that record is on the device before the file's name is:
//     the journal is synced before the inbound that holds the unfinished
//     packet. (Journal.OnlyTheTemporaryFilesItNamesAreRemoved, FaultWalk
//     "clean board", power cut)
//  4. A batch of replies and the commit after it are on the device before
//     any of the batch's requests is marked. (Journal.
//     CommittedRepliesAreCarriedOverAndTheRestDropped, FaultWalk
//     NoRequestLostNoPartialPacketNoDebris)
//  5. A start trusts a journal only up to its last commit whose checksum
//     (seeded per journal) holds. A journal that is none of ours, names its
//     packet outside the inbound, or holds a message the packer would not
//     take from a reply file is moved aside, never removed or packed; a
//     record naming a file other than by a plain name in the run's
//     directories is refused; a journal that cannot be read stops the run.
//     (Journal.RecordsCountUpToTheLastCommitWhoseChecksumHolds,
//     Journal.DamagedJournalIsMovedAsideNeverPackedNorRemoved,
//     Journal.FilesNamedOutsideTheRunsDirectoriesAreLeftAlone, fuzz target
//     journal)
//  6. A reply carried over from an earlier run goes into a packet only in a
//     run whose scan met its request, marked or marking it; a request that
//     cannot be read keeps the reply in the journal and stops the run
//     before the packet. (FaultWalk "committed batch not packed")
//  7. The unfinished packet's data, then its name in the inbound, are on
//     the device before the record naming it (S, then a commit) is, and
//     that is on the device before the packet takes its final name.
//     (FaultWalk "journal naming an unfinished packet", power cut)
//  8. A journal that names its packet is settled by the unfinished packet:
//     still there, it goes and its replies are packed again; gone (named,
//     or taken by the tosser), they are delivered and the foreign reply
//     files it carried go. Whether it is there must be known, or the run
//     stops. (Journal.NamedPacketIsSentOnceWhetherOrNotItGotItsName,
//     FaultWalk.PacketTakenByTheTosserBeforeTheNextRunIsNotSentAgain,
//     FaultWalk "packet taken by the tosser")
//  9. The marks (in a Squish base the index before the data) and the
//     removal of the foreign reply files packed are on the device before
//     the journal goes. (FaultWalk.MarksAreOnTheDeviceBeforeTheJournalIsRemoved)
// 10. The journal is reached through the file the run made: its replies
//     are read from that file only, and it is removed only while its name
//     leads there and the run still holds its lock.
//     (Journal.AnotherRunsJournalUnderTheNameIsNeverPackedNorRemoved)
#pragma once

#include "mail/journal.h"
#include "mail/msgidserial.h"
#include "mail/reply.h"
#include "platform/leftovers.h"
#include "platform/tempname.h"

struct Spool {
  platform::TempNames names;
  platform::Leftovers leftovers;
  MsgidSerials serials;
  SpoolJournal journal;
  ReplyTemplates templates;
};

// Makes `spool` the one the reply writer, the packer and the temporary
// names use until it goes out of scope; then the one before is back.
class UseSpool {
 public:
  explicit UseSpool(Spool& spool)
      : names_(platform::use_temp_names(&spool.names)),
        leftovers_(platform::use_leftovers(&spool.leftovers)),
        serials_(use_msgid_serials(&spool.serials)),
        journal_(use_spool_journal(&spool.journal)),
        templates_(use_reply_templates(&spool.templates)) {}
  ~UseSpool() {
    platform::use_temp_names(names_);
    platform::use_leftovers(leftovers_);
    use_msgid_serials(serials_);
    use_spool_journal(journal_);
    use_reply_templates(templates_);
  }
  UseSpool(const UseSpool&) = delete;
  UseSpool& operator=(const UseSpool&) = delete;

 private:
  platform::TempNames* names_;
  platform::Leftovers* leftovers_;
  MsgidSerials* serials_;
  SpoolJournal* journal_;
  ReplyTemplates* templates_;
};
