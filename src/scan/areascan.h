// The request scan: walks the request conference and reads each request.
#pragma once

#include <cstdint>
#include <memory>

#include "msgapi/msgapi.h"

// Reads message `number` of the request conference, opened with `mode` (the
// scan passes msgapi::kReadWrite): header and control information, never the
// body. A message with a MSGID control field gets the MSGID's address as its
// origin and the received bit, both written to the stored message; the header
// comes back with that origin and with the attribute as it was before, so the
// caller can tell requests handled by an earlier run. Nothing comes back for
// a number without a message or a message without a MSGID (that message is
// not rewritten).
std::unique_ptr<msgapi::Header> ReadEchoMsg(msgapi::Area& area, std::uint16_t mode,
                                            std::uint32_t number);
