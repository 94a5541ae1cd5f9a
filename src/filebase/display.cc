#include "filebase/display.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "log/log.h"
#include "log/runcounts.h"
#include "platform/ascii.h"
#include "platform/disk.h"
#include "platform/fatal.h"
#include "platform/leftovers.h"
#include "platform/paths.h"
#include "platform/tempname.h"

namespace {

constexpr std::string_view kSeparator =
    "----------------------------------------------------------------------------\n";
constexpr std::size_t kNameColumns = 12;

// Where the pieces of a listing go: a file, a list of pieces, or text in
// memory that spills to a file past its bound.
struct ListingOutput {
  platform::FileWriter* file = nullptr;  // the file form writes here
  Liste<std::string>* lines = nullptr;  // the piece form appends here
  bool in_memory = false;               // the piece form is in use
  Listing* memory = nullptr;            // the memory form appends here
  std::size_t memory_bound = 0;         // the memory form's bytes before it spills
  bool offline_when_empty = false;      // a file of size 0 is listed "offline"
  std::size_t written = 0;              // bytes (file, memory) or records (list) so far
  std::vector<std::size_t>* block_starts = nullptr;  // where each block began, when asked
};

constexpr std::string_view kOpenError = "show_liste: Could not open outputfile.";
constexpr std::string_view kWriteError = "show_liste: Could not write to outputfile.";
constexpr std::string_view kCloseError = "show_liste: Could not close outputfile.";

// Creates the listing's temporary file, empty, under a fresh name; `how`
// says whether the run reads it back through the same descriptor.
platform::File create_listing_file(const std::string& listing_path,
                                   platform::OpenFor how = platform::OpenFor::creating_new) {
  // The listing's directory may be shared (TMP): never open what is there,
  // and let only the run's user read the listing. The run's journal names
  // it first, so that a later run removes it should this one be killed.
  platform::announce_leftover(listing_path);
  platform::File file = platform::open_file(listing_path, how, 0600);
  if (!file) error_abort_about(listing_path, kOpenError);
  // The listing file lives only until the reply has copied it.
  platform::remember_leftover(listing_path);
  return file;
}

// Moves the memory form's text into its file, the file made at the first call.
void spill_text(ListingOutput& output) {
  Listing& listing = *output.memory;
  if (!listing.spill) {
    listing.spill_path = platform::make_temp_name(".", "MSGT", true);
    listing.spill = create_listing_file(listing.spill_path, platform::OpenFor::creating_scratch);
  }
  if (!listing.spill.write(listing.text)) error_abort_about(listing.spill_path, kWriteError);
  listing.text.clear();
}

void write_piece(ListingOutput& output, std::string_view piece) {
  if (output.in_memory) {
    ++output.written;
    output.lines = AppendRec(output.lines, static_cast<flavour::Uint>(piece.size() + 1),
                             new std::string(piece));
    return;
  }
  output.written += piece.size();
  if (output.file) {
    output.file->write(piece);  // a failure is remembered and reported at the end
    return;
  }
  std::string& text = output.memory->text;
  if (text.size() + piece.size() > output.memory_bound) spill_text(output);
  text.append(piece);
}

// The length of the plain file `path` names when the run's user may read
// it: what opening it and taking its length would give, asked without
// opening it (a listing asks for thousands of sizes). Anything but a plain
// file counts as a file that cannot be opened; a FIFO would block the run.
std::optional<long> file_length(const std::string& path) {
  platform::Disk& disk = platform::disk();
  const std::optional<platform::FileStatus> status = disk.path_status(path, platform::Links::followed);
  if (!status || !status->regular || !platform::may_read(path, *status)) {
    return std::nullopt;
  }
  return static_cast<long>(status->size);
}

// Orders names by their upper-case form, then as they are, so that the first
// of several names that differ only in case is the smallest.
bool upper_then_exact_less(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const auto x = static_cast<unsigned char>(upper_ascii(a[i]));
    const auto y = static_cast<unsigned char>(upper_ascii(b[i]));
    if (x != y) return x < y;
  }
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The directory's names; none, said once per run (the cache keeps the
// answer), when it cannot be listed: its missing files are listed as missing.
std::optional<std::vector<std::string>> listed_names(const std::string& directory) {
  auto entries = platform::disk().list_directory(directory);
  if (!entries) {
    const int error = errno;
    printwarning((directory.empty() ? std::string(".") : directory) + ": " + system_reason(error) +
                 "; its files that are not found by their names are listed as missing\n");
    return std::nullopt;
  }
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (platform::DirectoryEntry& entry : *entries) names.push_back(std::move(entry.name));
  std::ranges::sort(names, upper_then_exact_less);
  return names;
}

// The names of the directory that equal `name` but for letter case, the
// smallest first.
std::span<const std::string> names_like(const std::vector<std::string>& names, std::string_view name) {
  const std::string upper = upper_cased(name);
  const auto first = std::ranges::lower_bound(names, upper, [](std::string_view a, std::string_view b) {
    return upper_then_exact_less(a, b);
  });
  auto last = first;
  while (last != names.end() && equals_ignoring_case(*last, upper)) ++last;
  return {first, last};
}

// The size of the file at `path`, or, on a case-sensitive file system, of
// the file of that directory whose name differs from it only in letter case.
long look_up_size(const std::string& path, ListingCache& cache) {
  const std::string directory(platform::directory_of(path));
  const std::string_view name = std::string_view(path).substr(directory.size());
  auto listed = cache.directories.find(directory);
  const bool may_exist = listed == cache.directories.end() || !listed->second ||
                         std::ranges::count(names_like(*listed->second, name), name) != 0;
  if (may_exist) {
    if (const auto length = file_length(path)) return *length;
  }
  if (listed == cache.directories.end()) {
    listed = cache.directories.emplace(directory, listed_names(directory)).first;
  }
  if (!listed->second) return flavour::kMissingFileSize;
  const std::span<const std::string> alike = names_like(*listed->second, name);
  if (alike.empty()) return flavour::kMissingFileSize;
  return file_length(directory + alike.front()).value_or(flavour::kMissingFileSize);
}

// The size of a hit's file: the download path followed by the name.
long size_of_hit(const FidxRec& hit, const AreaRec& area, ListingCache& cache) {
  const auto [known, fresh] = cache.sizes.try_emplace(&hit, 0);
  if (fresh) known->second = look_up_size(area.download + hit.name, cache);
  return known->second;
}

// Appends "%-12s %10ld        " to `piece`, or "%-12s offline            "
// for a size of 0 in the piece form.
void append_name_and_size(std::string& piece, std::string_view name, long size,
                          bool offline_when_empty) {
  piece.append(name);
  if (name.size() < kNameColumns) piece.append(kNameColumns - name.size(), ' ');
  if (offline_when_empty && size == 0) {
    piece.append(" offline");
    piece.append(12, ' ');
    return;
  }
  char digits[24];
  const std::size_t length =
      static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, size).ptr - digits);
  piece.push_back(' ');
  if (length < 10) piece.append(10 - length, ' ');
  piece.append(digits, length);
  piece.append(8, ' ');
}

