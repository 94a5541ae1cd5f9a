// The configuration record and the reader of the keyword file kestra.cfg.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/keywords.h"
#include "platform/flavour.h"
#include "platform/netaddress.h"

struct Config {
  NetAddress address;                     // our main address; point 0 when we are no point
  std::vector<WholeAddress> addresses;    // every address given, the main one first
  std::optional<std::string> system;      // the board's name, shown in the dump only
  std::optional<std::string> sysop;       // the sysop's name, sender of the replies
  std::optional<std::string> originline;  // text of the replies' origin line
  std::optional<std::string> inbound;     // the tosser's inbound directory
  std::optional<std::string> scanarea;    // the request conference as the message base opens it
  std::optional<std::string> tempdir;     // where the reply files are gathered
  std::optional<std::string> maximuscfg;  // directory of farea.dat and maxfiles.idx
  std::optional<std::string> logpath;     // the log file
  flavour::Uint areatype = 0;             // 1 = *.MSG directory, 2 = Squish base, 3 = JAM base
  flavour::Int loglevel = 0;              // compared unsigned; 0 means the default 3

  // Settings a sysop may switch on; each is off unless its keyword is
  // written, and off they leave every byte of a run as it was (a reply of
  // more than kDefaultMaxHits hits, and replies past kDefaultReplyBudget
  // bytes to one requester in one run, aside).
  bool keywordsearch = false;             // quoted keywords search names and descriptions
  std::uint32_t maxhits = kDefaultMaxHits;  // hits listed per request; 0 lists them all
  std::uint32_t maxmsgsize = 0;           // bytes of text per reply netmail; 0 for no limit
  std::optional<std::string> requestto;   // only messages to this name are requests
  bool summary = false;                   // the run ends with a line that sums it up
  std::vector<std::string> excludeareas;  // wildcards of the areas no search reveals
  std::optional<std::string> packetflag;  // raised once the run's packet is published
  std::uint32_t replybudget = kDefaultReplyBudget;  // reply bytes per requester and run; 0: no limit
};

// The address a reply to `requester` comes from: the first of ours in the
// requester's zone and net, else the first in its zone, else the main one.
// Domains play no part.
NetAddress ReplyAddress(const Config& config, const NetAddress& requester);

// The defaults a run applies to the configuration before it opens its log:
// kestra.log in the current directory, level 3.
void ApplyLogDefaults(Config& config);

// The smallest message size a sysop can set; smaller values are raised to it.
inline constexpr std::uint32_t kSmallestMaxMsgSize = 4096;

// The exit status of a run that refuses its configuration (EX_CONFIG of
// sysexits.h): the sysop has to mend kestra.cfg, and --check says where.
inline constexpr int kConfigErrorStatus = 78;

// Cuts a configuration file's bytes into the lines the run reads: pieces of
// at most 1023 bytes, each ending after its line feed, so that a file that
// other tools wrote with an over-long line gives the same settings here as
// it always did. A NUL inside a piece ends it; a carriage return before the
// line feed, or at the very end, is dropped; a UTF-8 byte-order mark at the
// start of the file is skipped.
std::vector<std::string> ConfigLines(std::string_view text);

// One line of the file as the reader sees it, up to its first ';' or line
// feed. The keyword ends at a blank or a tab; a line that starts with a tab
// (after any spaces) holds no keyword and is ignored.
struct ConfigLine {
  std::string_view keyword;         // empty on a blank or comment line
  std::string_view value;           // after the keyword, leading blanks and tabs skipped
  bool tab_before_keyword = false;  // the line starts with a tab
};
ConfigLine CutConfigLine(std::string_view line);

// Stores `value` (not empty) as `keyword` sets it, the run's way. A
// conference line whose type the run cannot take sets nothing: the result is
// then the text the run stops with.
std::optional<std::string_view> StoreConfigValue(const ConfigKeyword& keyword,
                                                 std::string_view value, Config& config);

// Prints "Syntaxerror in ScanArea: " and stops the run with `message`, as a
// run does on a conference line it cannot take.
[[noreturn]] void ScanAreaSyntaxError(std::string_view message);

// Reads the configuration file as a run does (ValidateConfigFile in
// config/validate.h, its findings left aside); no record when the file
// cannot be opened.
std::unique_ptr<Config> ReadConfigFile(const std::string& path);

// Stores what one line of the file sets. The line is cut in place.
int ParseCfgLine(std::string& line, Config& config);
