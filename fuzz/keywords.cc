// The keyword search of a run with keywords switched on: the keywords of a
// fuzzed subject searched through the keyword index of a small fuzzed file
// base. The hits must be those a plain walk of the index finds, entry by
// entry, in index order: the entries whose upper-cased name and description
// hold every word of 3 characters or more. The listing of the hits then
// uses the description lists the index read.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "filebase.h"
#include "filebase/descriptions.h"
#include "filebase/display.h"
#include "filebase/keywords.h"
#include "scan/subject.h"
#include "support.h"

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper(c);
  return out;
}

// The words searched: split at blanks, 3 characters or more.
std::vector<std::string> words_of(std::string_view keyword) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : std::string(keyword) + ' ') {
    if (c != ' ') {
      word.push_back(upper(c));
      continue;
    }
    if (word.size() >= 3) words.push_back(word);
    word.clear();
  }
  return words;
}

// What an entry's keyword search looks through: its name, then the blocks
// of the first area with its number that describe it.
std::string text_of(const FidxRec& entry, Liste<AreaRec>* areas) {
  std::string text = upper(entry.name.view()) + "\n";
  for (Liste<AreaRec>* node = FirstRec(areas); node; node = NextRec(node)) {
    if (node->data->areanumber != entry.areanumber) continue;
    const DescriptionList list = read_description_list(node->data->filesbbs);
    for (const DescriptionBlock& block : blocks_describing(list, entry.name.view())) {
      text += upper(block_text(block));
    }
    break;
  }
  return text;
}

std::vector<FidxRec*> walked_hits(const std::string& keyword, fuzz::FileBase& base) {
  const std::vector<std::string> words = words_of(keyword);
  std::vector<FidxRec*> hits;
  if (words.empty()) return hits;
  for (FidxRec& entry : base.index.entries) {
    const std::string text = text_of(entry, base.areas.list);
    bool all = true;
    for (const std::string& word : words) all = all && text.find(word) != std::string::npos;
    if (all) hits.push_back(&entry);
  }
  return hits;
}

std::vector<FidxRec*> records_of(Liste<FidxRec>* hits) {
  std::vector<FidxRec*> records;
  for (Liste<FidxRec>* node = FirstRec(hits); node; node = NextRec(node)) records.push_back(node->data);
  return records;
}

void search_request(fuzz::Bytes input) {
  fuzz::fresh_scratch_directory();
  fuzz::Bytes rest = input;
  // A subject as the message readers give it: up to its first NUL.
  std::string_view subject = fuzz::as_text(fuzz::take_part(rest));
  subject = subject.substr(0, subject.find('\0'));
  fuzz::FileBase base;
  fuzz::make_file_base(rest, base);

  ListingCache cache;
  const KeywordIndex index = BuildKeywordIndex(base.index, base.areas.list, cache.descriptions);
  ScopedListe<FidxRec> hits{NewListe<FidxRec>(), false};
  std::vector<FidxRec*> expected;
  for (const SearchString& search : SplitSubject(subject)) {
    if (!search.keyword) continue;
    hits.list = KeywordSearch(hits.list, search.term, index);
    const std::vector<FidxRec*> walked = walked_hits(search.term, base);
    expected.insert(expected.end(), walked.begin(), walked.end());
    if (records_of(hits.list) != expected) std::abort();
  }
  DropHitsInMissingAreas(hits.list, base.areas.list, cache);
  ScopedListe<std::string> listing{NewListe<std::string>()};
  show_liste(hits.list, base.areas.list, listing.list, cache);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run_input([&] { search_request(fuzz::Bytes(data, size)); });
  return 0;
}
