#include "filebase/arealist.h"

#include <new>
#include <unordered_set>

#include "filebase/maxformat.h"

namespace {

constexpr std::string_view kAreaRecMemory =
    "AppendAreaRec: Could not allocate memory!!! Program halted...";
constexpr std::string_view kFidxRecMemory =
    "AppendFidxRec: Could not allocate memory!!! Program halted...";

}  // namespace

Liste<AreaRec>* AppendAreaRec(Liste<AreaRec>* list, std::string_view name,
                              std::string_view download, std::string_view filesbbs,
                              flavour::Int areanumber) {
  auto* record = new (std::nothrow) AreaRec;
  if (!record) error_abort(kAreaRecMemory);
  try {
    record->name = name;
    record->download = download;
    record->filesbbs = maxformat::filesbbs_path(download, filesbbs);
  } catch (const std::bad_alloc&) {
    delete record;
    error_abort(kAreaRecMemory);
  }
  record->areanumber = areanumber;
  return AppendRec(list, flavour::kAreaRecSize, record);
}

Liste<FidxRec>* AppendFidxRec(Liste<FidxRec>* list, std::string_view name,
                              flavour::Int areanumber, flavour::Int second) {
  auto* record = new (std::nothrow) FidxRec;
  if (!record) error_abort(kFidxRecMemory);
  record->name = name;
  record->areanumber = areanumber;
  record->second = second;
  return AppendRec(list, flavour::kFidxRecSize, record);
}

void AppendFidxRec(FileIndex& index, std::string_view name, flavour::Int areanumber,
                   flavour::Int second) {
  try {
    FidxRec& record = index.entries.emplace_back();
    record.name = name;
    record.areanumber = areanumber;
    record.second = second;
  } catch (const std::bad_alloc&) {
    error_abort(kFidxRecMemory);
  }
}

Liste<FidxRec>* AppendSearchRec(Liste<FidxRec>* hits, FidxRec* record) {
  return AppendRec(hits, flavour::kFidxRecSize, record);
}

bool AreaNameMatches(std::string_view pattern, std::string_view name) {
  // The last '*' seen and the name position it stands for so far: on a
  // mismatch it takes one character more.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || upper_ascii(pattern[p]) == upper_ascii(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

// Removes the nodes of `list` (with their records) for which `leave_out`
// holds; the list's last node, none when nothing is left.
template <typename Record, typename LeaveOut>
Liste<Record>* remove_records(Liste<Record>* list, LeaveOut leave_out) {
  Liste<Record>* last_kept = nullptr;
  for (Liste<Record>* node = FirstRec(list); node;) {
    Liste<Record>* const next = node->next;
    if (leave_out(*node->data)) {
      DelRec(node);
    } else {
      last_kept = node;
    }
    node = next;
  }
  return last_kept;
}

}  // namespace

std::vector<std::string> ExcludeAreas(Liste<AreaRec>*& areas, FileIndex& index,
                                      const std::vector<std::string>& patterns) {
  std::vector<std::string> excluded;
  if (patterns.empty()) return excluded;
  std::unordered_set<flavour::Int> numbers;
  areas = remove_records(areas, [&](const AreaRec& area) {
    for (const std::string& pattern : patterns) {
      if (!AreaNameMatches(pattern, area.name)) continue;
      excluded.push_back(area.name);
      numbers.insert(area.areanumber);
      return true;
    }
    return false;
  });
  if (!numbers.empty()) {
    std::erase_if(index.entries,
                  [&](const FidxRec& entry) { return numbers.contains(entry.areanumber); });
  }
  return excluded;
}
