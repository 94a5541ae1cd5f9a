// A whole board laid out for one black-box run: the program with its
// kestra.cfg, the templates, farea.dat and maxfiles.idx, the download files
// with their files.bbs lists, the request conference, and the tosser's
// inbound and temporary directories.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/basewrite.h"
#include "common/pktread.h"
#include "support/blackbox.h"

namespace testing_support {

struct BoardFile {
  std::string name;                       // as written in files.bbs and stored on disk
  long size = 0;                          // bytes on disk; -1: listed but not on disk
  std::string description;
  std::vector<std::string> continuation;  // lines after the entry, each starting with a blank
};

struct BoardArea {
  std::string name;
  std::vector<BoardFile> files;
};

class TestBoard {
 public:
  // `conference_type`: 2 for a Squish base, 1 for a *.MSG directory, 3 for a
  // JAM base.
  explicit TestBoard(std::uint16_t conference_type = 2);

  // Areas get numbers in the order added; files go into the index in order.
  void add_area(const BoardArea& area);
  // A request from `from` to `to` whose MSGID carries `msgid_address` (no
  // MSGID when it is empty).
  void add_request(const std::string& from, const std::string& subject,
                   const std::string& msgid_address, std::uint32_t attribute = 0,
                   const std::string& to = "All");
  // Extra lines for kestra.cfg (a later line wins over the defaults).
  std::string extra_config;
  // The first lines of kestra.cfg, our addresses.
  std::string address_lines = "ADDRESS 2:246/1\n";

  // Writes everything (again), then runs the program from the board's root.
  RunResult run(RunOptions options = {});
  // Writes everything without running.
  void lay_out();

  const fs::path& root() const { return dir_.path(); }
  fs::path conference_path() const;
  fs::path inbound() const { return root() / "inbound"; }
  fs::path tempdir() const { return root() / "temp"; }
  // The run lock and the reply journal beside the conference, as a run
  // started from the root names them.
  std::string lock_name() const;
  std::string journal_name() const;
  // Removes the run lock and journal beside the conference, which a run
  // leaves there, so that what is left is the conference's own.
  void remove_run_state() const;
  // The lines --check ends with: where the run's state files lie, the MSGID
  // state beside the configuration in `config_directory` (with its '/').
  std::string state_notes(const std::string& config_directory) const;
  std::string state_notes() const { return state_notes(root().string() + "/"); }
  // The packets in the inbound directory, by name.
  std::vector<fs::path> packet_files() const;
  // The one packet a run left; fails the test when there is not exactly one.
  pktread::Packet only_packet() const;

 private:
  TempDir dir_;
  std::uint16_t conference_type_;
  std::vector<BoardArea> areas_;
  std::vector<basewrite::PlainMessage> requests_;
  bool conference_written_ = false;
};

}  // namespace testing_support
