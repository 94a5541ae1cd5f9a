#include "conference.h"

#include <memory>
#include <vector>

#include "ftndump/render.h"
#include "msgapi/msgapi.h"
#include "scan/areascan.h"

namespace fuzz {

namespace {

constexpr std::uint16_t kReadOnly = 0;
constexpr std::uint16_t kDefaultZone = 2;

void read_as_ftndump_does(msgapi::Area& area, std::uint32_t number) {
  std::string damage;
  std::unique_ptr<msgapi::Message> message = msgapi::open_message(area, kReadOnly, number, &damage);
  if (!message) return;
  std::vector<char> control(msgapi::control_length(*message));
  msgapi::Header header;
  msgapi::read_message(*message, header, control);
  msgapi::close_message(std::move(message));
  ftndump::control_lines(std::string_view(control.data(), control.size()));
  ftndump::visible(header.subject);
}

}  // namespace

void read_conference(const std::string& name, std::uint16_t type) {
  msgapi::InitRecord init{.default_zone = kDefaultZone};
  msgapi::open_api(init);
  std::string damage;
  std::unique_ptr<msgapi::Area> area = msgapi::open_area(name, msgapi::kOpenExisting, type, &damage);
  if (area) {
    for (auto number = msgapi::next_message_number(*area, 0); number;
         number = msgapi::next_message_number(*area, *number)) {
      MarkRequest(*area, msgapi::kReadWrite, *number);
    }
    for (auto number = msgapi::next_message_number(*area, 0); number;
         number = msgapi::next_message_number(*area, *number)) {
      read_as_ftndump_does(*area, *number);
    }
    msgapi::close_area(std::move(area));
  }
  msgapi::close_api();
}

}  // namespace fuzz
