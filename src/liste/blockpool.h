// Blocks of one size for the small records a run keeps by the million (the
// nodes of the lists, the index entries): carved from large slabs instead of
// one heap block each, which would add the heap's own bookkeeping to every
// record, a third of a board's index in memory. A freed block is reused for
// the next record of the same size; the slabs stay until the process ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>

namespace liste_detail {

template <std::size_t Size, std::size_t Alignment>
class BlockPool {
 public:
  // A block, or none when the heap is exhausted.
  static void* take() noexcept {
    BlockPool& pool = instance();
    if (pool.free_) {
      FreeBlock* block = pool.free_;
      pool.free_ = block->next;
      return block;
    }
    if (pool.next_ == pool.end_ && !pool.grow()) return nullptr;
    void* block = pool.next_;
    pool.next_ += kBlockSize;
    return block;
  }

  static void give(void* block) noexcept {
    if (!block) return;
    BlockPool& pool = instance();
    pool.free_ = new (block) FreeBlock{pool.free_};
  }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  static constexpr std::size_t kAlignment = std::max(Alignment, alignof(FreeBlock));
  static constexpr std::size_t kBlockSize =
      (std::max(Size, sizeof(FreeBlock)) + kAlignment - 1) / kAlignment * kAlignment;
  static constexpr std::size_t kBlocksPerSlab = 4096;

  struct Slab {
    Slab* previous;
  };
  static constexpr std::size_t kSlabHeader =
      (sizeof(Slab) + kAlignment - 1) / kAlignment * kAlignment;

  // Never destroyed: a list kept in a static object may free its records
  // after every other static object is gone.
  static BlockPool& instance() noexcept {
    static BlockPool* pool = new BlockPool;
    return *pool;
  }

  bool grow() noexcept {
    void* memory = ::operator new(kSlabHeader + kBlockSize * kBlocksPerSlab,
                                  std::align_val_t(kAlignment), std::nothrow);
    if (!memory) return false;
    slabs_ = new (memory) Slab{slabs_};
    next_ = static_cast<std::byte*>(memory) + kSlabHeader;
    end_ = next_ + kBlockSize * kBlocksPerSlab;
    return true;
  }

  Slab* slabs_ = nullptr;      // every slab, the newest first
  std::byte* next_ = nullptr;  // the next block never handed out yet
  std::byte* end_ = nullptr;   // the end of the newest slab
  FreeBlock* free_ = nullptr;  // blocks given back, the last first
};

}  // namespace liste_detail

namespace liste_detail {

// What a pooled record type's own `new` and `delete` call (the type must
// not be allocated as an array, nor be a base of another type).
template <typename Record>
void* take_block() noexcept {
  return BlockPool<sizeof(Record), alignof(Record)>::take();
}

template <typename Record>
void* take_block_or_throw() {
  if (void* block = take_block<Record>()) return block;
  throw std::bad_alloc();
}

template <typename Record>
void give_block(void* block) noexcept {
  BlockPool<sizeof(Record), alignof(Record)>::give(block);
}

}  // namespace liste_detail
