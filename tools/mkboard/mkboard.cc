// mkboard: builds a board directory from a readable description, or a large
// synthetic board for benchmarks.
//
//   mkboard DESCRIPTION BOARD_DIR
//   mkboard --synthetic [--areas N] [--files N] [--requests N] [--seed N]
//           [--every-download] [--jam] BOARD_DIR
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/tooloptions.h"
#include "mkboard/description.h"
#include "mkboard/layout.h"
#include "mkboard/synthetic.h"

namespace {

namespace fs = std::filesystem;

constexpr tooloptions::ToolTexts kTexts = {
    .name = "mkboard",
    .summary =
        "mkboard: lays out a board for KESTRA (file areas, file name index, files.bbs\n"
        "lists, download files, request conference) from a readable description, or\n"
        "a large synthetic board. The manual page mkboard(1) tells the rest.\n",
    .usage =
        "usage: mkboard DESCRIPTION BOARD_DIR\n"
        "       mkboard --synthetic [--areas N] [--files N] [--requests N] [--seed N]\n"
        "               [--every-download] [--jam] BOARD_DIR\n"
        "       mkboard --help | --version\n",
};

int usage() { return tooloptions::usage(kTexts); }

bool parse_count(std::string_view text, std::size_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

void report(const mkboard::BoardDescription& board, const fs::path& board_dir) {
  std::size_t files = 0;
  for (const auto& area : board.areas) files += area.files.size();
  std::printf("mkboard: %s: %zu farea.dat records, %zu files, %zu messages\n",
              board_dir.string().c_str(), board.areas.size(), files,
              board.conference.messages.size());
}

int synthetic(const std::vector<std::string_view>& args) {
  mkboard::SyntheticOptions options;
  fs::path board_dir;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::size_t* target = nullptr;
    std::size_t seed = 0;
    if (args[i] == "--areas") target = &options.areas;
    if (args[i] == "--files") target = &options.files;
    if (args[i] == "--requests") target = &options.requests;
    if (args[i] == "--seed") target = &seed;
    if (args[i] == "--every-download") {
      options.every_download = true;
    } else if (args[i] == "--jam") {
      options.jam = true;
    } else if (target) {
      if (i + 1 == args.size() || !parse_count(args[++i], *target)) return usage();
      if (target == &seed) options.seed = static_cast<std::uint32_t>(seed);
    } else if (board_dir.empty() && !args[i].starts_with("--")) {
      board_dir = args[i];
    } else {
      return usage();
    }
  }
  if (board_dir.empty() || options.areas == 0 || options.areas > 65000) return usage();
  mkboard::lay_out_synthetic_board(options, board_dir);
  std::printf("mkboard: %s: synthetic board of %zu areas, %zu files, %zu requests\n",
              board_dir.string().c_str(), options.areas, options.files, options.requests);
  return 0;
}

int from_description(const fs::path& description, const fs::path& board_dir) {
  const mkboard::BoardDescription board = mkboard::read_description(description);
  mkboard::lay_out_board(board, description.parent_path(), board_dir);
  report(board, board_dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (tooloptions::answered_option(args, kTexts)) return 0;
  try {
    if (!args.empty() && args[0] == "--synthetic") return synthetic(args);
    if (args.size() != 2 || args[0].starts_with("--")) return usage();
    return from_description(args[0], args[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "mkboard: %s\n", error.what());
    return 1;
  }
}
