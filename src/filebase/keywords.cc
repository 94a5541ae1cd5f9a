#include "filebase/keywords.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "platform/ascii.h"
#include "platform/disk.h"

namespace {

constexpr std::size_t kShortestWord = 3;

// The upper-cased descriptions of one files.bbs by upper-cased file name:
// each entry line (a name, a blank, the description) with the lines that
// begin with a blank right below it. A name with several entry lines gets
// all of them.
using Descriptions = std::unordered_map<std::string, std::string>;

Descriptions read_descriptions(const std::string& filesbbs) {
  Descriptions descriptions;
  platform::File file = platform::open_file(filesbbs, platform::OpenFor::reading);
  if (!file) return descriptions;
  platform::LineReader list(file);
  std::string line;
  std::string* open = nullptr;  // the description that continuation lines extend
  while (list.next(line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    upper_case_in_place(line);
    if (!line.empty() && line.front() == ' ') {
      if (open) open->append(line).push_back('\n');
      continue;
    }
    const std::size_t name_end = line.find(' ');
    open = name_end == std::string::npos ? nullptr : &descriptions[line.substr(0, name_end)];
    if (open) open->append(line).push_back('\n');
  }
  return descriptions;
}

}  // namespace

KeywordIndex BuildKeywordIndex(Liste<FidxRec>* index, Liste<AreaRec>* areas) {
  // The first area with each number describes its entries, as in a listing.
  std::unordered_map<flavour::Int, const AreaRec*> area_of;
  for (Liste<AreaRec>* node = FirstRec(areas); node; node = NextRec(node)) {
    area_of.try_emplace(node->data->areanumber, node->data);
  }
  std::unordered_map<const AreaRec*, Descriptions> described;
  KeywordIndex view;
  for (Liste<FidxRec>* node = FirstRec(index); node; node = NextRec(node)) {
    FidxRec* entry = node->data;
    upper_case_in_place(entry->name);
    view.entries.push_back(entry);
    view.starts.push_back(view.texts.size());
    view.texts += entry->name;
    view.texts.push_back('\n');
    const auto area = area_of.find(entry->areanumber);
    if (area != area_of.end() && !entry->name.empty()) {
      auto [descriptions, unread] = described.try_emplace(area->second);
      if (unread) descriptions->second = read_descriptions(area->second->filesbbs);
      const auto found = descriptions->second.find(entry->name);
      if (found != descriptions->second.end()) view.texts += found->second;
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

Liste<FidxRec>* KeywordSearch(Liste<FidxRec>* hits, const std::string& keyword,
                              const KeywordIndex& index) {
  std::vector<std::string> words = KeywordWords(keyword);
  if (words.empty() || index.entries.empty()) return hits;
  // The longest word finds the candidates; the others are looked for in
  // the candidate's own text only.
  std::ranges::sort(words, std::greater<>(), &std::string::size);
  const std::boyer_moore_horspool_searcher anchor(words.front().begin(), words.front().end());
  const std::string_view texts(index.texts);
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
    if (all) hits = AppendSearchRec(hits, index.entries[entry]);
    from = texts.begin() + static_cast<std::ptrdiff_t>(index.starts[entry + 1]);
  }
  return hits;
}
