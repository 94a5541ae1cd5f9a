#include "filebase/maxscan.h"

#include "filebase/ascii.h"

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

Liste<FidxRec>* KeywordSearch(Liste<FidxRec>* hits, const std::string& /*keyword*/,
                              Liste<AreaRec>* /*areas*/, Liste<FidxRec>* /*index*/) {
  return hits;
}
