#include "filebase/maxscan.h"

#include <algorithm>
#include <optional>
#include <span>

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

Liste<FidxRec>* WildcardSearch(Liste<FidxRec>* hits, std::string& pattern, FileIndex& index) {
  if (index.entries.empty()) return hits;
  upper_case_in_place(pattern);
  for (FidxRec& entry : index.entries) {
    upper_case_in_place(entry.name);
    if (match_filename(pattern, entry.name) == 0) hits = AppendSearchRec(hits, &entry);
  }
  return hits;
}

namespace {

constexpr std::uint32_t kKeyCount = 256 * 256;

std::uint32_t key_of(char first, char second) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(first)) << 8 |
         static_cast<unsigned char>(second);
}

// Groups the positions of the names of two characters or more by a key that
// `key` takes from the name, keeping index order within each group.
template <typename Key>
SearchIndex::Groups group_names(std::span<const FidxRec> entries, Key key) {
  SearchIndex::Groups groups;
  groups.starts.assign(kKeyCount + 1, 0);
  for (const FidxRec& entry : entries) {
    if (entry.name.size() >= 2) ++groups.starts[key(entry.name) + 1];
  }
  for (std::uint32_t k = 0; k < kKeyCount; ++k) groups.starts[k + 1] += groups.starts[k];
  groups.positions.resize(groups.starts[kKeyCount]);
  std::vector<std::uint32_t> next(groups.starts.begin(), groups.starts.end() - 1);
  for (std::uint32_t position = 0; position < entries.size(); ++position) {
    const IndexName& name = entries[position].name;
    if (name.size() >= 2) groups.positions[next[key(name)]++] = position;
  }
  return groups;
}

}  // namespace

SearchIndex BuildSearchIndex(FileIndex& index) {
  SearchIndex view;
  view.entries = index.entries.data();
  view.entry_count = index.entries.size();
  for (std::uint32_t position = 0; position < view.entry_count; ++position) {
    IndexName& name = index.entries[position].name;
    upper_case_in_place(name);
    if (name.size() < 2) view.short_names.push_back(position);
  }
  const std::span<const FidxRec> entries(index.entries);
  view.by_head = group_names(entries, [](const IndexName& name) { return key_of(name[0], name[1]); });
  view.by_tail = group_names(entries, [](const IndexName& name) {
    return key_of(name[name.size() - 2], name[name.size() - 1]);
  });
  return view;
}

namespace {

using Positions = std::span<const std::uint32_t>;

// The names a pattern can match besides the short names: groups of
// positions, or every name.
struct Candidates {
  std::vector<Positions> groups;
  std::size_t count = 0;
  bool every_name = false;

  void add(const SearchIndex::Groups& from, std::uint32_t key) {
    const Positions group(from.positions.data() + from.starts[key],
                          from.positions.data() + from.starts[key + 1]);
    if (group.empty()) return;
    groups.push_back(group);
    count += group.size();
  }
  void add(const Candidates& other) {
    groups.insert(groups.end(), other.groups.begin(), other.groups.end());
    count += other.count;
  }
};

Candidates every_name() {
  Candidates all;
  all.every_name = true;
  return all;
}

bool is_wildcard(char c) { return c == '?' || c == '*'; }

// The names that begin with `head`, or run out within it: those of two
// characters or more are in the groups of its first two characters.
Candidates beginning_with(std::string_view head, const SearchIndex& index) {
  Candidates candidates;
  if (head.size() >= 2) {
    candidates.add(index.by_head, key_of(head[0], head[1]));
  } else {
    for (int second = 0; second < 256; ++second) {
      candidates.add(index.by_head, key_of(head[0], static_cast<char>(second)));
    }
  }
  return candidates;
}

// The names of two characters or more whose second character is `second`:
// those a pattern that begins with '?' and a plain character can match.
Candidates with_second(char second, const SearchIndex& index) {
  Candidates candidates;
  for (int first = 0; first < 256; ++first) {
    candidates.add(index.by_head, key_of(static_cast<char>(first), second));
  }
  return candidates;
}

// The names that end in a non-empty beginning of `tail`.
Candidates ending_in_part_of(std::string_view tail, const SearchIndex& index) {
  Candidates candidates;
  for (int before = 0; before < 256; ++before) {
    candidates.add(index.by_tail, key_of(static_cast<char>(before), tail[0]));
  }
  for (std::size_t length = 2; length <= tail.size(); ++length) {
    candidates.add(index.by_tail, key_of(tail[length - 2], tail[length - 1]));
  }
  return candidates;
}

// Where the pattern's last '*' that is not the target of another stands,
// if it has a target and only plain characters follow the target.
std::optional<std::size_t> last_star_before_plain_tail(std::string_view pattern) {
  std::optional<std::size_t> star;
  bool plain_after_star = false;
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    if (pattern[at] == '*') {
      if (at + 1 == pattern.size()) return std::nullopt;  // nothing after it to look for
      star = at;
      plain_after_star = true;
      ++at;  // the target is taken literally
    } else if (pattern[at] == '?') {
      plain_after_star = false;
    }
  }
  return plain_after_star ? star : std::nullopt;
}

