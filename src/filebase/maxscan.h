// The file name search: matches one search string against every entry of
// the index and appends the entries that match to a hit list.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "filebase/arealist.h"

// 0 when the (upper-case) name matches the (upper-case) pattern, 1 when not.
// '?' is any one character; '*' skips to the first occurrence of the
// character after it, with no backtracking; a name that runs out first
// matches.
int match_filename(std::string_view pattern, std::string_view name);

// Appends every index entry whose name matches the pattern, in index order,
// and returns the hit list. Upper-cases the pattern and every index name it
// visits in place (a to z only).
Liste<FidxRec>* WildcardSearch(Liste<FidxRec>* hits, std::string& pattern, FileIndex& index);

// The index as a run searches it many times: the entries in index order
// with their names upper-cased once, their positions grouped by the first
// two and by the last two characters of the name, and the hits of the
// patterns searched so far. A search takes as candidates only the names that
// can match, as the pattern's plain characters tell, and confirms each with
// match_filename:
// - a pattern that begins with plain characters can only match names that
//   begin with them or that run out within them;
// - a pattern that begins with '?' and a plain character can only match
//   names whose second character it is, or names that run out before;
// - a pattern that ends in '*' and plain characters after it (*.ZIP,
//   TOOL*.ARJ) can only match names that end in a beginning of those
//   characters, the '*''s target included, or names that run out before
//   that '*' and match what comes before it.
// Names of fewer than two characters (the empty name, which matches every
// pattern, among them) are candidates for every pattern; a pattern that
// tells nothing takes every name. The index must not change while this view
// is in use.
struct SearchIndex {
  // The positions of the names by a key of two characters, in index order
  // for each key: positions[starts[key]] up to positions[starts[key + 1]].
  struct Groups {
    std::vector<std::uint32_t> starts;
    std::vector<std::uint32_t> positions;
  };
  FidxRec* entries = nullptr;               // the index's entries, in index order
  std::size_t entry_count = 0;
  std::vector<std::uint32_t> short_names;   // positions of names of 0 or 1 characters
  Groups by_head;                           // by the first two characters
  Groups by_tail;                           // by the last two characters
  // The positions each pattern found, while they take no more room than a
  // position per index entry all together: a pattern that matches the whole
  // board is searched again rather than kept.
  std::unordered_map<std::string, std::vector<std::uint32_t>> hits_by_pattern;
  std::size_t cached_positions = 0;
};

// Builds the view of the index; upper-cases every name in place.
SearchIndex BuildSearchIndex(FileIndex& index);

// The same search as above, with the same hits in the same order, through
// the run's view of the index, into the request's hits.
void WildcardSearch(std::string& pattern, SearchIndex& index, HitCollector& hits);
Liste<FidxRec>* WildcardSearch(Liste<FidxRec>* hits, std::string& pattern, SearchIndex& index);

// Keywords find nothing yet: returns the hit list as it came.
Liste<FidxRec>* KeywordSearch(Liste<FidxRec>* hits, const std::string& keyword,
                              Liste<AreaRec>* areas, const FileIndex* index);
