// The readers of the board's file base: the file areas of farea.dat and the
// file name index of maxfiles.idx. Each loads its whole file once (the areas
// into a list it returns by the last node, the index into one array); a file
// that cannot be used ends the run.
#pragma once

#include <string>

#include "filebase/arealist.h"

// Loads every loadable area of farea.dat, in file order; null when none.
Liste<AreaRec>* ReadMaxFileAreas(const std::string& path);

// Loads every whole entry of maxfiles.idx, in file order; empty when none.
FileIndex ReadMaxfilesIDX(const std::string& path);
