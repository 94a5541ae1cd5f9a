#include "mkboard/synthetic.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

#include "filebase/maxformat.h"
#include "mkboard/layout.h"

namespace mkboard {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNameAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// Most files carry one of a few common extensions; one in fifty carries one
// of the rare ones, so that *.EXT on a rare extension finds about a
// thousandth of the index.
constexpr std::array<std::string_view, 6> kCommonExtensions = {"ZIP", "ARJ", "LZH", "TXT", "EXE", "RAR"};
constexpr std::array<std::string_view, 20> kRareExtensions = {
    "DOC", "GIF", "PAS", "BAS", "MOD", "PCX", "SQZ", "ZOO", "PAK", "HA",
    "C",   "ASM", "LST", "NFO", "DIZ", "FLI", "VOC", "MID", "TPU", "OBJ"};

constexpr std::string_view kConfig =
    "; A synthetic board made by mkboard --synthetic, for benchmarks.\n"
    "ADDRESS       2:246/1\n"
    "SYSOP         Sam Sysop\n"
    "SYSTEM        The Synthetic Board\n"
    "ORIGINLINE    The Synthetic Board - files on request\n"
    "SCANAREA      msgbase/REQUESTS -$\n"
    "TOSSERINBOUND inbound\n"
    "TEMPDIR       temp\n"
    "MAXIMUSCFG    max\n"
    "LOGFILE       kestra.log\n"
    "; Level 2: one line per reply, not every search string.\n"
    "LOGLEVEL      2\n";
constexpr std::string_view kHeaderTemplate = "Hello,\n\nthese files match your request:\n\n";
constexpr std::string_view kFooterTemplate = "\nHappy downloading!\n";

// The random numbers come straight from the engine, whose sequence the
// language fixes, so a seed gives the same board with every library.
struct Generator {
  std::mt19937 engine;
  explicit Generator(std::uint32_t seed) : engine(seed) {}
  std::size_t below(std::size_t bound) { return static_cast<std::size_t>(engine() % bound); }

  std::string_view extension() {
    const std::size_t pick = below(1000);
    if (pick < 20) return kRareExtensions[pick];
    return kCommonExtensions[pick % kCommonExtensions.size()];
  }

