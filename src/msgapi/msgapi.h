// Our message-base kit: opens the request conference, a Squish base, a
// *.MSG directory or a JAM base, and reads and marks its messages. It offers
// what the request scan needs and nothing more: open and close the kit, open
// and close an area, the highest message number, open and close a message,
// the control-information length, reading header and control information
// (never the body), finding a control field, and writing header and control
// information back in place.
//
// Writing back patches only the bytes that marking a request changes (the
// attribute word and the origin address, and in a Squish index the bit that
// mirrors the received bit; in a JAM base only the read bit); every other
// byte of the base stays as another program wrote it. The kit takes no locks
// but the one every writer of a JAM base takes: the first byte of its
// NAME.jhr, held while a mark is written.
//
// The kit never ends the process. A base that is damaged as a whole (a bad
// base header, an index shorter than the base says) opens as no area, and a
// damaged message (a frame outside the file, a control length past the end
// of its message, a *.MSG file shorter than its header, a JAM header that
// runs past its file or whose subfields disagree with it) as no message; in
// both cases the kit says what is wrong to a caller that asks, and nothing
// has been written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/netaddress.h"

namespace msgapi {

// Area types, as the configuration names them.
inline constexpr std::uint16_t kMsgDirectory = 1;  // a directory of N.msg files
inline constexpr std::uint16_t kSquishBase = 2;    // NAME.sqd and NAME.sqi
inline constexpr std::uint16_t kJamBase = 3;       // NAME.jhr, NAME.jdt and NAME.jdx

// Area open mode: open an existing area. The kit never creates one.
inline constexpr std::uint16_t kOpenExisting = 0;

// Message open mode for reading and writing. A message opened with any
// other mode is read only.
inline constexpr std::uint16_t kReadWrite = 3;

// What control_length would answer for a length it cannot tell.
inline constexpr std::uint32_t kControlLengthFailure = 0xFFFFFFFF;

// What the kit is opened with.
struct InitRecord {
  std::uint16_t required_version = 0;  // 0: the kit manages its own memory
  std::uint16_t default_zone = 0;      // zone of addresses that carry none
  std::uint16_t share_flag = 0;        // filled in by the kit
};

// The header of a message, as the kit reads it from either format.
struct Header {
  std::uint32_t attribute = 0;  // FTS-0001 bits in the low 16; Squish adds its own above;
                                // JAM's own bits are shown as their FTS-0001 counterparts
  std::string from;             // sender, at most 35 characters
  std::string to;               // addressee, at most 35 characters
  std::string subject;          // at most 71 characters
  NetAddress origin;            // *.MSG: zone from INTL or the default zone, point from FMPT
  NetAddress destination;       // *.MSG: zone from INTL or the default zone, point from TOPT
  std::string date;             // FTS-0001 date text, e.g. "15 Oct 95  12:30:45"
  bool operator==(const Header&) const = default;
};

// A system call on a file of the base that failed: the file and the
// system's reason (errno), for the caller's message. An empty `file`: none.
struct Failure {
  std::string file;
  int error = 0;
};

// The records each format keeps for an open area or message; they live
// inside the kit (msgapi/formats.h).
struct AreaBackend;
struct MessageBackend;

// An open area. The highest message number is fixed when the area is opened.
struct Area {
  std::string name;           // as the area was opened
  std::uint16_t type = 0;     // kMsgDirectory, kSquishBase or kJamBase
  std::uint32_t highest = 0;  // number of the last message; 0 for an empty area
  std::unique_ptr<AreaBackend> backend;  // the format's files and message list
  bool written = false;       // a message was written back since the last sync_area
  // The last system call on the area's files that failed: a mark that could
  // not be written (or a file that would not open for writing), a message
  // file that could not be closed.
  Failure failure;
  ~Area();
};

// An open message: its header as read when it was opened.
struct Message {
  Area* area = nullptr;
  std::uint32_t number = 0;
  bool writable = false;                    // opened with kReadWrite on files that take writes
  Failure unwritable;                       // the file that would not open for writing, and why
  Header stored;                            // the header as it is on disk
  std::unique_ptr<MessageBackend> backend;  // control information, where to patch
  ~Message();
};

// Opens and closes the kit. The default zone is kept for addresses of *.MSG
// messages that carry no zone. Both answer 0.
int open_api(InitRecord& init);
int close_api();

// Opens an existing area by name: the directory of a *.MSG area, or the path
// of a Squish or JAM base without its extension. No area when it does not exist or
// cannot be opened, or for an unknown type; when the base is damaged, no
// area and `damage` (when given) says what is wrong, else it is emptied.
std::unique_ptr<Area> open_area(std::string_view name, std::uint16_t mode, std::uint16_t type,
                                std::string* damage = nullptr);

// Closes the area and its files; answers 0.
int close_area(std::unique_ptr<Area> area);

// Opens message `number` of the area; no message for a number that has none.
// A message that cannot be read whole is no message either, and `damage`
// (when given) says what is wrong with it; else it is emptied.
std::unique_ptr<Message> open_message(Area& area, std::uint16_t mode, std::uint32_t number,
                                      std::string* damage = nullptr);

// The number of the first message after `after` (0: the first message), or
// none after the last one. A *.MSG area is walked by the numbers of its
// files, whatever gaps lie between them; a JAM area from its lowest number
// on (JAM numbers need not start at 1).
std::optional<std::uint32_t> next_message_number(const Area& area, std::uint32_t after);

// The length of the message's control information in bytes, its terminator
// included (one byte more than stored when the stored text carries none).
std::uint32_t control_length(const Message& message);

// Fills the header and copies the control information into `control`, at
// most its size; the body is not read. Answers 0.
int read_message(Message& message, Header& header, std::span<char> control);

// Writes header and control information back in place. The kit stores only
// what marking changes: the attribute (for *.MSG its low 16 bits; for JAM
// the received bit alone, stored as JAM's read bit) and the origin (for
// *.MSG its net and node, which is all that format holds; a JAM header has
// no fixed place for it, so JAM keeps the origin it has). The
// control information, when given, must be what was read, and the other
// header fields must be as read: anything else answers a failure (non-zero)
// and writes nothing. The body is never touched. Answers 0 when written;
// when a file would not open for writing or a write failed, the area's
// `failure` names the file and the reason.
int write_message(Message& message, const Header& header, std::span<const char> control);

// Puts what was written to the area's messages on the device: a Squish
// base's two files, a JAM base's header file, or the file system of a *.MSG directory (one call for
// all its message files). Answers 0 when nothing was written or all is on
// the device; non-zero (errno set) when that failed.
int sync_area(Area& area);

// Closes the message; answers 0, or non-zero when its file could not be
// closed cleanly (the area's `failure` then names it).
int close_message(std::unique_ptr<Message> message);

// The control field `token` in the control information (which ends at its
// first NUL or at the end of the span). Found only when the first occurrence
// of the token directly follows an SOH; the copy runs from the token up to
// the next SOH or the end of the text.
std::optional<std::string> find_control_field(std::span<const char> control,
                                              std::string_view token);

}  // namespace msgapi
