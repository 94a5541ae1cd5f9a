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

// The length of a block's text as a listing shows it (block_text).
std::size_t block_text_size(const DescriptionBlock& block) {
  std::size_t size = block.description.size() + 1;
  for_each_line(block.continuations, [&](std::string_view line) { size += line.size() + 1; });
  return size;
}

// Appends the upper-cased texts of `blocks` to `text`.
void append_upper_blocks(const std::vector<DescriptionBlock>& blocks, std::string& text) {
  const std::size_t from = text.size();
  for (const DescriptionBlock& block : blocks) {
    text.append(block.description);
    text.push_back('\n');
    for_each_line(block.continuations, [&](std::string_view line) {
      text.append(line);
      text.push_back('\n');
    });
  }
  std::for_each(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                [](char& c) { c = upper_ascii(c); });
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
  const auto list_of_entry = [&](const FidxRec& entry) -> const DescriptionList* {
    const auto area = area_of.find(entry.areanumber);
    if (area == area_of.end()) return nullptr;
    auto [list, unknown] = list_of_area.try_emplace(entry.areanumber, nullptr);
    if (unknown) list->second = list_of(*area->second, lists);
    return list->second;
  };
  // The text is measured before it is made, so that it is made in one
  // buffer of its size rather than in ever larger copies.
  std::vector<DescriptionBlock> blocks;
  std::size_t size = 0;
  for (FidxRec& record : index.entries) {
    upper_case_in_place(record.name);
    size += record.name.size() + 2;
    if (const DescriptionList* list = list_of_entry(record)) {
      blocks_describing(*list, record.name, blocks);
      for (const DescriptionBlock& block : blocks) size += block_text_size(block);
    }
  }
  KeywordIndex view;
  view.entries.reserve(index.entries.size());
  view.starts.reserve(index.entries.size() + 1);
  view.texts.reserve(size);
  for (FidxRec& record : index.entries) {
    view.entries.push_back(&record);
    view.starts.push_back(view.texts.size());
    view.texts += record.name;
    view.texts.push_back('\n');
    if (const DescriptionList* list = list_of_entry(record)) {
      blocks_describing(*list, record.name, blocks);
      append_upper_blocks(blocks, view.texts);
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
