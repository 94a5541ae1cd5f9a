// The records of the file base and their constructors: file areas (from
// farea.dat), index entries (from maxfiles.idx) and the hit lists of a
// search, which refer to index entries without owning them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filebase/indexname.h"
#include "liste/liste.h"
#include "platform/ascii.h"
#include "platform/flavour.h"

// One loadable file area.
struct AreaRec {
  std::string name;              // the area's name; empty when the area has none
  std::string download;          // prefix of the area's file paths; empty when none
  std::string filesbbs;          // path of the area's description list; never empty
  flavour::Int areanumber = 0;   // position of the area's record in farea.dat
};

// One entry of the file name index.
struct FidxRec {
  IndexName name;                // the file name, at most 12 characters as read
  flavour::Int areanumber = 0;   // the area that holds the file
  flavour::Int second = 0;       // carried along, never used

  // A board's index is a million entries: they come from a pool of their
  // size (liste/blockpool.h).
  static void* operator new(std::size_t) { return liste_detail::take_block_or_throw<FidxRec>(); }
  static void* operator new(std::size_t, const std::nothrow_t&) noexcept {
    return liste_detail::take_block<FidxRec>();
  }
  static void operator delete(void* record) noexcept { liste_detail::give_block<FidxRec>(record); }
};

// The board's file name index as a run holds it: every entry in index order
// in one array, 24 bytes an entry with its name inside (a million entries
// are a million list nodes and records otherwise, three times the memory).
// Hit lists refer to the entries by address, so the array never grows once
// a search has begun.
struct FileIndex {
  std::vector<FidxRec> entries;
};

// Names of the index in upper case, as the searches compare them.
inline void upper_case_in_place(IndexName& name) {
  for (char& c : name) c = upper_ascii(c);
}

// Appends a copy of the area to `list` and returns the new last node. An
// empty `filesbbs` selects "files.bbs" in the download directory.
Liste<AreaRec>* AppendAreaRec(Liste<AreaRec>* list, std::string_view name,
                              std::string_view download, std::string_view filesbbs,
                              flavour::Int areanumber);

// Appends a copy of the index entry to `list` and returns the new last node.
Liste<FidxRec>* AppendFidxRec(Liste<FidxRec>* list, std::string_view name,
                              flavour::Int areanumber, flavour::Int second);

// Appends the index entry to the end of `index`.
void AppendFidxRec(FileIndex& index, std::string_view name, flavour::Int areanumber,
                   flavour::Int second);

// Appends a reference to an index entry to a hit list; the index list keeps
// owning the record, so hit lists are released with FreeListeNodes.
Liste<FidxRec>* AppendSearchRec(Liste<FidxRec>* hits, FidxRec* record);

// True when the area name matches the file-name wildcard `pattern` ('*' any
// run of characters, '?' any one), in any letter case. Unlike the file
// search's matcher, a '*' tries every length and the whole name must match:
// a pattern that keeps an area private must not miss it.
bool AreaNameMatches(std::string_view pattern, std::string_view name);

// Takes the areas whose name matches one of `patterns` out of `areas`, and
// their entries out of `index`, so that no search finds them and no listing
// shows them. The area list is kept by its last node (none once empty); the
// index must not yet be searched, since its entries move.
// Returns the names of the areas taken out, in list order.
std::vector<std::string> ExcludeAreas(Liste<AreaRec>*& areas, FileIndex& index,
                                      const std::vector<std::string>& patterns);

// The hits of one request as its searches find them. Hits in areas that
// farea.dat lacks have nothing to list and are only counted; of the others
// the first `cap` are kept and the rest only counted, so that a request that
// matches the whole file base costs no more memory than one of `cap` hits.
// The counts stay exact: the listing says how many more were found.
struct HitCollector {
  std::uint32_t cap = 0;                           // hits kept; 0 keeps all
  const std::vector<bool>* known_areas = nullptr;  // by area number; none: every area is known
  Liste<FidxRec>* kept = nullptr;                  // the hits kept, in the order found
  std::size_t kept_count = 0;                      // nodes in `kept`
  std::size_t beyond_cap = 0;                      // hits in known areas found past the cap
  std::size_t in_missing_areas = 0;                // hits in areas farea.dat lacks

  void add(FidxRec* hit) {
    if (known_areas && !is_known(hit->areanumber)) {
      ++in_missing_areas;
    } else if (cap != 0 && kept_count >= cap) {
      ++beyond_cap;
    } else {
      kept = AppendSearchRec(kept, hit);
      ++kept_count;
    }
  }
  bool is_known(flavour::Int area) const {
    const auto key = static_cast<flavour::Uint>(area);
    return key < known_areas->size() && (*known_areas)[key];
  }
};
