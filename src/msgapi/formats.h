// The two formats behind the kit's operations: msgapi.cc dispatches to them,
// squish.cc and msgdir.cc implement them. Private to the kit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "msgapi/msgapi.h"

namespace msgapi {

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

}  // namespace msgapi
