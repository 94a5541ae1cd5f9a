// Reply files as the reply writer makes them, for tests that need one lying
// in a temporary directory (left there by another program, or by a run).
#pragma once

#include <string>

#include "mail/pktfunc.h"

namespace testing_support {

// Writes a reply with `header` and the listing `listing` under the next free
// REPL name of `directory` (on the disk in use) and gives that name.
std::string write_reply_file(const std::string& directory, const ReplyHeader& header,
                             const std::string& listing);

}  // namespace testing_support
