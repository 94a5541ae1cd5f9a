#include "mkboard/layout.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "common/basewrite.h"
#include "filebase/maxformat.h"
#include "platform/ascii.h"

namespace mkboard {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFillChunk = 64 * 1024;

void write_bytes(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_bytes(const fs::path& path, const binary::Bytes& bytes) {
  write_bytes(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A download file of `size` filler bytes, written in chunks.
void write_filled(const fs::path& path, std::uint64_t size, char filler) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string chunk(static_cast<std::size_t>(std::min<std::uint64_t>(size, kFillChunk)), filler);
  for (std::uint64_t left = size; left > 0 && out;) {
    const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
    out.write(chunk.data(), static_cast<std::streamsize>(now));
    left -= now;
  }
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void lay_out_area(const BoardArea& area, char filler, const fs::path& board_dir) {
  if (is_division(area)) return;
  const fs::path download = board_dir / area.record.download;
  fs::create_directories(download);
  write_bytes(board_dir / maxformat::filesbbs_path(area.record.download, area.record.filesbbs),
              area.filesbbs_text);
  for (const BoardFile& file : area.files) {
    // The board looks files up by their upper-case names.
    if (!file.size) continue;
    const fs::path path = download / upper_cased(file.name);
    if (file.hole) {
      write_bytes(path, std::string_view());
      fs::resize_file(path, *file.size);
    } else {
      write_filled(path, *file.size, filler);
    }
  }
}

void lay_out_conference(const Conference& conference, const fs::path& board_dir) {
  const fs::path where = board_dir / conference.path;
  if (conference.type == ConferenceType::kSquish || conference.type == ConferenceType::kJam) {
    std::vector<basewrite::PlainMessage> messages;
    messages.reserve(conference.messages.size());
    for (const NumberedMessage& numbered : conference.messages) messages.push_back(numbered.message);
    if (conference.type == ConferenceType::kSquish) {
      basewrite::write_squish_base(where, messages);
    } else {
      basewrite::write_jam_base(where, messages);
    }
  } else if (conference.type == ConferenceType::kMsgDirectory) {
    fs::create_directories(where);
    for (const NumberedMessage& numbered : conference.messages) {
      basewrite::write_stored_message(where, numbered.number, numbered.message);
    }
  }
}

}  // namespace

std::vector<maxwrite::IndexEntry> index_entries(const std::vector<BoardArea>& areas) {
  if (areas.size() > 0x10000) throw std::runtime_error("farea.dat can number 65536 records at most");
  std::vector<maxwrite::IndexEntry> entries;
  for (std::size_t number = 0; number < areas.size(); ++number) {
    const BoardArea& area = areas[number];
    if (is_division(area) || (area.record.attributes & maxformat::kNotIndexed) != 0) continue;
    for (std::size_t position = 0; position < area.files.size(); ++position) {
      // The position is kept in 16 bits, as the index holds it.
      entries.push_back({upper_cased(area.files[position].name), static_cast<std::uint16_t>(number),
                         static_cast<std::uint16_t>(position)});
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return std::string_view(a.name).substr(0, maxformat::kIndexNameWidth) <
           std::string_view(b.name).substr(0, maxformat::kIndexNameWidth);
  });
  return entries;
}

void lay_out_board(const BoardDescription& board, const fs::path& source_dir,
                   const fs::path& board_dir) {
  fs::create_directories(board_dir);
  for (const std::string& directory : board.directories) fs::create_directories(board_dir / directory);
  for (const CopiedFile& copy : board.copies) {
    const fs::path target = board_dir / copy.target;
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    fs::copy_file(source_dir / copy.source, target, fs::copy_options::overwrite_existing);
  }
  for (const BoardArea& area : board.areas) lay_out_area(area, board.filler, board_dir);

  std::vector<maxwrite::FareaRecord> records;
  records.reserve(board.areas.size());
  for (const BoardArea& area : board.areas) records.push_back(area.record);
  const fs::path maximus = board_dir / board.maximus;
  write_bytes(maximus / "farea.dat", maxwrite::farea_bytes(records));
  write_bytes(maximus / "maxfiles.idx", maxwrite::maxfiles_idx_bytes(index_entries(board.areas)));

  lay_out_conference(board.conference, board_dir);
}

}  // namespace mkboard
