// Helpers for tests of the message-base kit and the request reader: bases
// written from plain records, snapshots of their files, and the decodes
// (JSON lines) that come with the real bases among the fixtures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <optional>

#include "common/basewrite.h"
#include "msgapi/msgapi.h"
#include "platform/netaddress.h"

namespace testing_support {

namespace fs = std::filesystem;

// Writes a base of the kit's `type` (1 = *.MSG directory, 2 = Squish, 3 = JAM) at
// `where` holding the messages as numbers 1, 2, ... and returns the name the
// kit opens it by.
std::string write_base(std::uint16_t type, const fs::path& where,
                       const std::vector<basewrite::PlainMessage>& messages);

// The bytes of every file below `directory`, by path relative to it.
using Snapshot = std::map<fs::path, std::vector<std::uint8_t>>;
Snapshot snapshot(const fs::path& directory);

// Where two snapshots first differ ("REQUESTS.sqd: byte 284 is 0x04, expected
// 0x00"); empty when they hold the same files with the same bytes.
std::string first_difference(const Snapshot& actual, const Snapshot& expected);

// Where the files below `directory` first differ from `expected`.
std::string difference_from(const fs::path& directory, const Snapshot& expected);

// "2:246/10.3" as an address; parts that are not there are 0.
NetAddress parse_address(std::string_view text);

// One object of a JSON-lines file whose values are strings, numbers or
// booleans, each value as its text (strings unescaped).
using FlatJson = std::map<std::string, std::string>;
FlatJson parse_flat_json(std::string_view line);
std::vector<FlatJson> read_json_lines(const fs::path& path);

// Keeps the kit open, with default zone 2 as the run opens it with the
// configured zone, for the length of a test.
class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    msgapi::InitRecord init;
    init.default_zone = 2;
    msgapi::open_api(init);
  }
  void TearDown() override { msgapi::close_api(); }
};

struct ReadBack {
  msgapi::Header header;
  std::string control;  // as the kit hands it over, terminator included
};

// Opens message `number` read-only and reads header and control information.
std::optional<ReadBack> read_back(msgapi::Area& area, std::uint32_t number);

}  // namespace testing_support