  // Four to eight random letters and digits and an extension.
  std::string file_name() {
    std::string name(4 + below(5), ' ');
    for (char& c : name) c = kNameAlphabet[below(kNameAlphabet.size())];
    return name + "." + std::string(extension());
  }
};

BoardArea synthetic_area(std::size_t number, std::size_t file_count, bool every_download,
                         Generator& random) {
  char name[16];
  std::snprintf(name, sizeof name, "%04zu", number);
  BoardArea area;
  area.record.name = std::string("AREA") + name;
  area.record.download = std::string("files/area") + name + "/";
  area.files.reserve(file_count);
  area.filesbbs_text.reserve(file_count * 48);
  for (std::size_t i = 0; i < file_count; ++i) {
    BoardFile file{random.file_name(), std::nullopt};
    // A handful of real files; the rest are listed and indexed only.
    if (i == 0) file.size = 1024 + number;
    // Sizes from the position, not the generator: the names stay as on the
    // board without the download files.
    if (i != 0 && every_download) {
      file.size = 100 + (i * 7919 + number) % 2000000;
      file.hole = true;
    }
    area.filesbbs_text += entry_line(file.name, "Synthetic file " + std::to_string(i) + " of area " +
                                                    area.record.name) + "\n";
    if (i % 4 == 0) area.filesbbs_text += " | with a second line of description\n";
    area.files.push_back(std::move(file));
  }
  return area;
}

// A subject as requests come: mostly exact names; prefix patterns of two to
// four characters (hundreds of hits on a million files down to none);
// *.EXT on a rare extension (about a thousandth of the index); names with
// one or two '?'; two strings at once; keywords; names that find nothing.
std::string request_subject(const BoardDescription& board, std::size_t kind, Generator& random) {
  // Areas are records 1 to N; record 0 and the last record are the division.
  const auto some_name = [&] {
    const BoardArea& area = board.areas[1 + random.below(board.areas.size() - 2)];
    return area.files.empty() ? std::string("EMPTY.ZIP") : area.files[random.below(area.files.size())].name;
  };
  const auto rare = [&] { return "*." + std::string(kRareExtensions[random.below(kRareExtensions.size())]); };
  const auto with_jokers = [&] {
    std::string name = some_name();
    const std::size_t dot = name.find('.');
    for (std::size_t n = 1 + random.below(2); n > 0; --n) name[random.below(dot)] = '?';
    return name;
  };
  if (kind < 7) return some_name();
  if (kind < 9) return some_name().substr(0, 2 + random.below(3)) + "*";
  if (kind < 10) {
    const std::string name = some_name();
    return name.substr(0, 3) + "*" + name.substr(name.find('.'));
  }
  if (kind < 12) return rare();
  if (kind < 13) return rare() + " " + some_name();
  if (kind < 14) return with_jokers();
  if (kind < 15) return with_jokers() + " " + some_name();
  if (kind < 17) return "\"synthetic tools\"";
  if (kind < 18) return "NOSUCH??.QQQ";
  if (kind < 19) return "QQ" + some_name();
  return some_name();
}

Conference synthetic_conference(const BoardDescription& board, std::size_t count, bool jam,
                                Generator& random) {
  Conference conference;
  conference.type = jam ? ConferenceType::kJam : ConferenceType::kSquish;
  conference.path = "msgbase/REQUESTS";
  conference.messages.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t kind = random.below(20);
    basewrite::PlainMessage message;
    message.from = "Requester " + std::to_string(i + 1);
    message.to = "All";
    message.subject = request_subject(board, kind, random);
    message.origin = {2, 246, static_cast<std::uint16_t>(2 + i % 400), 0};
    message.destination = {2, 246, 1, 0};
    std::string msgid = "MSGID: 2:246/" + std::to_string(message.origin.node);
    if (i % 7 == 3) msgid += "." + std::to_string(1 + i % 5);
    char serial[16];
    std::snprintf(serial, sizeof serial, " %08zx", 0x5f000000 + i);
    // One message in twenty has no MSGID and is never answered.
    if (kind != 19) message.control_lines.push_back(msgid + serial);
    message.control_lines.push_back("PID: mkboard");
    message.body = "Please send what you have.\r--- mkboard\r * Origin: Synthetic point\r";
    conference.messages.push_back({static_cast<std::uint32_t>(i + 1), std::move(message)});
  }
  return conference;
}

void write_text(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

BoardDescription synthetic_board(const SyntheticOptions& options) {
  if (options.areas == 0) throw std::invalid_argument("a synthetic board needs at least one area");
  Generator random(options.seed);
  BoardDescription board;
  board.maximus = "max";
  board.directories = {"inbound", "temp"};
  board.areas.reserve(options.areas + 2);
  BoardArea begin;
  begin.record.name = "SYNTHETIC";
  begin.record.attributes = maxformat::kDivisionBegin;
  board.areas.push_back(begin);
  for (std::size_t n = 1; n <= options.areas; ++n) {
    // The first areas take one file more when the files do not divide evenly.
    const std::size_t count = options.files / options.areas + (n <= options.files % options.areas);
    board.areas.push_back(synthetic_area(n, count, options.every_download, random));
  }
  BoardArea end;
  end.record.attributes = maxformat::kDivisionEnd;
  board.areas.push_back(end);
  board.conference = synthetic_conference(board, options.requests, options.jam, random);
  return board;
}

void lay_out_synthetic_board(const SyntheticOptions& options, const fs::path& board_dir) {
  lay_out_board(synthetic_board(options), {}, board_dir);
  std::string config(kConfig);
  if (options.jam) config.replace(config.find("REQUESTS -$"), 11, "REQUESTS -J");
  write_text(board_dir / "kestra.cfg", config);
  write_text(board_dir / "replyhdr.tpl", kHeaderTemplate);
  write_text(board_dir / "replyftr.tpl", kFooterTemplate);
}

}  // namespace mkboard
