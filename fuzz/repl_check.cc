// The packer's check of reply files: fuzzed files under reply names in the
// temporary directory, packed as the end of a run packs them. Whatever the
// packer takes must come out as a packet that reads back whole, one packed
// message for each file taken, byte for byte; whatever it leaves must stay
// where it was.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/pktread.h"
#include "mail/packet.h"
#include "mail/pktlayout.h"
#include "platform/binary.h"
#include "support.h"

namespace {

constexpr int kReplyFiles = 3;

void check(bool holds) {
  if (!holds) std::abort();
}

void pack_reply_files(fuzz::Bytes input) {
  fuzz::fresh_scratch_directory();
  fuzz::make_directory("tmp");
  fuzz::make_directory("in");
  fuzz::Bytes rest = input;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  for (int file = 0; file < kReplyFiles && !rest.empty(); ++file) {
    const fuzz::Bytes bytes = fuzz::take_part(rest);
    files.emplace_back("REPL000" + std::to_string(file), std::string(fuzz::as_text(bytes)));
    fuzz::write_file("tmp/" + files.back().first, bytes);
  }

  PackMsgPackets({.temp_name = "KEST0001",
                  .tempdir = "tmp",
                  .inbound = "in",
                  .time = {.year = 2026, .month = 12, .day = 17, .hour = 8},
                  .origin = {2, 246, 10, 0},
                  .destination = {2, 246, 1, 0}});

  // The files taken are gone, the others are left as they were.
  const std::optional<std::vector<std::string>> left = fuzz::names_in("tmp");
  check(left.has_value());
  std::vector<std::string> taken;
  for (const auto& [name, bytes] : files) {
    if (std::ranges::find(*left, name) == left->end()) {
      taken.push_back(bytes);
    } else {
      check(fuzz::file_bytes("tmp/" + name) == bytes);
    }
  }

  const std::optional<std::string> packet_bytes = fuzz::file_bytes("in/KEST0001.PKT");
  check(packet_bytes.has_value());
  const auto span = std::span(reinterpret_cast<const std::uint8_t*>(packet_bytes->data()),
                              packet_bytes->size());
  pktread::Packet packet;
  try {
    packet = pktread::read_packet(span);
  } catch (const binary::FormatError&) {
    std::abort();
  }
  check(packet.bytes_after_end == 0);
  check(packet.messages.size() == taken.size());
  // Each message's bytes are those of one file taken, whatever the order.
  std::vector<std::string> packed;
  for (std::size_t i = 0; i < packet.messages.size(); ++i) {
    const std::size_t end = i + 1 < packet.messages.size()
                                ? packet.messages[i + 1].offset
                                : packet_bytes->size() - pktlayout::packet::kEndSize;
    packed.push_back(packet_bytes->substr(packet.messages[i].offset, end - packet.messages[i].offset));
  }
  std::ranges::sort(packed);
  std::ranges::sort(taken);
  check(packed == taken);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run_input([&] { pack_reply_files(fuzz::Bytes(data, size)); });
  return 0;
}
