// A small file base made from fuzzed bytes, for the targets that list or
// search it: up to three areas, each with a files.bbs on the scratch disk,
// and an index whose entries name those areas or one that does not exist.
#pragma once

#include "filebase/arealist.h"
#include "liste/liste.h"
#include "support.h"

namespace fuzz {

struct FileBase {
  ScopedListe<AreaRec> areas{NewListe<AreaRec>()};
  FileIndex index;
};

// Takes four parts of `rest` (see take_part): the areas' names, one a line;
// then a files.bbs for each of the three areas (an area past the names' lines
// has none, and so describes nothing); then the index, one entry a line,
// whose first byte picks the area (its two low bits: 3 names no area) and
// whether the download directory holds the file (its high bit), the rest
// being the name. Needs a fresh scratch directory.
void make_file_base(Bytes& rest, FileBase& base);

// The index entries as a hit list of the run: references, in index order.
Liste<FidxRec>* all_entries_as_hits(FileBase& base);

}  // namespace fuzz
