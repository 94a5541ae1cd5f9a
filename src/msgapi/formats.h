// The two formats behind the kit's operations. Used by msgapi.cc only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "msgapi/msgapi.h"

namespace msgapi {

// Ends the run: the base is damaged in the way `detail` says.
[[noreturn]] void base_damaged(std::string_view area_name, std::string_view detail);

// The default zone given to open_api.
std::uint16_t default_zone();

std::unique_ptr<Area> open_squish_area(std::string_view name);
std::unique_ptr<Message> open_squish_message(Area& area, std::uint32_t number, bool for_writing);
// Patches attribute and origin of the header and then the index bit. False
// when a write fails.
bool patch_squish_message(Message& message, const Header& header);

std::unique_ptr<Area> open_msg_directory(std::string_view name);
std::unique_ptr<Message> open_stored_message(Area& area, std::uint32_t number, bool for_writing);
// Patches origNet, origNode and then the attribute. False when a write fails.
bool patch_stored_message(Message& message, const Header& header);

}  // namespace msgapi
