#include "support/crashmail.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "msgapi/layout.h"
#include "platform/binary.h"

namespace testing_support {

namespace {

namespace st = msgapi::layout::stored;

fs::path find_on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream directories(path ? path : "");
  for (std::string directory; std::getline(directories, directory, ':');) {
    const fs::path candidate = fs::path(directory) / program;
    if (!directory.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace

StoredNetmail read_stored_netmail(const fs::path& path) {
  const std::vector<std::uint8_t> bytes = read_bytes(path);
  StoredNetmail mail;
  mail.from = binary::cstring(bytes, st::kFrom, st::kNameWidth);
  mail.to = binary::cstring(bytes, st::kTo, st::kNameWidth);
  mail.subject = binary::cstring(bytes, st::kSubject, st::kSubjectWidth);
  mail.dest_node = binary::u16(bytes, st::kDestNode);
  mail.orig_node = binary::u16(bytes, st::kOrigNode);
  mail.orig_net = binary::u16(bytes, st::kOrigNet);
  mail.dest_net = binary::u16(bytes, st::kDestNet);
  mail.dest_zone = binary::u16(bytes, st::kDestZone);
  mail.orig_zone = binary::u16(bytes, st::kOrigZone);
  mail.dest_point = binary::u16(bytes, st::kDestPoint);
  mail.orig_point = binary::u16(bytes, st::kOrigPoint);
  mail.attribute = binary::u16(bytes, st::kAttribute);
  mail.text = binary::cstring(bytes, st::kHeaderSize, bytes.size() - st::kHeaderSize);
  return mail;
}

Tosser make_tosser(const fs::path& directory, const TosserSetup& setup) {
  Tosser tosser{directory};
  const fs::path prefs = directory / "crashmail.prefs";
  copy_fixture("crashmail/crashmail.prefs", prefs);
  std::string text = read_file(prefs);
  const std::string fixture_aka = "2:246/1.0";
  for (std::size_t at = 0; (at = text.find(fixture_aka, at)) != std::string::npos;
       at += setup.aka.size()) {
    text.replace(at, fixture_aka.size(), setup.aka);
  }
  if (setup.check_packet_destination) text += "CHECKPKTDEST\n";
  write_file(prefs, text);
  for (const char* sub : {"inbound", "outbound", "tmp", "netmail", "bad"}) {
    fs::create_directories(directory / sub);
  }
  return tosser;
}

TossResult toss(const Tosser& tosser) {
  const fs::path crashmail = find_on_path("crashmail");
  if (crashmail.empty()) {
    throw std::runtime_error("crashmail is not installed (scripts/install-deps.sh installs it)");
  }
  TossResult result;
  RunOptions options;
  options.working_directory = tosser.root;
  options.args = {"SETTINGS", "crashmail.prefs", "TOSS"};
  result.run = run_program(crashmail, options);
  if (fs::exists(tosser.root / "crashmail.log")) result.log = read_file(tosser.root / "crashmail.log");
  result.inbound_empty = fs::is_empty(tosser.inbound());
  result.bad_empty = fs::is_empty(tosser.root / "bad");
  for (int number = 2; fs::exists(tosser.root / "netmail" / (std::to_string(number) + ".msg"));
       ++number) {
    result.netmail.push_back(
        read_stored_netmail(tosser.root / "netmail" / (std::to_string(number) + ".msg")));
  }
  return result;
}

TossResult toss_packet(const fs::path& packet, const fs::path& directory,
                       const TosserSetup& setup) {
  const Tosser tosser = make_tosser(directory, setup);
  fs::copy_file(packet, tosser.inbound() / packet.filename());
  return toss(tosser);
}

}  // namespace testing_support
