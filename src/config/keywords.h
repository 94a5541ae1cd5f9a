// The keywords of kestra.cfg: the one table that the reader, the validation
// and --check all ask. No other source file spells a keyword; code names a
// setting by its Setting and takes the keyword's name from here.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "platform/flavour.h"

// How a keyword's value is read.
enum class ValueKind {
  text,        // the rest of the line; blanks inside and at its end are kept
  path,        // a path as the rest of the line; blanks at its end are kept too
  word,        // a path of one word, up to a blank; a tab is part of the word
  number,      // a signed decimal number
  address,     // zone:net/node[.point][@domain]; each line adds one, the first is the main one
  conference,  // the conference's path and its type, -$ or -MSG
  yes_no,      // YES switches the setting on, NO leaves it off
  count,       // an unsigned decimal count; 0 switches the limit off
  size,        // a count of bytes; 0 is no limit, a small size is raised
  name,        // a name as the rest of the line, without blanks at its end
  pattern,     // a file-name wildcard up to a blank or a tab; each line adds one
};

// The field of Config that a keyword sets.
enum class Setting {
  address,
  system,
  sysop,
  originline,
  inbound,
  scanarea,  // and areatype
  tempdir,
  maximuscfg,
  logpath,
  loglevel,
  keywordsearch,
  maxhits,
  maxmsgsize,
  requestto,
  summary,
  excludearea,
  packetflag,
  replybudget,
};

struct ConfigKeyword {
  std::string_view name;          // as the manual writes it; read in any letter case
  Setting setting;                // what the keyword sets
  ValueKind kind;                 // how its value is read
  std::int64_t lowest = 0;        // range of a number, count or size
  std::int64_t highest = 0;
  bool needed = false;            // a run cannot go without it
  std::string_view without_it{};  // what a run would do without it, for the finding
  bool repeatable = false;        // each line adds a value; a later line replaces none
};

inline constexpr std::int64_t kLowestLogLevel = std::numeric_limits<flavour::Int>::min();
inline constexpr std::int64_t kHighestLogLevel = std::numeric_limits<flavour::Int>::max();
inline constexpr std::int64_t kHighestCount = std::numeric_limits<std::uint32_t>::max();
// Hits a reply lists when the sysop sets no MAXHITS: one stranger's request
// that matches the whole file base must not make a netmail of gigabytes.
inline constexpr std::uint32_t kDefaultMaxHits = 10000;
// Bytes of replies one requester's address gets in one run when the sysop
// sets no REPLYBUDGET: a flood of requests is answered over several runs,
// not in one packet of hundreds of megabytes.
inline constexpr std::uint32_t kDefaultReplyBudget = 4 * 1024 * 1024;

// In the order of the configuration record. LOGLEVEL takes what the
// program's int holds: a negative level is compared unsigned, so -1 logs
// everything, as it always did.
inline constexpr ConfigKeyword kConfigKeywords[] = {
    {"ADDRESS", Setting::address, ValueKind::address, 0, 0, true,
     "the replies would come from 0:0/0.0", true},
    {"SYSTEM", Setting::system, ValueKind::text},
    {"SYSOP", Setting::sysop, ValueKind::text},
    {"ORIGINLINE", Setting::originline, ValueKind::text},
    {"TOSSERINBOUND", Setting::inbound, ValueKind::word, 0, 0, true,
     "the packet would be left in the current directory"},
    {"SCANAREA", Setting::scanarea, ValueKind::conference, 0, 0, true,
     "a run cannot open the request conference"},
    {"TEMPDIR", Setting::tempdir, ValueKind::word},
    {"MAXIMUSCFG", Setting::maximuscfg, ValueKind::path},
    {"LOGFILE", Setting::logpath, ValueKind::path},
    {"LOGLEVEL", Setting::loglevel, ValueKind::number, kLowestLogLevel, kHighestLogLevel},
    {"KEYWORDSEARCH", Setting::keywordsearch, ValueKind::yes_no},
    {"MAXHITS", Setting::maxhits, ValueKind::count, 0, kHighestCount},
    {"MAXMSGSIZE", Setting::maxmsgsize, ValueKind::size, 0, kHighestCount},
    {"REQUESTTO", Setting::requestto, ValueKind::name},
    {"SUMMARY", Setting::summary, ValueKind::yes_no},
    {.name = "EXCLUDEAREA", .setting = Setting::excludearea, .kind = ValueKind::pattern,
     .repeatable = true},
    {"PACKETFLAG", Setting::packetflag, ValueKind::path},
    {"REPLYBUDGET", Setting::replybudget, ValueKind::count, 0, kHighestCount},
};

// The entry of `word` (in any letter case); none when no keyword is spelt so.
const ConfigKeyword* FindConfigKeyword(std::string_view word);

// The entry that sets `setting`.
const ConfigKeyword& ConfigKeywordFor(Setting setting);
