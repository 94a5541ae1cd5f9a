// The packet reader of ftndump, and the rendering of what it read.
#include "common/pktread.h"
#include "ftndump/render.h"
#include "platform/binary.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const pktread::Packet packet = pktread::read_packet(fuzz::Bytes(data, size));
    for (const pktread::PackedMessage& message : packet.messages) {
      ftndump::visible(message.from_name);
      ftndump::visible(message.to_name);
      ftndump::visible(message.subject);
      ftndump::visible(message.date_field);
      ftndump::attribute_text(message.attribute, 4);
      ftndump::text_lines(message.text);
    }
  } catch (const binary::FormatError&) {
    // A damaged packet is named as such; that is the reader's answer.
  }
  return 0;
}