// The fewest candidates that the pattern's plain characters allow.
Candidates candidates_for(std::string_view pattern, const SearchIndex& index) {
  const std::size_t head_length =
      std::ranges::find_if(pattern, is_wildcard) - pattern.begin();
  if (pattern.empty()) return Candidates{};  // the short names only
  Candidates best = every_name();
  if (head_length > 0) {
    best = beginning_with(pattern.substr(0, head_length), index);
  } else if (pattern.size() >= 2 && pattern[0] == '?' && !is_wildcard(pattern[1])) {
    best = with_second(pattern[1], index);
  }
  if (const auto star = last_star_before_plain_tail(pattern)) {
    Candidates by_tail = candidates_for(pattern.substr(0, *star), index);
    if (!by_tail.every_name) {
      by_tail.add(ending_in_part_of(pattern.substr(*star + 1), index));
      if (best.every_name || by_tail.count < best.count) best = std::move(by_tail);
    }
  }
  return best;
}

// The positions of the entries whose names match the pattern, in index order.
std::vector<std::uint32_t> search_view(const std::string& pattern, const SearchIndex& index) {
  std::vector<std::uint32_t> matched;
  // The matcher reads the pattern as a terminated text, so its candidates
  // come from the part before a NUL only.
  const Candidates candidates =
      candidates_for(std::string_view(pattern).substr(0, pattern.find('\0')), index);
  if (candidates.every_name || candidates.count >= index.entry_count / 2) {
    for (std::uint32_t position = 0; position < index.entry_count; ++position) {
      if (match_filename(pattern, index.entries[position].name) == 0) matched.push_back(position);
    }
    return matched;
  }
  const auto confirm = [&](std::uint32_t position) {
    if (match_filename(pattern, index.entries[position].name) == 0) matched.push_back(position);
  };
  std::ranges::for_each(index.short_names, confirm);
  for (const Positions group : candidates.groups) std::ranges::for_each(group, confirm);
  // Groups overlap where the tail's characters repeat; the hits keep index order.
  std::ranges::sort(matched);
  matched.erase(std::unique(matched.begin(), matched.end()), matched.end());
  return matched;
}

}  // namespace

void WildcardSearch(std::string& pattern, SearchIndex& index, HitCollector& hits) {
  if (index.entry_count == 0) return;
  upper_case_in_place(pattern);
  const auto add_all = [&](const std::vector<std::uint32_t>& positions) {
    for (const std::uint32_t position : positions) hits.add(&index.entries[position]);
  };
  if (const auto cached = index.hits_by_pattern.find(pattern); cached != index.hits_by_pattern.end()) {
    add_all(cached->second);
    return;
  }
  std::vector<std::uint32_t> found = search_view(pattern, index);
  add_all(found);
  if (index.cached_positions + found.size() <= index.entry_count) {
    index.cached_positions += found.size();
    index.hits_by_pattern.emplace(pattern, std::move(found));
  }
}

Liste<FidxRec>* WildcardSearch(Liste<FidxRec>* hits, std::string& pattern, SearchIndex& index) {
  HitCollector collector{.kept = hits};
  WildcardSearch(pattern, index, collector);
  return collector.kept;
}

Liste<FidxRec>* KeywordSearch(Liste<FidxRec>* hits, const std::string& /*keyword*/,
                              Liste<AreaRec>* /*areas*/, const FileIndex* /*index*/) {
  return hits;
}
