#include "common/maxwrite.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "filebase/maxformat.h"

namespace maxwrite {

namespace {

// The string heap of a record: a NUL at offset 0 (the empty string every
// empty field points at), then each non-empty string once.
struct Heap {
  binary::Bytes bytes{0};

  std::uint16_t add(std::string_view text) {
    if (text.empty()) return 0;
    const std::size_t offset = bytes.size();
    binary::append_text(bytes, text);
    binary::append_u8(bytes, 0);
    if (bytes.size() > 0xFFFF) throw std::length_error("area record heap exceeds 65535 bytes");
    return static_cast<std::uint16_t>(offset);
  }
};

std::size_t override_size(OverrideLayout layout) {
  return layout == OverrideLayout::kUnixPort ? maxformat::kUnixPortOverrideSize
                                             : maxformat::kOverrideSize;
}

}  // namespace

binary::Bytes area_record_bytes(const FareaRecord& area, OverrideLayout layout) {
  Heap heap;
  const std::uint16_t name = heap.add(area.name);
  const std::uint16_t download = heap.add(area.download);
  const std::uint16_t filesbbs = heap.add(area.filesbbs);

  binary::Bytes record(maxformat::kAreaHeaderSize, 0);
  binary::put_u16(record, maxformat::kHeaderLength, maxformat::kAreaHeaderSize);
  binary::put_u16(record, maxformat::kOverrideCount, area.overrides);
  binary::put_u16(record, maxformat::kHeapLength, static_cast<std::uint16_t>(heap.bytes.size()));
  binary::put_u16(record, maxformat::kNameOffset, name);
  binary::put_u16(record, maxformat::kDownloadOffset, download);
  binary::put_u16(record, maxformat::kFilesBbsOffset, filesbbs);
  binary::put_u16(record, maxformat::kAttributes, area.attributes);
  binary::append_zeros(record, area.overrides * override_size(layout));
  record.insert(record.end(), heap.bytes.begin(), heap.bytes.end());
  return record;
}

binary::Bytes farea_bytes(const std::vector<FareaRecord>& areas, OverrideLayout layout) {
  binary::Bytes file;
  binary::append_u32(file, maxformat::kFareaSignature);
  for (const FareaRecord& area : areas) {
    const binary::Bytes record = area_record_bytes(area, layout);
    file.insert(file.end(), record.begin(), record.end());
  }
  return file;
}

binary::Bytes maxfiles_idx_bytes(const std::vector<IndexEntry>& entries) {
  binary::Bytes file;
  for (const IndexEntry& entry : entries) {
    const std::string_view name =
        std::string_view(entry.name).substr(0, maxformat::kIndexNameWidth);
    binary::append_text(file, name);
    binary::append_zeros(file, maxformat::kIndexNameWidth - name.size());
    binary::append_u16(file, entry.area);
    binary::append_u16(file, entry.second);
  }
  return file;
}

}  // namespace maxwrite
