// The subject splitter and the wildcard search: the first line of the input
// is a request's subject, every further line a name of the file index. Each
// pattern is searched by the plain walk of the index and through the run's
// search view; both must give the same hits in the same order.
#include <cstdlib>
#include <string>
#include <vector>

#include "filebase/maxscan.h"
#include "scan/subject.h"
#include "support.h"

namespace {

// The index reader gives names of at most 12 characters, up to a NUL.
constexpr std::size_t kIndexNameWidth = 12;
constexpr std::size_t kMostLines = 256;

std::vector<FidxRec*> hits_of(Liste<FidxRec>* hits) {
  std::vector<FidxRec*> records;
  for (Liste<FidxRec>* node = FirstRec(hits); node; node = NextRec(node)) records.push_back(node->data);
  FreeListeNodes(hits);
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto lines = fuzz::lines_of(fuzz::as_text(fuzz::Bytes(data, size)), kMostLines);
  FileIndex index;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view name = lines[i].substr(0, kIndexNameWidth);
    name = name.substr(0, name.find('\0'));
    AppendFidxRec(index, name, 0, 0);
  }
  SearchIndex view = BuildSearchIndex(index);
  for (SearchString& search : SplitSubject(lines[0])) {
    if (search.keyword) {
      FreeListeNodes(KeywordSearch(NewListe<FidxRec>(), search.term, nullptr, &index));
      continue;
    }
    std::string walked_pattern = search.term;
    const auto walked = hits_of(WildcardSearch(NewListe<FidxRec>(), walked_pattern, index));
    std::string viewed_pattern = search.term;
    const auto viewed = hits_of(WildcardSearch(NewListe<FidxRec>(), viewed_pattern, view));
    if (walked != viewed) std::abort();
  }
  return 0;
}
