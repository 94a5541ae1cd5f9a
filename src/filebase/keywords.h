// The keyword search that a sysop can switch on (KEYWORDSEARCH YES): a
// quoted keyword finds the index entries whose name or files.bbs
// description holds every word of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "filebase/arealist.h"

// What the keyword search looks through, built once per run at the first
// keyword: for every index entry, in index order, its upper-cased name and
// description (the entry lines that describe it in its area's files.bbs,
// with their continuation lines), one after the other in one text. Each
// files.bbs is read once, when the view is built.
struct KeywordIndex {
  std::vector<FidxRec*> entries;     // in index order
  std::string texts;                 // the entries' texts, each followed by a NUL
  std::vector<std::size_t> starts;   // where each entry's text begins; one more at the end
};

// Builds the view; upper-cases every index name in place, as a wildcard
// search does. A files.bbs that cannot be read describes nothing.
KeywordIndex BuildKeywordIndex(Liste<FidxRec>* index, Liste<AreaRec>* areas);

// The words of a keyword that are searched: those of at least 3
// characters, upper-cased. Words are separated by blanks.
std::vector<std::string> KeywordWords(std::string_view keyword);

// Appends every entry whose text holds every searched word of the keyword
// (a to z in either case), in index order, and returns the hit list. A
// keyword without such a word finds nothing.
Liste<FidxRec>* KeywordSearch(Liste<FidxRec>* hits, const std::string& keyword,
                              const KeywordIndex& index);
