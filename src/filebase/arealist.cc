#include "filebase/arealist.h"

#include <new>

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
