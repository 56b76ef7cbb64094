// The order of every pool list of the terminal application, kept up to date as pools are stored:
// largest TVL first and, at equal TVL, by the pool's sequence number (its place in the pool map's
// own order). A list of tens of thousands of pools is then walked, not copied and sorted.
//
// The keys lie in blocks of a few hundred, each sorted, one after the other: storing or moving one
// pool shifts the keys of one block, and the pool at a given place is found by walking the block
// sizes. Pools with a TVL of 0 (both balances zero) come last, so the non-empty pools are the
// first places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vmr::tui {

class TvlOrder {
 public:
  struct Key {
    uint64_t tvl = 0;
    uint32_t seq = 0;

    friend bool operator==(const Key&, const Key&) = default;
  };

  // Keys per block: a block is split when it reaches twice this, and joined to a neighbour when it
  // falls below a quarter of it.
  static constexpr size_t kBlockKeys = 256;
  // How many keys a full block makes room for at a time.
  static constexpr size_t kGrowthKeys = kBlockKeys / 4;

  // Whether `a` comes before `b`.
  static bool before(const Key& a, const Key& b) {
    return a.tvl != b.tvl ? a.tvl > b.tvl : a.seq < b.seq;
  }

  // Adds a key (one that is not there yet). Throws std::bad_alloc when no memory is left.
  void insert(Key key);
  // Removes a key; false when it is not there.
  bool erase(Key key);
  // Moves a pool from `from` to `to` (the same pool's key before and after a change of its TVL).
  void move(Key from, Key to);
  void clear();

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // How many keys its blocks have room for: the memory it keeps, in keys.
  size_t reserved() const;

  // The sequence numbers from place `rank` on, in order.
  class Cursor {
   public:
    Cursor() = default;
    uint32_t operator*() const { return (*blocks_)[block_][at_].seq; }
    Cursor& operator++() {
      if (++at_ == (*blocks_)[block_].size()) {
        ++block_;
        at_ = 0;
      }
      return *this;
    }
    friend bool operator==(const Cursor& a, const Cursor& b) {
      return a.block_ == b.block_ && a.at_ == b.at_;
    }

   private:
    friend class TvlOrder;
    Cursor(const std::vector<std::vector<Key>>* blocks, size_t block, size_t at)
        : blocks_(blocks), block_(block), at_(at) {}
    const std::vector<std::vector<Key>>* blocks_ = nullptr;
    size_t block_ = 0;
    size_t at_ = 0;
  };
  Cursor begin() const { return {&blocks_, 0, 0}; }
  Cursor end() const { return {&blocks_, blocks_.size(), 0}; }
  // The cursor at place `rank` (end() from size() on).
  Cursor at(size_t rank) const;

 private:
  // The block that holds `key`, or where it goes.
  size_t block_of(const Key& key) const;
  void split_if_full(size_t block);
  void join_if_small(size_t block);

  std::vector<std::vector<Key>> blocks_;  // none empty
  size_t size_ = 0;
};

}  // namespace vmr::tui
