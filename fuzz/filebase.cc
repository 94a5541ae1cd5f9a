#include "filebase.h"

#include <string>
#include <string_view>

namespace fuzz {

namespace {

constexpr std::size_t kAreas = 3;
// Enough entries to reach every path of the listing; more only make the
// listings long (each entry can match every line of its files.bbs).
constexpr std::size_t kMostEntries = 64;
// The index reader gives names of at most 12 characters, up to a NUL.
constexpr std::size_t kIndexNameWidth = 12;

std::string download_directory(std::size_t area) {
  return "files" + std::to_string(area) + "/";
}

// Names that can stand as a file of the download directory on the disk in
// memory: no directory parts, nothing the disk would refuse.
bool plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    if (c == '/' || c == '\0') return false;
  }
  return true;
}

}  // namespace

void make_file_base(Bytes& rest, FileBase& base) {
  const auto names = lines_of(as_text(take_part(rest)), kAreas);
  for (std::size_t area = 0; area < kAreas; ++area) {
    const Bytes filesbbs = take_part(rest);
    if (area >= names.size()) continue;
    make_directory(download_directory(area));
    write_file(download_directory(area) + "files.bbs", filesbbs);
    base.areas.list = AppendAreaRec(base.areas.list, names[area], download_directory(area), "",
                                    static_cast<flavour::Int>(area));
  }
  const Bytes index = take_part(rest);
  if (index.empty()) return;
  for (const std::string_view line : lines_of(as_text(index), kMostEntries)) {
    if (line.empty()) continue;
    const auto selector = static_cast<unsigned char>(line[0]);
    std::string_view name = line.substr(1, kIndexNameWidth);
    name = name.substr(0, name.find('\0'));
    const std::size_t area = selector & 3u;
    AppendFidxRec(base.index, name, static_cast<flavour::Int>(area), 0);
    if ((selector & 0x80u) && area < names.size() && plain_file_name(name)) {
      write_file(download_directory(area) + std::string(name),
                 Bytes(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
    }
  }
}

Liste<FidxRec>* all_entries_as_hits(FileBase& base) {
  Liste<FidxRec>* hits = NewListe<FidxRec>();
  for (FidxRec& entry : base.index.entries) hits = AppendSearchRec(hits, &entry);
  return hits;
}

}  // namespace fuzz
