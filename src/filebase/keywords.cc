#include "filebase/keywords.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "platform/ascii.h"
#include "platform/disk.h"

namespace {

constexpr std::size_t kShortestWord = 3;

// The description list of an area, when its files.bbs is a file: a list
// that is missing describes nothing here, and only a listing that needs it
// stops the run.
const DescriptionList* list_of(const AreaRec& area, DescriptionLists& lists) {
  if (!platform::disk().file_size(area.filesbbs) || platform::disk().is_directory(area.filesbbs)) {
    return nullptr;
  }
  return &description_list(lists, area.filesbbs);
}

// Appends the upper-cased blocks that describe `name` in `list`.
void append_description(const DescriptionList& list, const std::string& name, std::string& text) {
  for (const DescriptionBlock& block : blocks_describing(list, name)) {
    const std::size_t from = text.size();
    text += block_text(block);
    std::for_each(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                  [](char& c) { c = upper_ascii(c); });
  }
}

}  // namespace

KeywordIndex BuildKeywordIndex(FileIndex& index, Liste<AreaRec>* areas, DescriptionLists& lists) {
  // The first area with each number describes its entries, as in a listing;
  // its list is looked up at its first entry.
  std::unordered_map<flavour::Int, const AreaRec*> area_of;
  for (Liste<AreaRec>* node = FirstRec(areas); node; node = NextRec(node)) {
    area_of.try_emplace(node->data->areanumber, node->data);
  }
  std::unordered_map<flavour::Int, const DescriptionList*> list_of_area;
  KeywordIndex view;
  for (FidxRec& record : index.entries) {
    FidxRec* entry = &record;
    upper_case_in_place(entry->name);
    view.entries.push_back(entry);
    view.starts.push_back(view.texts.size());
    view.texts += entry->name;
    view.texts.push_back('\n');
    const auto area = area_of.find(entry->areanumber);
    if (area != area_of.end()) {
      auto [list, unknown] = list_of_area.try_emplace(entry->areanumber, nullptr);
      if (unknown) list->second = list_of(*area->second, lists);
      if (list->second) append_description(*list->second, entry->name, view.texts);
    }
    view.texts.push_back('\0');
  }
  view.starts.push_back(view.texts.size());
  return view;
}

std::vector<std::string> KeywordWords(std::string_view keyword) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < keyword.size()) {
    const std::size_t begin = keyword.find_first_not_of(' ', at);
    if (begin == std::string_view::npos) break;
    const std::size_t end = std::min(keyword.find(' ', begin), keyword.size());
    if (end - begin >= kShortestWord) words.push_back(upper_cased(keyword.substr(begin, end - begin)));
    at = end;
  }
  return words;
}

void KeywordSearch(const std::string& keyword, const KeywordIndex& index, HitCollector& hits) {
  std::vector<std::string> words = KeywordWords(keyword);
  if (words.empty() || index.entries.empty()) return;
  // The longest word finds the candidates; the others are looked for in
  // the candidate's own text only.
  std::ranges::sort(words, std::greater<>(), &std::string::size);
  const std::string_view texts(index.texts);
  // A word that no text holds finds nothing, however common the others
  // are: one pass for each finds out before a common word's candidates
  // are examined one by one.
  const bool every_word_occurs =
      std::ranges::all_of(words.begin() + 1, words.end(), [&](const std::string& word) {
        const std::boyer_moore_horspool_searcher searcher(word.begin(), word.end());
        return std::search(texts.begin(), texts.end(), searcher) != texts.end();
      });
  if (!every_word_occurs) return;
  const std::boyer_moore_horspool_searcher anchor(words.front().begin(), words.front().end());
  auto from = texts.begin();
  while (true) {
    const auto found = std::search(from, texts.end(), anchor);
    if (found == texts.end()) break;
    const auto position = static_cast<std::size_t>(found - texts.begin());
    const std::size_t entry =
        static_cast<std::size_t>(std::ranges::upper_bound(index.starts, position) -
                                 index.starts.begin()) - 1;
    const std::string_view text =
        texts.substr(index.starts[entry], index.starts[entry + 1] - index.starts[entry]);
    const bool all = std::ranges::all_of(words.begin() + 1, words.end(), [&](const std::string& word) {
      return text.find(word) != std::string_view::npos;
    });
    if (all) hits.add(index.entries[entry]);
    from = texts.begin() + static_cast<std::ptrdiff_t>(index.starts[entry + 1]);
  }
}

Liste<FidxRec>* KeywordSearch(Liste<FidxRec>* hits, const std::string& keyword,
                              const KeywordIndex& index) {
  HitCollector collector{.kept = hits};
  KeywordSearch(keyword, index, collector);
  return collector.kept;
}