// Writes the blocks of one hit: separator, area line, separator, name and
// size, description and continuation lines, once per entry line. False when
// the list describes no such file and nothing is written. The pieces are
// made in the cache's room, which a listing of many hits reuses.
bool show_description(const FidxRec& hit, const AreaRec& area, const DescriptionList& list,
                      ListingCache& cache, ListingOutput& output) {
  std::vector<DescriptionBlock>& blocks = cache.blocks;
  blocks_describing(list, hit.name, blocks);
  if (blocks.empty()) return false;
  const long size = size_of_hit(hit, area, cache);
  std::string& piece = cache.piece;
  for (const DescriptionBlock& block : blocks) {
    if (output.block_starts) output.block_starts->push_back(output.written);
    write_piece(output, kSeparator);
    piece.assign(" AREA: ").append(area.name).push_back('\n');
    write_piece(output, piece);
    write_piece(output, kSeparator);
    piece.clear();
    append_name_and_size(piece, hit.name, size, output.offline_when_empty);
    write_piece(output, piece);
    piece.assign(block.description).push_back('\n');
    write_piece(output, piece);
    for_each_line(block.continuations, [&](std::string_view line) {
      piece.assign(line).push_back('\n');
      write_piece(output, piece);
    });
  }
  return true;
}

// The first area of the list with each number.
const std::unordered_map<flavour::Int, AreaRec*>& areas_by_number(Liste<AreaRec>* areas,
                                                                   ListingCache& cache) {
  if (cache.areas == areas && !cache.area_of.empty()) return cache.area_of;
  cache.areas = areas;
  cache.area_of.clear();
  cache.known_areas.clear();
  for (Liste<AreaRec>* node = FirstRec(areas); node; node = NextRec(node)) {
    cache.area_of.try_emplace(node->data->areanumber, node->data);
  }
  return cache.area_of;
}

// The node after the last hit to list: the end of the list, or the node
// after the first `max_hits` hits (0: no cap). `left_out` counts the rest.
Liste<FidxRec>* end_of_listed(Liste<FidxRec>* hits, std::uint32_t max_hits, std::size_t& left_out) {
  left_out = 0;
  if (max_hits == 0) return nullptr;
  Liste<FidxRec>* node = FirstRec(hits);
  for (std::uint32_t listed = 0; node && listed < max_hits; ++listed) node = NextRec(node);
  for (Liste<FidxRec>* rest = node; rest; rest = NextRec(rest)) ++left_out;
  return node;
}

