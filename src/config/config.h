// The configuration record and the reader of the keyword file kestra.cfg.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/flavour.h"
#include "platform/netaddress.h"

struct Config {
  NetAddress address;                     // our address; point 0 when we are no point
  std::optional<std::string> system;      // the board's name, shown in the dump only
  std::optional<std::string> sysop;       // the sysop's name, sender of the replies
  std::optional<std::string> originline;  // text of the replies' origin line
  std::optional<std::string> inbound;     // the tosser's inbound directory
  std::optional<std::string> scanarea;    // the request conference as the message base opens it
  std::optional<std::string> tempdir;     // where the reply files are gathered
  std::optional<std::string> maximuscfg;  // directory of farea.dat and maxfiles.idx
  std::optional<std::string> logpath;     // the log file
  flavour::Uint areatype = 0;             // 1 = *.MSG directory, 2 = Squish base
  flavour::Int loglevel = 0;              // compared unsigned; 0 means the default 3

  // Settings a sysop may switch on; each is off unless its keyword is
  // written, and off they leave every byte of a run as it was.
  bool keywordsearch = false;             // quoted keywords search names and descriptions
  std::uint32_t maxhits = 0;              // hits listed per request; 0 lists them all
  std::uint32_t maxmsgsize = 0;           // bytes of text per reply netmail; 0 for no limit
  std::optional<std::string> requestto;   // only messages to this name are requests
};

// The smallest message size a sysop can set; smaller values are raised to it.
inline constexpr std::uint32_t kSmallestMaxMsgSize = 4096;

// Cuts a configuration file's bytes into the lines the run reads: pieces of
// at most 1023 bytes, each ending after its line feed, so that a file that
// other tools wrote with an over-long line gives the same settings here as
// it always did. A NUL inside a piece ends it; a carriage return before the
// line feed, or at the very end, is dropped.
std::vector<std::string> ConfigLines(std::string_view text);

// Reads the configuration file; no record when the file cannot be opened.
std::unique_ptr<Config> ReadConfigFile(const std::string& path);

// Stores what one line of the file sets. The line is cut in place.
int ParseCfgLine(std::string& line, Config& config);
