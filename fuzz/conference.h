// The request conference as the scan reads it and then as ftndump reads it.
#pragma once

#include <cstdint>
#include <string>

namespace fuzz {

// Opens the conference; walks its messages as the scan does (read, MSGID
// looked up, marked) and then once more read-only as ftndump does, control
// lines rendered. Damaged messages are passed over as the programs pass
// over them.
void read_conference(const std::string& name, std::uint16_t type);

}  // namespace fuzz
