// How ftndump shows the pieces of packets and message bases as readable
// text on a terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/netaddress.h"

namespace ftndump {

// The text with every byte made printable: SOH (the byte that opens a
// control line) as "^A", other control bytes but tab, and bytes from 0x7F
// up, as "\xNN".
std::string visible(std::string_view text);

// A message text cut into its lines at each CR, each made visible. A text
// whose last line has no CR gives that line too, and then the note
// "(no line end after the last line)".
std::vector<std::string> text_lines(std::string_view text);

// Control information in the base form (control lines each opened by SOH,
// no line ends, ending at the first NUL): one visible line per control line,
// "^A" included.
std::vector<std::string> control_lines(std::string_view control);

// "0x0101 (Private Local)": the word in hex with the names of its bits
// (FTS-0001 bits, and the two a Squish base adds above them).
std::string attribute_text(std::uint32_t attribute, int hex_digits);

// The zone of the address "zone:net/node..." at the start of `text`; none
// when the text does not begin with one.
std::optional<std::uint16_t> address_zone(std::string_view text);

// "2:246/10.3".
std::string address_text(const NetAddress& address);

}  // namespace ftndump
