#include "config/stateplace.h"

#include "msgapi/msgapi.h"
#include "platform/paths.h"

StatePlaces StatePlacesOf(const std::string& config_path, const std::string& scanarea,
                          std::uint16_t areatype) {
  const std::string beside_config(platform::directory_of(config_path));
  StatePlaces places;
  if (areatype == msgapi::kMsgDirectory) {
    places.lock = platform::compose_path(scanarea, "kestra", ".lck");
    places.journal = platform::compose_path(scanarea, "kestra", ".jnl");
  } else {
    places.lock = scanarea + ".kestra.lck";
    places.journal = scanarea + ".kestra.jnl";
  }
  places.msgid = platform::compose_path(beside_config, "kestra", ".msgid");
  places.earlier_journal = platform::compose_path(beside_config, "kestra", ".jnl");
  places.earlier_lock = platform::compose_path(beside_config, "kestra", ".lck");
  return places;
}