// The listing of one request. The files.bbs of every area with a hit is
// read before anything is written; the blocks then follow in hit-list
// order, and within a hit in list order. Hits of unknown areas are skipped.
void write_listing(Liste<FidxRec>* hits, Liste<AreaRec>* areas, const ListingOptions& options,
                   ListingOutput& output, ListingCache& cache) {
  std::size_t left_out = 0;
  Liste<FidxRec>* const end = end_of_listed(hits, options.max_hits, left_out);
  left_out += options.more_found;
  const auto& area_of = areas_by_number(areas, cache);
  std::vector<std::pair<AreaRec*, const DescriptionList*>>& hit_areas = cache.hit_areas;
  hit_areas.clear();
  for (Liste<FidxRec>* node = FirstRec(hits); node != end; node = NextRec(node)) {
    const auto area = area_of.find(node->data->areanumber);
    if (area == area_of.end()) {
      hit_areas.emplace_back(nullptr, nullptr);
    } else {
      auto [list, fresh] = cache.list_of_area.try_emplace(area->second, nullptr);
      if (fresh) list->second = &description_list(cache.descriptions, area->second->filesbbs);
      hit_areas.emplace_back(area->second, list->second);
    }
  }
  auto next_area = hit_areas.begin();
  for (Liste<FidxRec>* node = FirstRec(hits); node != end; node = NextRec(node), ++next_area) {
    const auto [area, list] = *next_area;
    if (!area) continue;
    upper_case_in_place(area->name);
    if (show_description(*node->data, *area, *list, cache, output)) ++run_counts().hits_listed;
  }
  run_counts().hits_held_back += left_out;
  if (left_out != 0) write_piece(output, LeftOutLine(left_out));
}

}  // namespace

std::string LeftOutLine(std::size_t left_out) {
  if (left_out == 1) return "1 more file was found. Please narrow your request.\n";
  return std::to_string(left_out) + " more files were found. Please narrow your request.\n";
}

long GetFileSize(const std::string& path) {
  return file_length(path).value_or(flavour::kMissingFileSize);
}

std::size_t DropHitsInMissingAreas(Liste<FidxRec>*& hits, Liste<AreaRec>* areas,
                                   ListingCache& cache) {
  const auto& area_of = areas_by_number(areas, cache);
  std::size_t dropped = 0;
  Liste<FidxRec>* last_kept = nullptr;
  for (Liste<FidxRec>* node = FirstRec(hits); node;) {
    Liste<FidxRec>* const next = node->next;
    if (area_of.contains(node->data->areanumber)) {
      last_kept = node;
    } else {
      liste_detail::unlink(node);  // the node only: the index owns the record
      ++dropped;
    }
    node = next;
  }
  hits = last_kept;
  return dropped;
}

const std::vector<bool>& KnownAreas(Liste<AreaRec>* areas, ListingCache& cache) {
  const auto& area_of = areas_by_number(areas, cache);
  if (!cache.known_areas.empty() || area_of.empty()) return cache.known_areas;
  for (const auto& [number, area] : area_of) {
    // An index entry names its area in 16 bits: a higher number is never named.
    const std::uint32_t key = static_cast<flavour::Uint>(number);
    if (key > UINT16_MAX) continue;
    if (key >= cache.known_areas.size()) cache.known_areas.resize(key + 1u, false);
    cache.known_areas[key] = true;
  }
  return cache.known_areas;
}

int show_liste(Liste<FidxRec>* hits, Liste<AreaRec>* areas, const std::string& listing_path,
               ListingCache& cache, const ListingOptions& options) {
  platform::File file = create_listing_file(listing_path);
  platform::FileWriter writer(file);
  ListingOutput output{.file = &writer, .block_starts = options.block_starts};
  write_listing(hits, areas, options, output, cache);
  if (!writer.flush()) error_abort_about(listing_path, kWriteError, writer.error());
  if (!file.close()) error_abort_about(listing_path, kCloseError);
  return 0;
}

void show_liste(Liste<FidxRec>* hits, Liste<AreaRec>* areas, Listing& listing,
                ListingCache& cache, const ListingOptions& options) {
  listing = Listing();
  ListingOutput output{.memory = &listing,
                       .memory_bound = options.memory_bound,
                       .offline_when_empty = flavour::kListingInMemory,
                       .block_starts = options.block_starts};
  write_listing(hits, areas, options, output, cache);
  // The spilled file stays open: the reply writer reads it back through
  // the descriptor and closes it.
  if (listing.spill) spill_text(output);
}

Liste<std::string>* show_liste(Liste<FidxRec>* hits, Liste<AreaRec>* areas,
                               Liste<std::string>*& listing, ListingCache& cache,
                               const ListingOptions& options) {
  ListingOutput output{.lines = listing,
                       .in_memory = true,
                       .offline_when_empty = true,
                       .block_starts = options.block_starts};
  write_listing(hits, areas, options, output, cache);
  listing = output.lines;
  return listing;
}

int show_liste(Liste<FidxRec>* hits, Liste<AreaRec>* areas, const std::string& listing_path,
               const ListingOptions& options) {
  ListingCache cache;
  return show_liste(hits, areas, listing_path, cache, options);
}

Liste<std::string>* show_liste(Liste<FidxRec>* hits, Liste<AreaRec>* areas,
                               Liste<std::string>*& listing, const ListingOptions& options) {
  ListingCache cache;
  return show_liste(hits, areas, listing, cache, options);
}
