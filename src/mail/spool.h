// What a run's reply spool remembers while the run lasts: the temporary
// names it gave, the unfinished files it must not leave behind, the MSGID
// serials it handed out, the journal that holds its replies, and the reply
// templates. The run owns one Spool and installs it for its length with
// UseSpool, so that every run, and every test that acts as one, starts
// afresh.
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
