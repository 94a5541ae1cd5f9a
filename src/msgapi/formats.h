// The three formats behind the kit's operations: msgapi.cc dispatches to
// them, squish.cc, msgdir.cc and jam.cc implement them, with the records below for what
// an open area or message of each format keeps. Private to the kit: callers
// see only msgapi/msgapi.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "msgapi/basefile.h"
#include "msgapi/msgapi.h"

namespace msgapi {

// Where a Squish message's frame lies and the hash of its index record.
struct SquishIndexEntry {
  std::uint32_t frame = 0;  // offset of the frame in the data file
  std::uint32_t hash = 0;   // the record's hash word, top bit mirroring the received bit
};

struct SquishBase {
  std::string data_path;   // NAME.sqd
  std::string index_path;  // NAME.sqi
  FileHandle data;         // open for the area's lifetime
  FileHandle index;
  bool writable = false;                   // both files could be opened for writing
  Failure unwritable;                      // else the first that could not, and why
  std::uint64_t data_length = 0;           // length of the data file when opened
  std::vector<SquishIndexEntry> messages;  // entry k belongs to message k + 1
};

struct MsgDirectory {
  std::string directory;
  // The message files by number, in rising order: number N is the file N.msg
  // (or N.MSG); numbers without a file have no message.
  std::vector<std::pair<std::uint32_t, std::string>> files;
};

// Where a JAM message's header lies and its index record's name CRC.
struct JamIndexEntry {
  std::uint32_t to_crc = 0;  // both words kIndexUnused: no message
  std::uint32_t header = 0;  // offset of the message header in NAME.jhr
};

struct JamBase {
  std::string header_path;  // NAME.jhr
  std::string text_path;    // NAME.jdt
  std::string index_path;   // NAME.jdx
  FileHandle header;        // open for the area's lifetime: the base's lock lives on it
  FileHandle text;
  FileHandle index;
  bool writable = false;             // NAME.jhr could be opened for writing
  Failure unwritable;                // else why not
  std::uint64_t header_length = 0;   // lengths when the index was read
  std::uint64_t text_length = 0;
  std::uint32_t first_number = 1;    // number of messages[0]
  std::vector<JamIndexEntry> messages;
};

// What an open area keeps beyond what callers see: its format's record.
struct AreaBackend {
  std::variant<SquishBase, MsgDirectory, JamBase> base;
};

// What an open message keeps beyond its header: the control information
// as read, and where to patch the message.
struct MessageBackend {
  std::string control;              // control information in Squish form, terminated
  std::uint64_t header_offset = 0;  // Squish: the message header in the data file
  FileHandle file;                  // *.MSG: that file, open while the message is
  std::string path;                 // *.MSG: the file's path
  std::vector<std::uint8_t> fixed;  // JAM: the fixed message header as read
};

// The default zone given to open_api.
std::uint16_t default_zone();

// Each open answers no area or message and says in `damage` what is wrong
// when the base or the message is damaged; `damage` stays as it was when
// there is simply none to open.
std::unique_ptr<Area> open_squish_area(std::string_view name, std::string& damage);
std::unique_ptr<Message> open_squish_message(Area& area, std::uint32_t number, bool for_writing,
                                             std::string& damage);
// Patches attribute and origin of the header and then the index bit. False
// when a write fails.
bool patch_squish_message(Message& message, const Header& header);

std::unique_ptr<Area> open_msg_directory(std::string_view name);
std::unique_ptr<Message> open_stored_message(Area& area, std::uint32_t number, bool for_writing,
                                             std::string& damage);
// Patches origNet, origNode and then the attribute. False when a write fails.
bool patch_stored_message(Message& message, const Header& header);

// JAM: the lowest message number, for walking the area.
std::uint32_t first_jam_number(const Area& area);
std::unique_ptr<Area> open_jam_area(std::string_view name, std::string& damage);
std::unique_ptr<Message> open_jam_message(Area& area, std::uint32_t number, bool for_writing,
                                          std::string& damage);
// Sets or clears the read bit as the received bit of `header` says, under
// the base's lock, after making sure the message is still the one read.
// False when the lock cannot be had or a read or write fails.
bool patch_jam_message(Message& message, const Header& header);

}  // namespace msgapi
