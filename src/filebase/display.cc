#include "filebase/display.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ascii.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/tempname.h"

namespace {

constexpr std::string_view kSeparator =
    "----------------------------------------------------------------------------\n";
constexpr std::size_t kNameColumns = 12;


// Where the pieces of a listing go.
struct ListingOutput {
  std::FILE* file = nullptr;            // the file form writes here
  Liste<std::string>* lines = nullptr;  // the piece form appends here
  bool in_memory = false;               // which of the two is in use
};

void write_piece(ListingOutput& output, std::string_view piece) {
  if (output.in_memory) {
    output.lines = AppendRec(output.lines, static_cast<flavour::Uint>(piece.size() + 1),
                             new std::string(piece));
  } else {
    std::fwrite(piece.data(), 1, piece.size(), output.file);
  }
}

// One entry line of a files.bbs that describes a hit name.
struct Block {
  std::string description;                 // the text after the name and its blanks, with "\n"
  std::vector<std::string> continuations;  // the lines that begin with a blank below it, whole
};

// What one area's files.bbs says about the hit names of one listing. Each
// list is read once per listing, however many hits the area has.
struct AreaDescriptions {
  std::unordered_map<std::string, std::vector<Block>> blocks;  // by upper-cased hit name
  std::unordered_map<std::string, long> sizes;                 // by hit name, looked up once
};

// The files of a directory by their upper-cased names (the smallest name of
// several that differ only in case), listed once per listing.
using DirectoryNames = std::unordered_map<std::string, std::string>;
using Directories = std::unordered_map<std::string, DirectoryNames>;

// A line of files.bbs without its line end. Lines are read whole at any
// length, and the CR of a CR LF line end is dropped, so the listing has
// "\n" line ends whatever system wrote the list.
bool read_line(std::istream& list, std::string& line) {
  if (!std::getline(list, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// The description of an entry line: from the first non-blank after the run
// of blanks that ends the name (the line's first blank).
std::string description_of(const std::string& line) {
  const std::size_t name_end = line.find(' ');
  const std::size_t start = line.find_first_not_of(' ', name_end);
  std::string description = start == std::string::npos ? std::string() : line.substr(start);
  description.push_back('\n');
  return description;
}

// Reads the area's files.bbs once and collects the blocks of every hit name
// registered in `area`, in list order. An entry line describes a name when
// it begins with the name (a to z in either case) followed by a blank. The
// lines beginning with a blank right below a block continue it; for the
// names that have no open block they are entry lines like any other.
void scan_descriptions(const std::string& filesbbs, AreaDescriptions& area) {
  std::ifstream list(filesbbs, std::ios::binary);
  if (!list) error_abort("could not open files.bbs for reading. Program halted.");
  std::size_t longest = 0;
  bool a_name_begins_with_blank = false;
  for (const auto& [name, blocks] : area.blocks) {
    longest = std::max(longest, name.size());
    a_name_begins_with_blank = a_name_begins_with_blank || (!name.empty() && name.front() == ' ');
  }
  if (longest == 0) return;
  std::vector<std::vector<Block>*> open;  // names whose last block takes continuation lines
  std::string line;
  std::string key;
  while (read_line(list, line)) {
    const bool begins_with_blank = !line.empty() && line.front() == ' ';
    if (!begins_with_blank) {
      open.clear();
    } else {
      for (std::vector<Block>* blocks : open) blocks->back().continuations.push_back(line + '\n');
      if (!a_name_begins_with_blank) continue;
    }
    for (std::size_t end = 1; end < line.size() && end <= longest; ++end) {
      if (line[end] != ' ') continue;
      key.assign(line, 0, end);
      upper_case_in_place(key);
      const auto found = area.blocks.find(key);
      if (found == area.blocks.end() || std::ranges::count(open, &found->second) != 0) continue;
      found->second.push_back(Block{description_of(line), {}});
      open.push_back(&found->second);
    }
  }
}

std::optional<long> file_length(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return std::nullopt;
  platform::FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return std::nullopt;
  const long length = std::ftell(file.get());
  if (length < 0) return std::nullopt;
  return length;
}

const DirectoryNames& names_in(Directories& directories, const std::string& directory) {
  const auto [place, listed_before] = directories.try_emplace(directory);
  if (!listed_before) return place->second;
  DirectoryNames& names = place->second;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(directory.empty() ? "." : directory, error)) {
    std::string name = entry.path().filename().string();
    const auto [known, fresh] = names.try_emplace(upper_cased(name), name);
    if (!fresh && name < known->second) known->second = std::move(name);
  }
  return names;
}

// The size of a hit's file: the download path followed by the name, or, on
// a case-sensitive file system, the file of that directory whose name
// differs from it only in letter case.
long size_of_hit(const std::string& download, const std::string& name, Directories& directories) {
  const std::string path = download + name;
  if (const auto length = file_length(path)) return *length;
  const std::string directory(platform::directory_of(path));
  const DirectoryNames& names = names_in(directories, directory);
  const auto found = names.find(upper_cased(std::string_view(path).substr(directory.size())));
  if (found == names.end()) return flavour::kMissingFileSize;
  return file_length(directory + found->second).value_or(flavour::kMissingFileSize);
}

std::string area_line(const std::string& area_name) { return " AREA: " + area_name + "\n"; }

// "%-12s %10ld        ", or "%-12s offline            " for a size of 0 in
// the piece form.
std::string name_and_size(const std::string& name, long size, bool offline_when_empty) {
  std::string piece = name;
  if (piece.size() < kNameColumns) piece.append(kNameColumns - piece.size(), ' ');
  if (offline_when_empty && size == 0) return piece + " offline" + std::string(12, ' ');
  char number[32];
  std::snprintf(number, sizeof number, " %10ld        ", size);
  return piece + number;
}

// Writes the blocks of one hit: separator, area line, separator, name and
// size, description and continuation lines, once per entry line.
void show_description(const FidxRec& hit, const AreaRec& area, AreaDescriptions& descriptions,
                      Directories& directories, ListingOutput& output) {
  const auto found = descriptions.blocks.find(upper_cased(hit.name));
  if (found == descriptions.blocks.end()) return;
  for (const Block& block : found->second) {
    write_piece(output, kSeparator);
    write_piece(output, area_line(area.name));
    write_piece(output, kSeparator);
    auto [size, unknown] = descriptions.sizes.try_emplace(hit.name, 0);
    if (unknown) size->second = size_of_hit(area.download, hit.name, directories);
    write_piece(output, name_and_size(hit.name, size->second, output.in_memory));
    write_piece(output, block.description);
    for (const std::string& continuation : block.continuations) write_piece(output, continuation);
  }
}

// The first area of the list with each number.
std::unordered_map<flavour::Int, AreaRec*> areas_by_number(Liste<AreaRec>* areas) {
  std::unordered_map<flavour::Int, AreaRec*> by_number;
  for (Liste<AreaRec>* node = FirstRec(areas); node; node = NextRec(node)) {
    by_number.try_emplace(node->data->areanumber, node->data);
  }
  return by_number;
}

// The listing of one request. Every area's files.bbs is read once for all
// its hits before anything is written; the blocks then follow in hit-list
// order, and within a hit in list order. Hits of unknown areas are skipped.
void write_listing(Liste<FidxRec>* hits, Liste<AreaRec>* areas, ListingOutput& output) {
  const auto area_of = areas_by_number(areas);
  std::unordered_map<const AreaRec*, AreaDescriptions> described;
  for (Liste<FidxRec>* node = FirstRec(hits); node; node = NextRec(node)) {
    const auto area = area_of.find(node->data->areanumber);
    if (area == area_of.end()) continue;
    AreaDescriptions& descriptions = described[area->second];
    if (!node->data->name.empty()) descriptions.blocks.try_emplace(upper_cased(node->data->name));
  }
  for (auto& [area, descriptions] : described) scan_descriptions(area->filesbbs, descriptions);

  Directories directories;
  for (Liste<FidxRec>* node = FirstRec(hits); node; node = NextRec(node)) {
    const auto area = area_of.find(node->data->areanumber);
    if (area == area_of.end()) continue;
    upper_case_in_place(area->second->name);
    show_description(*node->data, *area->second, described.at(area->second), directories, output);
  }
}

}  // namespace

long GetFileSize(const std::string& path) {
  return file_length(path).value_or(flavour::kMissingFileSize);
}

int show_liste(Liste<FidxRec>* hits, Liste<AreaRec>* areas, const std::string& listing_path) {
  // The listing's directory may be shared (TMP): never open what is there.
  platform::FileHandle file = platform::create_new_file(listing_path);
  if (!file) error_abort("show_liste: Could not open outputfile.");
  ListingOutput output{.file = file.get()};
  write_listing(hits, areas, output);
  return std::fclose(file.release());
}

Liste<std::string>* show_liste(Liste<FidxRec>* hits, Liste<AreaRec>* areas,
                               Liste<std::string>*& listing) {
  ListingOutput output{.lines = listing, .in_memory = true};
  write_listing(hits, areas, output);
  listing = output.lines;
  return listing;
}
