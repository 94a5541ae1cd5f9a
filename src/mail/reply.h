// The reply writer: each answer is written as an FTS-0001 packed message
// into a reply file of its own (CreateReplyPaket), in several netmails when
// it is too large for one (CreateSplitReply). The packet builder
// (mail/packet.h) gathers the reply files at the end of the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "liste/liste.h"
#include "platform/netaddress.h"

struct Listing;

// "Jan" to "Dec", indexed by month - 1.
extern const char MonthNames[12][4];

// The two-digit year of a full year: the year modulo 100 (1995 -> 95,
// 2000 -> 0, 2005 -> 5), so that the date field always keeps its width.
int PrepareYear(int year);

// Who a reply goes to and comes from, and what it says about itself: the
// same for every netmail of one reply.
struct ReplyHeader {
  NetAddress ours = {};           // the sender: our address, in the MSGID and origin line
  NetAddress requester = {};      // the receiver: the request's origin
  std::string from_name = {};     // the sender's name (the configured sysop)
  std::string to_name = {};       // the requester's name
  std::string subject = {};       // the request's subject
  std::uint16_t attribute = 0;    // the packed message's attribute word
  std::string origin_text = {};   // the origin line's text before our address
};

// Writes one reply to `reply_path`. The file appears under that name only
// when it is complete; until then it is written under the same name with a
// '~' in front, which no run packs. Returns the result of closing the file
// (0 on success); every other failure ends the run.
//
// This form takes the listing as a text file and deletes it after copying.
int CreateReplyPaket(const std::string& reply_path, const std::string& listing_path,
                     const ReplyHeader& header);

// This form takes the listing as a list of text pieces (read, not freed).
// The empty list is a listing too: the reply is written with nothing between
// the templates.
int CreateReplyPaket(const std::string& reply_path, Liste<std::string>* listing,
                     const ReplyHeader& header);

// This form takes the listing as the run made it (filebase/display.h): its
// text, or the temporary file it spilled to, which is consumed.
int CreateReplyPaket(const std::string& reply_path, Listing&& listing, const ReplyHeader& header);

// A call without any listing at all ends the run. (An empty list is a null
// node as well, so "no listing" is told apart by its type: the literal
// nullptr.)
[[noreturn]] int CreateReplyPaket(const std::string& reply_path, std::nullptr_t listing,
                                  const ReplyHeader& header);

// How a reply may be sent as several netmails (the configured limit of a netmail's size).
struct ReplySplit {
  // Bytes of message text (kludges to origin line) one netmail may carry.
  std::size_t max_text = 0;
  // Where the listing may be cut, as show_liste recorded them: byte offsets
  // of the listing's text or file, or record numbers of the list of pieces.
  std::vector<std::size_t> block_starts;
  // A fresh reply file name for each part after the first.
  std::function<std::string()> next_reply_path;
};

// Writes the reply as CreateReplyPaket does when its text fits in
// `split.max_text` bytes. A larger reply becomes several complete netmails,
// each with its own kludges and MSGID, its tearline and origin line, and
// "SUBJECT (k/m)" as subject; the header template goes into the first part,
// the footer template into the last. The listing is cut only where a block
// begins, and a part holds as many blocks as fit; a block (or template) too
// large for any part travels alone. Returns the number of netmails written;
// every failure ends the run.
int CreateSplitReply(const std::string& reply_path, const std::string& listing_path,
                     const ReplySplit& split, const ReplyHeader& header);
int CreateSplitReply(const std::string& reply_path, Liste<std::string>* listing,
                     const ReplySplit& split, const ReplyHeader& header);
int CreateSplitReply(const std::string& reply_path, Listing&& listing, const ReplySplit& split,
                     const ReplyHeader& header);

// The netmails of one reply as packed messages, in order, with the bytes
// CreateReplyPaket (split.max_text 0) or CreateSplitReply would write into
// the reply files, for the run's spool; no file is written (the listing file
// is consumed). Every failure ends the run.
std::vector<std::string> ComposeReply(const std::string& listing_path, const ReplySplit& split,
                                      const ReplyHeader& header);
std::vector<std::string> ComposeReply(Liste<std::string>* listing, const ReplySplit& split,
                                      const ReplyHeader& header);
std::vector<std::string> ComposeReply(Listing&& listing, const ReplySplit& split,
                                      const ReplyHeader& header);

// The reply templates as a run read them once. A run installs its own
// (mail/spool.h); without one, every reply reads the files again.
struct ReplyTemplates {
  std::optional<std::string> header;
  std::optional<std::string> footer;
};

// Makes `templates` the ones replies use (none: read each time) and gives
// back the ones it replaces.
ReplyTemplates* use_reply_templates(ReplyTemplates* templates);

// The subject of part `part` of `parts`: "SUBJECT (k/m)", the subject
// shortened so that the whole fits the packed message's subject field.
std::string NumberedSubject(const std::string& subject, std::size_t part, std::size_t parts);

// The pieces of a reply that tests check one by one.

// The 19-character date field "%2d %s %2d  %2d:%2d:%2d" (month 1 to 12).
std::string FormatDateField(int day, int month, int year, int hour, int minute, int second);

// The kludge lines of a reply, each with its 0x01 and its CR.
std::string KludgeLines(const NetAddress& ours, const NetAddress& requester,
                        std::uint32_t serial);
