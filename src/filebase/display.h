// The hit listing: for every hit, the blocks that name its area, its size on
// disk and its description from the area's files.bbs. A run's listing is
// text in memory that spills to a temporary file past a bound
// (flavour::kListingMemoryBound); a text file and a list of text pieces are
// the other forms. All forms come from the same code and give the same
// text, except that the piece form, and the memory form in kestra16, list a
// file of size 0 as "offline".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "filebase/arealist.h"
#include "filebase/descriptions.h"
#include "platform/disk.h"

// The file's length in bytes, or flavour::kMissingFileSize when it cannot be
// opened.
long GetFileSize(const std::string& path);

// What a listing leaves out and what it tells the reply writer; the defaults
// list every hit and record nothing.
struct ListingOptions {
  // The hits listed, the first ones in hit-list order; 0 lists all. When
  // hits are left out, the listing ends with a line that says how many.
  std::uint32_t max_hits = 0;
  // Receives where each hit block begins, the places where a reply may be
  // cut: byte offsets in the listing file, record numbers (from the first
  // record this call appends) in the list of pieces.
  std::vector<std::size_t>* block_starts = nullptr;
  // Hits found past the search's own cap (HitCollector::beyond_cap): the
  // listing's last line counts them with those it leaves out itself.
  std::size_t more_found = 0;
  // The memory form: bytes held in memory before the listing goes on in a
  // temporary file.
  std::size_t memory_bound = flavour::kListingMemoryBound;
};

// A listing in the memory form: its text, or, once it outgrew the bound,
// the temporary file that holds all of it. The file stays open from its
// creation until the reply writer has read it back and removed it: its
// directory may be shared, so what lies under its name later need not be
// the run's file.
struct Listing {
  std::string text;        // the whole listing while it is in memory
  std::string spill_path;  // the file's name, to remove it by; empty while in memory
  platform::File spill;    // the file itself, open to be read back from its start
};

// The last line of a listing that left `left_out` hits out.
std::string LeftOutLine(std::size_t left_out);

// What the listings of one run share, so that a run costs as much as its
// input and its hits, not its requests times its areas: each area's
// files.bbs read once, each download directory listed at most once, each
// file's size asked once, the areas found by number.
struct ListingCache {
  DescriptionLists descriptions;
  std::unordered_map<const AreaRec*, const DescriptionList*> list_of_area;
  // A directory's file names ordered by their upper-case form, then as they
  // are; none when it could not be listed. Only directories in which a file
  // was missing are listed: from then on a missing file costs no system call.
  std::unordered_map<std::string, std::optional<std::vector<std::string>>> directories;
  std::unordered_map<const FidxRec*, long> sizes;  // by hit
  Liste<AreaRec>* areas = nullptr;              // the list that `area_of` was made from
  std::unordered_map<flavour::Int, AreaRec*> area_of;
  std::vector<bool> known_areas;                // by area number: whether `area_of` has it
  // Room that every listing of the run reuses: the area and list of each
  // hit of the listing, the blocks of one hit, the piece being written.
  std::vector<std::pair<AreaRec*, const DescriptionList*>> hit_areas;
  std::vector<DescriptionBlock> blocks;
  std::string piece;
};

// The area numbers of `areas` that a hit may name, as HitCollector asks.
const std::vector<bool>& KnownAreas(Liste<AreaRec>* areas, ListingCache& cache);

// Takes the hits whose area number names no area of `areas` out of the
// list (the nodes only: the records belong to the index) and returns how
// many it took; `hits` is then the list's last node, none when no hit is
// left. An index entry can name an area that farea.dat lacks (a stale or
// damaged index): such a hit has nothing to list.
std::size_t DropHitsInMissingAreas(Liste<FidxRec>*& hits, Liste<AreaRec>* areas,
                                   ListingCache& cache);

// The listings of a run, as below, through the run's cache. The area list
// must not change while the cache is in use.
int show_liste(Liste<FidxRec>* hits, Liste<AreaRec>* areas, const std::string& listing_path,
               ListingCache& cache, const ListingOptions& options = {});
Liste<std::string>* show_liste(Liste<FidxRec>* hits, Liste<AreaRec>* areas,
                               Liste<std::string>*& listing, ListingCache& cache,
                               const ListingOptions& options = {});

// The memory form, through the run's cache: the text goes into `listing`
// (block starts are byte offsets); past the bound it goes on in a fresh
// temporary file, MSGT in the current directory or TMP, which the reply
// writer consumes.
void show_liste(Liste<FidxRec>* hits, Liste<AreaRec>* areas, Listing& listing,
                ListingCache& cache, const ListingOptions& options = {});

// Writes the listing of the hits to `listing_path`, which is created empty,
// and returns the status of closing it (0 on success).
int show_liste(Liste<FidxRec>* hits, Liste<AreaRec>* areas, const std::string& listing_path,
               const ListingOptions& options = {});

// Appends the listing of the hits to `listing`, one owned record per piece,
// stores the new handle back into `listing` and returns it.
Liste<std::string>* show_liste(Liste<FidxRec>* hits, Liste<AreaRec>* areas,
                               Liste<std::string>*& listing, const ListingOptions& options = {});
