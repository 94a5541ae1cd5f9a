#include "filebase/maxcfg.h"

#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "filebase/maxformat.h"
#include "log/log.h"
#include "platform/binary.h"
#include "platform/disk.h"
#include "platform/fatal.h"

namespace {

using ByteSpan = std::span<const std::uint8_t>;

// The rest of the file; none on a read error.
std::optional<binary::Bytes> read_whole_file(platform::File& file) {
  binary::Bytes bytes;
  std::vector<std::uint8_t> chunk(64 * 1024);
  for (;;) {
    const long got = file.read(chunk.data(), chunk.size());
    if (got < 0) return std::nullopt;
    if (got == 0) return bytes;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  }
}

// Fills `into` from the file as far as it goes; the bytes read, or none on a
// read error.
std::optional<std::size_t> read_up_to(platform::File& file, std::span<std::uint8_t> into) {
  std::size_t filled = 0;
  while (filled < into.size()) {
    const long got = file.read(into.data() + filled, into.size() - filled);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

// Where the parts of one area record lie in the file.
struct AreaRecordPlace {
  std::size_t header = 0;       // file offset of the 64-byte header
  std::size_t heap = 0;         // file offset of the string heap
  std::size_t heap_length = 0;  // bytes of heap the header announces
  bool complete = false;        // the whole heap lies inside the file
  std::size_t end() const { return heap + heap_length; }
};

// The record at `offset`, or none when its header does not fit in the file.
std::optional<AreaRecordPlace> area_record_at(ByteSpan file, std::size_t offset,
                                              std::size_t override_size) {
  if (offset > file.size() || file.size() - offset < maxformat::kAreaHeaderSize) {
    return std::nullopt;
  }
  AreaRecordPlace place;
  place.header = offset;
  const std::size_t overrides = binary::u16(file, offset + maxformat::kOverrideCount);
  place.heap = offset + maxformat::kAreaHeaderSize + overrides * override_size;
  place.heap_length = binary::u16(file, offset + maxformat::kHeapLength);
  place.complete = place.heap <= file.size() && place.heap_length <= file.size() - place.heap;
  return place;
}

// How well one override size explains the file: every record header starts
// with its length 64 and every heap starts with a NUL byte, and the records
// end exactly where the file ends.
struct LayoutFit {
  bool keeps_structure = true;
  bool fills_file = false;
};

LayoutFit fit_of_layout(ByteSpan file, std::size_t override_size) {
  LayoutFit fit;
  std::size_t offset = maxformat::kFareaRecordsStart;
  while (auto record = area_record_at(file, offset, override_size)) {
    const bool heap_starts_here = record->heap_length > 0 && record->heap < file.size();
    if (binary::u16(file, record->header + maxformat::kHeaderLength) != maxformat::kAreaHeaderSize ||
        (heap_starts_here && file[record->heap] != 0)) {
      fit.keeps_structure = false;
      return fit;
    }
    if (!record->complete) return fit;
    offset = record->end();
  }
  fit.fills_file = offset == file.size();
  return fit;
}

// The DOS and OS/2 tools write 8-byte override entries, the Unix port 12.
// The file does not say which, so we take 12 only when 8 breaks the
// structure of the file and 12 keeps it.
std::size_t override_size_of(ByteSpan file) {
  const LayoutFit dos = fit_of_layout(file, maxformat::kOverrideSize);
  if (dos.keeps_structure && dos.fills_file) return maxformat::kOverrideSize;
  const LayoutFit unix_port = fit_of_layout(file, maxformat::kUnixPortOverrideSize);
  if (unix_port.keeps_structure && (unix_port.fills_file || !dos.keeps_structure)) {
    return maxformat::kUnixPortOverrideSize;
  }
  return maxformat::kOverrideSize;
}

// The bytes up to the first NUL, or all of them when there is none.
std::string_view text_up_to_nul(ByteSpan field) {
  std::size_t length = 0;
  while (length < field.size() && field[length] != 0) ++length;
  return {reinterpret_cast<const char*>(field.data()), length};
}

// A string of the heap: empty when the offset lies outside the heap, cut at
// the heap's end when it has no NUL inside the heap.
std::string_view heap_string(ByteSpan heap, std::size_t offset) {
  return offset < heap.size() ? text_up_to_nul(heap.subspan(offset)) : std::string_view();
}

bool is_loadable(ByteSpan file, const AreaRecordPlace& record) {
  const std::uint16_t attributes = binary::u16(file, record.header + maxformat::kAttributes);
  const bool division = (attributes & (maxformat::kDivisionBegin | maxformat::kDivisionEnd)) != 0;
  return !division && record.heap_length > 0 && record.complete;
}

Liste<AreaRec>* append_area(Liste<AreaRec>* areas, ByteSpan file, const AreaRecordPlace& record,
                            std::size_t number) {
  const ByteSpan heap = file.subspan(record.heap, record.heap_length);
  const auto field = [&](std::size_t offset) {
    return heap_string(heap, binary::u16(file, record.header + offset));
  };
  return AppendAreaRec(areas, field(maxformat::kNameOffset), field(maxformat::kDownloadOffset),
                       field(maxformat::kFilesBbsOffset), static_cast<flavour::Int>(number));
}

// A file base cut short would answer requests with too few hits and mark
// them handled: the run stops before it touches a request.
[[noreturn]] void stop_damaged(const std::string& path, const std::string& what) {
  error_abort(path + " is damaged: " + what + ". Program halted");
}

Liste<AreaRec>* read_area_records(ByteSpan file, const std::string& path) {
  const std::size_t override_size = override_size_of(file);
  // Every record has a number, its position in the file, whether it is
  // loaded or not: the index names areas by it.
  std::size_t number = 0;
  std::size_t offset = maxformat::kFareaRecordsStart;
  while (auto record = area_record_at(file, offset, override_size)) {
    if (!record->complete) {
      stop_damaged(path, "area record " + std::to_string(number) + " at offset " +
                             std::to_string(offset) + " runs past the end of the file");
    }
    offset = record->end();
    ++number;
  }
  if (offset != file.size()) {
    stop_damaged(path, std::to_string(file.size() - offset) +
                           " bytes after the last area record are no whole record");
  }
  Liste<AreaRec>* areas = NewListe<AreaRec>();
  number = 0;
  offset = maxformat::kFareaRecordsStart;
  while (auto record = area_record_at(file, offset, override_size)) {
    if (is_loadable(file, *record)) areas = append_area(areas, file, *record, number);
    offset = record->end();
    ++number;
  }
  return areas;
}

// The name field of an index entry: up to its first NUL, or all 12 bytes.
std::string_view index_name(ByteSpan entry) {
  return text_up_to_nul(entry.subspan(maxformat::kIndexName, maxformat::kIndexNameWidth));
}

}  // namespace

Liste<AreaRec>* ReadMaxFileAreas(const std::string& path) {
  binary::Bytes bytes;
  {
    platform::File file = platform::open_file(path, platform::OpenFor::reading);
    if (!file) error_abort_about(path, "error: file could not be opened for reading!");
    try {
      // A file that cannot be read whole is as unreadable as one that cannot
      // be opened: half the areas would answer requests with too few hits.
      std::optional<binary::Bytes> read = read_whole_file(file);
      if (!read) error_abort_about(path, "error: file could not be opened for reading!");
      bytes = std::move(*read);
    } catch (const std::bad_alloc&) {
      error_abort("Could not allocate memory. Program halted.");
    }
  }
  printlog("Reading " + path + "\n", 3);
  constexpr std::string_view kNotAreas = "This is not a Maximus 3.0 configfile!";
  if (bytes.size() < maxformat::kFareaRecordsStart ||
      binary::u32(bytes, 0) != maxformat::kFareaSignature) {
    error_abort(kNotAreas);
  }
  try {
    return read_area_records(bytes, path);
  } catch (const binary::FormatError&) {
    error_abort(kNotAreas);  // not reached: every field read is checked against the file first
  }
}

FileIndex ReadMaxfilesIDX(const std::string& path) {
  FileIndex index;
  platform::File file = platform::open_file(path, platform::OpenFor::reading);
  // A missing index is no index of the wrong format: the system's reason
  // says what is wrong.
  if (!file) error_abort_about(path, "error: file could not be opened for reading!");
  printlog("Reading " + path + "\n", 3);
  // The array is sized once from the file's length: growing it by doubling
  // would hold up to twice the index while it is copied.
  if (const std::optional<std::uint64_t> length = file.size()) {
    try {
      index.entries.reserve(static_cast<std::size_t>(*length / maxformat::kIndexEntrySize));
    } catch (const std::exception&) {
      error_abort("AppendFidxRec: Could not allocate memory!!! Program halted...");
    }
  }
  std::vector<std::uint8_t> chunk(maxformat::kIndexEntrySize * 4096);
  std::uint64_t length = 0;
  for (;;) {
    const std::optional<std::size_t> read = read_up_to(file, chunk);
    // A read error would leave requests without the hits of the rest.
    if (!read) error_abort_about(path, "This is not a Maximus 3.0 indexfile!");
    const std::size_t got = *read;
    length += got;
    // A partial entry can only be the file's last bytes: the length check
    // below stops the run on it.
    const std::size_t whole = got - got % maxformat::kIndexEntrySize;
    for (std::size_t at = 0; at < whole; at += maxformat::kIndexEntrySize) {
      const ByteSpan entry = ByteSpan(chunk).subspan(at, maxformat::kIndexEntrySize);
      AppendFidxRec(index, index_name(entry),
                    static_cast<flavour::Int>(binary::u16(entry, maxformat::kIndexAreaNumber)),
                    static_cast<flavour::Int>(binary::u16(entry, maxformat::kIndexSecond)));
    }
    if (got < chunk.size()) break;
  }
  if (length % maxformat::kIndexEntrySize != 0) {
    stop_damaged(path, "its " + std::to_string(length) + " bytes are no whole number of " +
                           std::to_string(maxformat::kIndexEntrySize) + "-byte entries");
  }
  return index;
}
