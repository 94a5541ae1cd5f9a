// The hit listing: for every hit, the blocks that name its area, its size on
// disk and its description from the area's files.bbs. The listing goes to a
// text file (kestra) or to a list of text pieces (kestra16); both forms come
// from the same code and give the same text, except that the piece form
// lists a file of size 0 as "offline".
#pragma once

#include <string>

#include "filebase/arealist.h"

// The file's length in bytes, or flavour::kMissingFileSize when it cannot be
// opened.
long GetFileSize(const std::string& path);

// Writes the listing of the hits to `listing_path`, which is created empty,
// and returns the status of closing it (0 on success).
int show_liste(Liste<FidxRec>* hits, Liste<AreaRec>* areas, const std::string& listing_path);

// Appends the listing of the hits to `listing`, one owned record per piece,
// stores the new handle back into `listing` and returns it.
Liste<std::string>* show_liste(Liste<FidxRec>* hits, Liste<AreaRec>* areas,
                               Liste<std::string>*& listing);
