// The file name of an index entry, kept inside the entry: a board's index
// holds a million names of at most 12 characters, and a heap block for each
// would double what the index costs in memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

class IndexName {
 public:
  // Index files store at most 12 characters; a longer name is cut here.
  static constexpr std::size_t kCapacity = 15;

  IndexName() = default;
  IndexName(std::string_view text) { *this = text; }  // NOLINT: names convert as strings do
  IndexName& operator=(std::string_view text) {
    size_ = static_cast<std::uint8_t>(std::min(text.size(), kCapacity));
    std::copy_n(text.data(), size_, text_);
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char* begin() { return text_; }
  char* end() { return text_ + size_; }
  const char* begin() const { return text_; }
  const char* end() const { return text_ + size_; }
  char operator[](std::size_t at) const { return text_[at]; }

  std::string_view view() const { return {text_, size_}; }
  operator std::string_view() const { return view(); }  // NOLINT
  operator std::string() const { return std::string(view()); }  // NOLINT

  friend bool operator==(const IndexName& a, std::string_view b) { return a.view() == b; }
  friend std::string operator+(std::string_view a, const IndexName& b) {
    std::string joined(a);
    joined += b.view();
    return joined;
  }
  friend std::string operator+(const IndexName& a, std::string_view b) {
    std::string joined(a.view());
    joined += b;
    return joined;
  }
  friend std::ostream& operator<<(std::ostream& out, const IndexName& name) {
    return out << name.view();
  }

 private:
  char text_[kCapacity] = {};
  std::uint8_t size_ = 0;
};
