#include "filebase/maxscan.h"

#include "platform/ascii.h"

namespace {

// The character at `at`, or NUL past the end: the matcher walks both texts
// as terminated strings.
char char_at(std::string_view text, std::size_t at) { return at < text.size() ? text[at] : '\0'; }

}  // namespace

int match_filename(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  while (char_at(name, n) != '\0') {
    const char wanted = char_at(pattern, p);
    if (wanted == '?') {
      ++p;
      ++n;
    } else if (wanted == '*') {
      const char target = char_at(pattern, ++p);
      if (target == '\0') return 0;
      // The first occurrence of the target is taken, even a '?' or '*'
      // literally; a later one is never tried.
      while (char_at(name, n) != target) {
        if (char_at(name, n) == '\0') return 1;
        ++n;
      }
      ++p;
      ++n;
    } else {
      if (wanted != name[n]) return 1;
      ++p;
      ++n;
    }
  }
  return 0;
}

Liste<FidxRec>* WildcardSearch(Liste<FidxRec>* hits, std::string& pattern, Liste<FidxRec>* index) {
  Liste<FidxRec>* first = FirstRec(index);
  if (!first) return hits;
  upper_case_in_place(pattern);
  for (Liste<FidxRec>* node = first; node; node = NextRec(node)) {
    upper_case_in_place(node->data->name);
    if (match_filename(pattern, node->data->name) == 0) hits = AppendSearchRec(hits, node->data);
  }
  return hits;
}

SearchIndex BuildSearchIndex(Liste<FidxRec>* index) {
  SearchIndex view;
  for (Liste<FidxRec>* node = FirstRec(index); node; node = NextRec(node)) {
    FidxRec* entry = node->data;
    upper_case_in_place(entry->name);
    const auto position = static_cast<std::uint32_t>(view.entries.size());
    view.entries.push_back(entry);
    if (entry->name.empty()) {
      view.empty_names.push_back(position);
    } else {
      view.by_first[static_cast<unsigned char>(entry->name.front())].push_back(position);
    }
  }
  return view;
}

namespace {

// The entries that can match the pattern, by position in index order.
std::vector<FidxRec*> search_view(const std::string& pattern, const SearchIndex& index) {
  std::vector<FidxRec*> found;
  const bool plain_first = !pattern.empty() && pattern.front() != '*' && pattern.front() != '?';
  if (!plain_first && !pattern.empty()) {
    for (FidxRec* entry : index.entries) {
      if (match_filename(pattern, entry->name) == 0) found.push_back(entry);
    }
    return found;
  }
  // An empty pattern matches only empty names; a plain first character
  // only names that begin with it, and the empty names. Both position
  // lists are in index order: merge them.
  static const std::vector<std::uint32_t> none;
  const std::vector<std::uint32_t>& same_first =
      pattern.empty() ? none : index.by_first[static_cast<unsigned char>(pattern.front())];
  auto next_same = same_first.begin();
  auto next_empty = index.empty_names.begin();
  while (next_same != same_first.end() || next_empty != index.empty_names.end()) {
    const bool take_empty = next_same == same_first.end() ||
                            (next_empty != index.empty_names.end() && *next_empty < *next_same);
    FidxRec* entry = index.entries[take_empty ? *next_empty++ : *next_same++];
    if (match_filename(pattern, entry->name) == 0) found.push_back(entry);
  }
  return found;
}

}  // namespace

Liste<FidxRec>* WildcardSearch(Liste<FidxRec>* hits, std::string& pattern, SearchIndex& index) {
  if (index.entries.empty()) return hits;
  upper_case_in_place(pattern);
  auto [cached, fresh] = index.hits_by_pattern.try_emplace(pattern);
  if (fresh) cached->second = search_view(pattern, index);
  for (FidxRec* entry : cached->second) hits = AppendSearchRec(hits, entry);
  return hits;
}

Liste<FidxRec>* KeywordSearch(Liste<FidxRec>* hits, const std::string& /*keyword*/,
                              Liste<AreaRec>* /*areas*/, Liste<FidxRec>* /*index*/) {
  return hits;
}
