// The MSGID address readers, the lenient one and the whole-address check,
// given the control information of a message (found as the scan finds it)
// and given any text as the field itself.
#include <span>

#include "msgapi/msgapi.h"
#include "scan/areascan.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(fuzz::Bytes(data, size));
  const std::span<const char> control(text.data(), text.size());
  if (const auto field = msgapi::find_control_field(control, "MSGID:")) {
    msgid_address(*field);
    HasWholeAddress(*field);
  }
  msgid_address(text);
  HasWholeAddress(text);
  ParseWholeAddress(text);
  return 0;
}
