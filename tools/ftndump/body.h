// The text of one stored message, which the message-base kit does not read:
// ftndump finds it in the files itself, through the layout the kit reads
// the headers with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ftndump {

// The body of message `number` of the *.MSG directory: the bytes after the
// header up to the first NUL, control lines included. None when the
// directory has no N.msg (or N.MSG). Throws binary::FormatError for a file
// shorter than its header.
std::optional<std::string> stored_message_body(const std::string& directory, std::uint32_t number);

// The body of message `number` of the Squish base `base` (its path without
// extension): the text after the control information, up to the first NUL.
// None when the index has no such message. Throws binary::FormatError when
// the index or the frame points outside the data file.
std::optional<std::string> squish_message_body(const std::string& base, std::uint32_t number);

// The text of message `number` of the JAM base `base` (its path without
// extension), up to the first NUL: the control lines a writer left in it
// included. None when the index has no such message. Throws
// binary::FormatError when the index or the header points outside its file.
std::optional<std::string> jam_message_body(const std::string& base, std::uint32_t number);

}  // namespace ftndump
