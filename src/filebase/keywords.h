// The keyword search that a sysop can switch on in the configuration: a
// quoted keyword finds the index entries whose name or files.bbs
// description holds every word of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "filebase/arealist.h"
#include "filebase/descriptions.h"

// What the keyword search looks through, built once per run at the first
// keyword: for every index entry, in index order, its upper-cased name and
// description (the entry lines that describe it in its area's files.bbs,
// with their continuation lines), one after the other in one text. The
// description lists come from the run's store, so each files.bbs is read
// once per run, for the keywords and the listings together.
struct KeywordIndex {
  std::vector<FidxRec*> entries;     // in index order
  std::string texts;                 // the entries' texts, each followed by a NUL
  std::vector<std::size_t> starts;   // where each entry's text begins; one more at the end
};

// Builds the view; upper-cases every index name in place, as a wildcard
// search does. An area whose files.bbs is not a file describes nothing.
KeywordIndex BuildKeywordIndex(FileIndex& index, Liste<AreaRec>* areas, DescriptionLists& lists);

// The words of a keyword that are searched: those of at least 3
// characters, upper-cased. Words are separated by blanks.
std::vector<std::string> KeywordWords(std::string_view keyword);

// Appends every entry whose text holds every searched word of the keyword
// (a to z in either case), in index order, and returns the hit list. A
// keyword without such a word finds nothing.
Liste<FidxRec>* KeywordSearch(Liste<FidxRec>* hits, const std::string& keyword,
                              const KeywordIndex& index);
void KeywordSearch(const std::string& keyword, const KeywordIndex& index, HitCollector& hits);
