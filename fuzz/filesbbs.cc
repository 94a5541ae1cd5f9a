// The listing of given hits from a files.bbs. The input is a part with the
// hit names, one a line, and then the files.bbs itself. The hits lie in two
// areas that share the list: one whose download directory holds two files
// (one of them empty), and one whose download directory is missing. Both
// forms of the listing are made, the file and the pieces, and the pieces
// once more through a run's cache (twice, the second time from the cache):
// all three piece lists must read the same.
#include <cstdlib>
#include <string>
#include <vector>

#include "filebase/display.h"
#include "support.h"

namespace {

constexpr std::size_t kIndexNameWidth = 12;
constexpr std::size_t kMostHits = 16;

// A name as the index could give it: at most 12 characters, up to a NUL.
// Names with a '/' are left out: they would reach files outside the board.
bool usable_name(std::string_view& name) {
  name = name.substr(0, kIndexNameWidth);
  name = name.substr(0, name.find('\0'));
  return name.find('/') == std::string_view::npos;
}

std::string text_of(Liste<std::string>* pieces) {
  std::string text;
  for (Liste<std::string>* node = FirstRec(pieces); node; node = NextRec(node)) text += *node->data;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes rest(data, size);
  const std::string_view names = fuzz::as_text(fuzz::take_part(rest));
  const auto& directory = fuzz::fresh_scratch_directory();
  const std::string filesbbs = (directory / "files.bbs").string();
  fuzz::write_file(filesbbs, rest);
  fuzz::make_directory(directory / "files");
  const std::uint8_t ten_bytes[10] = {};
  fuzz::write_file(directory / "files" / "a.zip", fuzz::Bytes(ten_bytes, sizeof ten_bytes));
  fuzz::write_file(directory / "files" / "B.ARJ", fuzz::Bytes());

  Liste<AreaRec>* areas = NewListe<AreaRec>();
  areas = AppendAreaRec(areas, "Files", (directory / "files").string() + "/", filesbbs, 0);
  areas = AppendAreaRec(areas, "gone", (directory / "gone").string() + "/", filesbbs, 1);
  Liste<FidxRec>* index = NewListe<FidxRec>();
  Liste<FidxRec>* hits = NewListe<FidxRec>();
  flavour::Int area = 0;
  for (std::string_view name : fuzz::lines_of(names, kMostHits)) {
    if (!usable_name(name)) continue;
    index = AppendFidxRec(index, name, area, 0);
    hits = AppendSearchRec(hits, index->data);
    area = 1 - area;
  }
  fuzz::run_input([&] { show_liste(hits, areas, (directory / "listing.txt").string()); });
  std::vector<std::string> texts;
  ListingCache cache;
  for (int listing = 0; listing < 3; ++listing) {
    Liste<std::string>* pieces = NewListe<std::string>();
    fuzz::run_input([&] {
      if (listing == 0) {
        show_liste(hits, areas, pieces);
      } else {
        show_liste(hits, areas, pieces, cache);
      }
      texts.push_back(text_of(pieces));
    });
    FreeListe(pieces);
  }
  if (texts.size() == 3 && (texts[1] != texts[0] || texts[2] != texts[0])) std::abort();
  FreeListeNodes(hits);
  FreeListe(index);
  FreeListe(areas);
  return 0;
}
