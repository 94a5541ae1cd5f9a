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
Liste<FidxRec>* WildcardSearch(Liste<FidxRec>* hits, std::string& pattern, Liste<FidxRec>* index);

// The index as a run searches it many times: the entries in index order with
// their names upper-cased once, the positions of the names by their first
// character, and the hits of every pattern searched so far. A pattern that
// begins with a plain character can only match names that begin with it (or
// the empty name, which matches every pattern), so only those are tried.
// The index list must not change while this view is in use.
struct SearchIndex {
  std::vector<FidxRec*> entries;                         // in index order
  std::array<std::vector<std::uint32_t>, 256> by_first;  // positions, by first character
  std::vector<std::uint32_t> empty_names;                // positions of empty names
  std::unordered_map<std::string, std::vector<FidxRec*>> hits_by_pattern;
};

// Builds the view of the index list; upper-cases every name in place.
SearchIndex BuildSearchIndex(Liste<FidxRec>* index);

// The same search as above, with the same hits in the same order, through
// the run's view of the index.
Liste<FidxRec>* WildcardSearch(Liste<FidxRec>* hits, std::string& pattern, SearchIndex& index);

// Keywords find nothing yet: returns the hit list as it came.
Liste<FidxRec>* KeywordSearch(Liste<FidxRec>* hits, const std::string& keyword,
                              Liste<AreaRec>* areas, Liste<FidxRec>* index);
