#include "mail/packet.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "log/log.h"
#include "log/runcounts.h"
#include "mail/journal.h"
#include "mail/mailfile.h"
#include "mail/msgidserial.h"
#include "mail/pktlayout.h"
#include "platform/binary.h"
#include "platform/directory.h"
#include "platform/disk.h"
#include "platform/fatal.h"
#include "platform/leftovers.h"
#include "platform/paths.h"
#include "platform/publish.h"
#include "platform/tempname.h"

namespace {

using mailfile::flush_or_abort;
using mailfile::write_or_abort;

constexpr std::uint16_t kPackedMessageType = pktlayout::message::kType;
// The fixed part of a packed message: seven 16-bit words and the date field.
constexpr std::size_t kPackedMessageFixedSize = pktlayout::message::kHeaderSize;
// A packed message holds four texts that end in a NUL: to-name, from-name,
// subject and the message text.
constexpr int kPackedMessageTexts = 4;
// The bounds of the three names that begin the texts, their NUL included.
constexpr std::array<std::size_t, 3> kPackedMessageNameBounds = {
    pktlayout::message::kToNameBound, pktlayout::message::kFromNameBound,
    pktlayout::message::kSubjectBound};
constexpr std::uint16_t kPacketBaud = 9600;

// The Type-2+ fields of a packet from or to a point: a tosser that checks
// a packet's destination refuses one that names only the point's node.
// Between nodes the header stays Type 2 with its fill zero.
void put_points(binary::Bytes& header, const PacketJob& packet) {
  namespace field = pktlayout::packet;
  if (packet.origin.point != 0) {
    binary::put_u16(header, field::kOrigNet, field::kPointNet);
    binary::put_u16(header, field::kAuxNet, packet.origin.net);
  }
  binary::put_u16(header, field::kCapabilityCopy,
                  static_cast<std::uint16_t>((field::kCapabilities >> 8) | (field::kCapabilities << 8)));
  binary::put_u16(header, field::kCapabilityWord, field::kCapabilities);
  binary::put_u16(header, field::kOrigZonePlus, packet.origin.zone);
  binary::put_u16(header, field::kDestZonePlus, packet.destination.zone);
  binary::put_u16(header, field::kOrigPoint, packet.origin.point);
  binary::put_u16(header, field::kDestPoint, packet.destination.point);
}

binary::Bytes packet_header(const PacketJob& packet) {
  namespace field = pktlayout::packet;
  const platform::DateTime& time = packet.time;
  // Product code, serial number, password and fill stay 0.
  binary::Bytes header(field::kHeaderSize, 0);
  binary::put_u16(header, field::kOrigNode, packet.origin.node);
  binary::put_u16(header, field::kDestNode, packet.destination.node);
  binary::put_u16(header, field::kYear, static_cast<std::uint16_t>(time.year));
  binary::put_u16(header, field::kMonth, static_cast<std::uint16_t>(time.month - 1));
  binary::put_u16(header, field::kDay, static_cast<std::uint16_t>(time.day));
  binary::put_u16(header, field::kHour, static_cast<std::uint16_t>(time.hour));
  binary::put_u16(header, field::kMinute, static_cast<std::uint16_t>(time.minute));
  binary::put_u16(header, field::kSecond, static_cast<std::uint16_t>(time.second));
  binary::put_u16(header, field::kBaud, kPacketBaud);
  binary::put_u16(header, field::kPacketType, field::kType);
  binary::put_u16(header, field::kOrigNet, packet.origin.net);
  binary::put_u16(header, field::kDestNet, packet.destination.net);
  binary::put_u16(header, field::kOrigZone, packet.origin.zone);
  binary::put_u16(header, field::kDestZone, packet.destination.zone);
  if (packet.origin.point != 0 || packet.destination.point != 0) put_points(header, packet);
  return header;
}

std::string packet_path(const std::string& inbound, const std::string& base) {
  return platform::compose_path(inbound, base, ".PKT");
}

std::string unfinished_packet_path(const std::string& inbound, const std::string& base) {
  return platform::compose_path(inbound, base, ".PK~");
}

// The name that follows `base` when its packet name is taken: the digits at
// its end counted up within their width (KEST0003 -> KEST0004, KEST9999 ->
// KEST0000), so the name keeps its length; tossers take only eight
// characters before ".PKT". None when `base` ends in no digit.
std::optional<std::string> next_packet_base(std::string base) {
  std::size_t position = base.size();
  while (position > 0 && base[position - 1] >= '0' && base[position - 1] <= '9') {
    --position;
    if (base[position] != '9') {
      ++base[position];
      return base;
    }
    base[position] = '0';
  }
  if (position == base.size()) return std::nullopt;
  return base;
}

// Calls `usable` with `base` and the names after it until one is usable or
// the names come round again; the usable one, or none.
template <typename Usable>
std::optional<std::string> first_usable_base(const std::string& base, Usable usable) {
  std::optional<std::string> candidate = base;
  do {
    if (usable(*candidate)) return candidate;
    candidate = next_packet_base(*candidate);
  } while (candidate && *candidate != base);
  return std::nullopt;
}

// Creates the unfinished packet under the first base name from `base` on
// whose packet and unfinished packet names are both free in `inbound`;
// `base` becomes the name chosen.
platform::File create_unfinished_packet(const std::string& inbound, std::string& base) {
  platform::File packet;
  const std::optional<std::string> chosen =
      first_usable_base(base, [&](const std::string& candidate) {
        if (platform::path_taken(packet_path(inbound, candidate))) return false;
        packet = platform::create_unfinished(unfinished_packet_path(inbound, candidate), 0666);
        return static_cast<bool>(packet) || errno != EEXIST;
      });
  if (chosen) base = *chosen;
  return packet;
}

// The packet name to try when `name` cannot be had: the next base name
// after it, until the names come round to `base` again.
std::optional<std::string> next_packet_name(const std::string& inbound, const std::string& base,
                                            const std::string& name) {
  const std::optional<std::string> next =
      next_packet_base(std::string(platform::base_name_of(name)));
  if (!next || *next == base) return std::nullopt;
  return packet_path(inbound, *next);
}

// A file of the temporary directory that the packer does not take, named in
// the log so that the sysop can see what lies there.
void leave_in_place(const std::string& path, std::string_view why) {
  printlog("PackMsgPackets: " + path + " is " + std::string(why) +
               "; left where it is, not packed\n",
           1);
}

// Appends the reply file to the packet when it is one of ours: a regular
// file (reached without following a link) holding one whole packed message.
// Anything else is left where it is and named in the log; answers whether
// the file went into the packet.
bool append_reply(platform::FileWriter& packet, const std::string& path) {
  // The reading open does not block on a FIFO under a reply name.
  platform::File reply = platform::open_file(path, platform::OpenFor::reading_no_links);
  if (!reply && errno == ELOOP) {
    leave_in_place(path, "a symbolic link");
    return false;
  }
  // A file of another user's that the run may not read, or a socket or
  // FIFO, under a reply name in a shared directory is none of ours: it must
  // not silence the robot until someone removes it.
  if (!reply && (errno == kNotPlainFile || errno == ENXIO)) {
    leave_in_place(path, "not a regular file");
    return false;
  }
  if (!reply && (errno == EACCES || errno == EPERM)) {
    leave_in_place(path, "not readable (" + system_reason(errno) + ")");
    return false;
  }
  if (!reply) error_abort_about(path, "PackMsgPackets: Could not access temporary packet");
  const platform::PathKind kind = platform::disk().path_kind(path);
  if (kind == platform::PathKind::unknown) {
    error_abort_about(path, "PackMsgPackets: Could not access temporary packet");
  }
  if (kind != platform::PathKind::regular) {
    leave_in_place(path, "not a regular file");
    return false;
  }
  // Anyone who may change the file could make the sysop's system send what
  // they like.
  const std::optional<platform::FileOwnership> owner = platform::ownership(path);
  if (!owner) error_abort_about(path, "PackMsgPackets: Could not access temporary packet");
  if (!owner->owned_by_us) {
    leave_in_place(path, "owned by another user");
    return false;
  }
  if (owner->writable_by_others) {
    leave_in_place(path, "writable by other users");
    return false;
  }
  const std::optional<std::uint64_t> size = reply.size();
  if (!size) {
    error_abort_about(path, "PackMsgPackets: Could not determine the filelength of " + path + ".");
  }
  std::string bytes(*size, '\0');
  if (*size > 0 && !reply.read_exact_at(bytes.data(), bytes.size(), 0)) {
    error_abort_about(path, "PackMsgPackets: Could not read packed message.");
  }
  if (!holds_one_packed_message(bytes)) {
    leave_in_place(path, "not one whole packed message");
    return false;
  }
  write_or_abort(packet, bytes, "PackMsgPackets: Could not write to mailpacket");
  return true;
}

bool is_reply_file(const platform::DirectoryEntry& entry) {
  return !entry.is_directory && platform::base_name_of(entry.name).starts_with("REPL");
}

// Appends every reply file of `tempdir` to the packet, in the order of their
// names; the paths of those appended.
std::vector<std::string> append_reply_files(platform::FileWriter& packet,
                                            const std::string& tempdir) {
  const auto entries = platform::disk().list_directory(tempdir);
  if (!entries) {
    error_abort_about(tempdir.empty() ? "." : tempdir,
                      "PackMsgPackets: Could not list the temporary directory " + tempdir +
                          ". Program halted");
  }
  std::vector<std::string> names;
  for (const platform::DirectoryEntry& entry : *entries) {
    if (is_reply_file(entry)) names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> appended;
  for (const std::string& name : names) {
    std::string path = platform::compose_path(tempdir, name, "");
    if (append_reply(packet, path)) appended.push_back(std::move(path));
  }
  return appended;
}

// The packet's base name: that of the temporary name. Tossers take eight
// characters before ".PKT", so a longer one (a run's counter past four
// digits) keeps its first four characters and its last four, as the
// counter's digits counted round within their width would give.
std::string packet_base_of(const std::string& temp_name) {
  std::string base(platform::base_name_of(temp_name));
  if (base.size() > 8) base = base.substr(0, 4) + base.substr(base.size() - 4);
  return base;
}

// The run's journal names the packet and the foreign files in it before the
// packet takes its name. From then on the unfinished packet is no longer
// the run's to remove when it stops: the next run tells by it whether the
// packet was delivered, and packs the replies again when it is still there.
// The unfinished packet's name is on the device before the record that
// names it: after a power cut, a journal naming a packet whose name was lost
// would take the packet for delivered and its replies for sent.
void journal_packet(const std::string& inbound, const std::string& unfinished_path,
                    const std::vector<std::string>& replies) {
  if (!SpoolJournalKept()) return;
  // The record that names the unfinished packet as a temporary file goes to
  // the device before the name does: else a power cut could keep the
  // packet's name and lose the only record of it.
  SyncSpoolJournal();
  if (!platform::disk().sync_directory(inbound)) {
    error_abort_about(inbound, "PackMsgPackets: Could not put the packet's name in " + inbound +
                                   " on the device. Program halted");
  }
  platform::forget_leftover(unfinished_path);
  JournalForeignReplies(replies);
  JournalPacket(unfinished_path);
}

}  // namespace

// Whether the bytes are exactly one whole packed message: the fixed part
// with message type 2, then its four texts, each ending in a NUL, the three
// names within their bounds, and nothing after the last one. A name past
// its bound would make the tosser reject the whole packet, and the other
// replies in it with it.
bool holds_one_packed_message(std::string_view bytes) {
  if (bytes.size() < kPackedMessageFixedSize + kPackedMessageTexts) return false;
  const auto* fixed = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (binary::u16(std::span(fixed, kPackedMessageFixedSize), 0) != kPackedMessageType) {
    return false;
  }
  std::string_view texts = bytes.substr(kPackedMessageFixedSize);
  for (const std::size_t bound : kPackedMessageNameBounds) {
    const std::size_t end = texts.find('\0');
    if (end == std::string_view::npos || end >= bound) return false;
    texts.remove_prefix(end + 1);
  }
  // The message text: a NUL before its end means more than one message, or
  // none of ours.
  return !texts.empty() && texts.find('\0') == texts.size() - 1;
}

int PackMsgPackets(const PacketJob& job) {
  const std::string& inbound = job.inbound;
  // The serials of the replies about to be packed are kept before the
  // replies leave the temporary directory.
  if (!KeepMsgidSerial()) {
    printlog("PackMsgPackets: Could not keep the last MSGID serial in " +
                 MsgidSerialStatePath() + "\n",
             1);
  }
  std::string base = packet_base_of(job.temp_name);
  platform::File packet_file = create_unfinished_packet(inbound, base);
  const int create_error = errno;
  const std::string unfinished_path = unfinished_packet_path(inbound, base);
  if (!packet_file) {
    error_abort_about(unfinished_path, "PackMsgPakets: Could not open temporary file for writing.",
                      create_error);
  }
  platform::FileWriter packet(packet_file);
  packet.name_file(unfinished_path);

  constexpr std::string_view kHeaderError = "PackMsgPackets: could not write to Replypaket. Aborted!";
  write_or_abort(packet, packet_header(job), kHeaderError);
  flush_or_abort(packet, kHeaderError);
  // The run's own replies first, in the order written; then reply files
  // that others left in the temporary directory.
  const std::size_t spooled = AppendSpooledMessages(packet);
  const std::vector<std::string> replies = append_reply_files(packet, job.tempdir);
  constexpr std::string_view kWriteError = "PackMsgPackets: Could not write to mailpacket";
  write_or_abort(packet, std::string_view("\0\0", 2), kWriteError);  // the end of the packet

  // The tosser sees the packet only once all of it is on the disk. It takes
  // the first free ".PKT" name from its own on: another packet may have
  // taken that meanwhile, and a waiting packet is never replaced.
  const std::string naming_error =
      "PackMsgPackets: Could not name the packet " + unfinished_path + ". Program halted";
  // The name tried last is the one the packet takes.
  std::string packet_name = packet_path(inbound, base);
  const auto next_name = [&](const std::string& name) {
    std::optional<std::string> next = next_packet_name(inbound, base, name);
    if (next) packet_name = *next;
    return next;
  };
  const std::uint64_t packet_size = packet.written();
  mailfile::publish_or_abort(
      packet, packet_file,
      {.unfinished_path = unfinished_path,
       .final_path = packet_name,
       .next_name = next_name,
       .directory = inbound,
       .before_name = [&] { journal_packet(inbound, unfinished_path, replies); }},
      {.flush = kWriteError,
       .sync_or_close = "Could not close packet file\n",
       .name = naming_error,
       .sync_directory = naming_error});
  // Only now that the tosser can see the packet are the replies in it gone
  // from the temporary directory.
  for (const std::string& reply : replies) EraseFile(reply);
  // Their removal is on the device before the journal that names them goes:
  // after a power failure, a reply file the packet carries must not be back
  // to be packed again. Should that fail, the journal stays, and the next
  // run sees the packet delivered and finishes the removal.
  if (!replies.empty() && !platform::disk().sync_directory(job.tempdir)) {
    printlog("Could not put the removal of the packed reply files in " + job.tempdir +
                 " on the device; the next run finishes it\n",
             1);
  } else {
    EndSpoolJournal();
  }
  RunCounts& counts = run_counts();
  counts.packet_name = packet_name.substr(platform::directory_of(packet_name).size());
  counts.packet_size = packet_size;
  counts.reply_parts += spooled + replies.size();
  return 0;
}

void RaisePacketFlag(const std::string& path) {
  const platform::PathKind kind = platform::disk().path_kind(path);
  if (kind != platform::PathKind::missing && kind != platform::PathKind::regular) {
    printlog(path + " is not a plain file, and a run never follows a link to it; the packet "
                    "flag is not raised\n",
             1);
    return;
  }
  platform::File flag = platform::open_file(path, platform::OpenFor::replacing, 0666);
  if (!flag || !flag.close()) {
    printlog("Could not raise the packet flag " + path + ": " + std::strerror(errno) + "\n", 1);
  }
}
