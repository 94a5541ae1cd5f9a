#include "support/board.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/maxwrite.h"
#include "platform/ascii.h"

namespace testing_support {

namespace {

// The lines after the addresses.
const char kConfig[] =
    "SYSOP Sam Sysop\n"
    "SYSTEM The Test Board\n"
    "ORIGINLINE The Test Board\n"
    "TOSSERINBOUND inbound\n"
    "TEMPDIR temp\n"
    "MAXIMUSCFG max\n";

std::string files_bbs(const BoardArea& area) {
  std::string text;
  for (const BoardFile& file : area.files) {
    text += file.name + "  " + file.description + "\r\n";
    for (const std::string& line : file.continuation) text += line + "\r\n";
  }
  return text;
}

}  // namespace

TestBoard::TestBoard(std::uint16_t conference_type) : conference_type_(conference_type) {}

void TestBoard::add_area(const BoardArea& area) { areas_.push_back(area); }

void TestBoard::add_request(const std::string& from, const std::string& subject,
                            const std::string& msgid_address, std::uint32_t attribute,
                            const std::string& to) {
  basewrite::PlainMessage message;
  message.from = from;
  message.to = to;
  message.subject = subject;
  message.attribute = attribute;
  message.origin = {2, 246, 99, 0};
  if (!msgid_address.empty()) {
    message.control_lines.push_back("MSGID: " + msgid_address + " 1a2b3c4d");
  }
  message.control_lines.push_back("PID: TestEd 1.0");
  message.body = "Please send me these files.\r";
  requests_.push_back(message);
}

fs::path TestBoard::conference_path() const {
  return conference_type_ == 1 ? root() / "msgbase/requests" : root() / "msgbase/REQUESTS";
}

std::string TestBoard::lock_name() const {
  const std::string conference = conference_path().lexically_relative(root()).string();
  return conference + (conference_type_ == 1 ? "/kestra.lck" : ".kestra.lck");
}

std::string TestBoard::journal_name() const {
  const std::string conference = conference_path().lexically_relative(root()).string();
  return conference + (conference_type_ == 1 ? "/kestra.jnl" : ".kestra.jnl");
}

void TestBoard::remove_run_state() const {
  fs::remove(root() / lock_name());
  fs::remove(root() / journal_name());
}

std::string TestBoard::state_notes(const std::string& config_directory) const {
  return lock_name() + ": run lock, beside the conference\n" + journal_name() +
         ": reply journal, beside the conference\n" + config_directory +
         "kestra.msgid: MSGID serial state, beside the configuration\n";
}

void TestBoard::lay_out() {
  install_program(root());
  const char* type = conference_type_ == 2 ? " -$" : conference_type_ == 3 ? " -J" : " -msg";
  write_file(root() / "kestra.cfg", address_lines + kConfig + "SCANAREA " +
                                        conference_path().lexically_relative(root()).string() +
                                        type + "\n" + extra_config);
  write_file(root() / "replyhdr.tpl", "Hello,\r\nthis is what I found:\r\n");
  write_file(root() / "replyftr.tpl", "Happy downloading!\r\n");
  fs::create_directories(inbound());
  fs::create_directories(tempdir());

  std::vector<maxwrite::FareaRecord> records;
  std::vector<maxwrite::IndexEntry> index;
  for (std::size_t number = 0; number < areas_.size(); ++number) {
    const BoardArea& area = areas_[number];
    const std::string download = "files/" + std::to_string(number) + "/";
    records.push_back({area.name, download});
    write_file(root() / download / "files.bbs", files_bbs(area));
    std::uint16_t position = 0;
    for (const BoardFile& file : area.files) {
      if (file.size >= 0) write_file(root() / download / file.name, std::string(file.size, 'x'));
      index.push_back({upper_cased(file.name), static_cast<std::uint16_t>(number), position++});
    }
  }
  write_file(root() / "max/farea.dat", maxwrite::farea_bytes(records));
  write_file(root() / "max/maxfiles.idx", maxwrite::maxfiles_idx_bytes(index));

  // The conference is written once: later runs see what earlier runs marked.
  if (!conference_written_) {
    fs::create_directories(root() / "msgbase");
    if (conference_type_ == 2) {
      basewrite::write_squish_base(conference_path(), requests_);
    } else if (conference_type_ == 3) {
      basewrite::write_jam_base(conference_path(), requests_);
    } else {
      basewrite::write_msg_directory(conference_path(), requests_);
    }
    conference_written_ = true;
  }
}

RunResult TestBoard::run(RunOptions options) {
  lay_out();
  if (options.working_directory.empty()) options.working_directory = root();
  return run_program(root() / program_under_test().filename(), options);
}

std::vector<fs::path> TestBoard::packet_files() const {
  std::vector<fs::path> packets;
  for (const auto& entry : fs::directory_iterator(inbound())) packets.push_back(entry.path());
  std::sort(packets.begin(), packets.end());
  return packets;
}

pktread::Packet TestBoard::only_packet() const {
  const std::vector<fs::path> packets = packet_files();
  if (packets.size() != 1) {
    ADD_FAILURE() << "expected one packet in the inbound directory, found " << packets.size();
    return {};
  }
  return pktread::read_packet_file(packets.front());
}

}  // namespace testing_support
