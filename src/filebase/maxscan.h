// The file name search: matches one search string against every entry of
// the index and appends the entries that match to a hit list.
#pragma once

#include <string>
#include <string_view>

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

// Keywords find nothing yet: returns the hit list as it came.
Liste<FidxRec>* KeywordSearch(Liste<FidxRec>* hits, const std::string& keyword,
                              Liste<AreaRec>* areas, Liste<FidxRec>* index);
