// Writes new message bases from plain message records: a Squish base
// (NAME.sqd and NAME.sqi), a *.MSG directory or a JAM base (NAME.jhr, .jdt,
// .jdx and .jlr), laid out the way other
// Fidonet software writes them. Used by the tests and by the sample-board
// generator; the offsets come from msgapi/layout.h, which the kit reads with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/netaddress.h"

namespace basewrite {

struct PlainMessage {
  std::string from;                          // sender, at most 35 characters are stored
  std::string to;                            // addressee, at most 35
  std::string subject;                       // at most 71
  std::uint32_t attribute = 0;               // FTS-0001 bits (*.MSG keeps the low 16)
  NetAddress origin;                         // *.MSG stores net and node only
  NetAddress destination;                    // *.MSG stores net and node only
  std::string date = "15 Oct 95  12:30:45";  // FTS-0001 date text
  std::vector<std::string> control_lines;    // each written after an SOH, e.g. "MSGID: 2:246/10 1"
  std::string body;                          // the text after the control lines; lines end in CR
};

// Creates the Squish base `base` (its path without extension) holding the
// messages as numbers 1, 2, ...: NAME.sqd with its base header and one frame
// per message, chained in order, and NAME.sqi with one record per message.
// Every message gets its unique id (1, 2, ...) and the attribute bit that
// says the id is valid. Throws std::runtime_error when a file cannot be
// written.
void write_squish_base(const std::filesystem::path& base,
                       const std::vector<PlainMessage>& messages);

// Writes the message as the file `directory`/N.msg: the 190-byte header
// (bytes 176..183 hold the DOS stamp of the date twice), then each control
// line after an SOH and ending in CR, the body and one NUL.
void write_stored_message(const std::filesystem::path& directory, std::uint32_t number,
                          const PlainMessage& message);

// Creates the *.MSG directory with the messages as 1.msg, 2.msg, ...
void write_msg_directory(const std::filesystem::path& directory,
                         const std::vector<PlainMessage>& messages);

// Creates the JAM base `base` (its path without extension) holding the
// messages as numbers 1, 2, ..., the way a tosser stores conference mail:
// each message header carries the names, the subject, the origin address
// and each control line as its subfield (MSGID, REPLY and PID as their own,
// any other as an FTS kludge), its text goes to NAME.jdt, its index record
// holds the CRC of the to-name. The FTS-0001 bits of the attribute become
// their JAM counterparts, and every message is marked as conference mail.
// NAME.jlr is created empty. Throws std::runtime_error when a file cannot be
// written.
void write_jam_base(const std::filesystem::path& base, const std::vector<PlainMessage>& messages);

// Seconds since 1970 of an FTS-0001 date text, as JAM keeps time (local
// time, no zone applied); 0 when the text cannot be read.
std::uint32_t jam_time(std::string_view date);

// The DOS stamp of an FTS-0001 date text "15 Oct 95  12:30:45" (the date
// word in the low half, the time word in the high half; seconds in steps of
// two); 0 when the text cannot be read.
std::uint32_t dos_stamp(std::string_view date);

// The hash of a to-name in a Squish index record, without the received bit.
std::uint32_t squish_name_hash(std::string_view to);

}  // namespace basewrite
