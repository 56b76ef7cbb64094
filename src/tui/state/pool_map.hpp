// The terminal application's map of every two-token pool, keyed by the pool account's address,
// with the counters the Stats panel shows and the TVL order that every pool list walks. The
// live-update and polling threads write it and every panel reads it, all under the state lock.
//
// A pool is kept as the fields that panels, scores and routes read (PoolViewFields), not as a
// whole decoded account: tens of thousands of pools then fit in a few dozen megabytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/accounts/pool_account.hpp"
#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/little_endian.hpp"
#include "tui/state/mint_label.hpp"
#include "tui/state/tvl_order.hpp"

namespace vmr::tui {

class StateLock;

struct PoolInfo {
  PoolViewFields pool;
  uint64_t tvl = 0;        // balance0 + balance1, saturating; the sort key of every pool list
  int64_t updated_at = 0;  // Unix seconds of the last write
  Pubkey address;
  std::array<char, kSymbolBytes> symbol0{};  // label of mint0, not terminated
  std::array<char, kSymbolBytes> symbol1{};
  uint8_t symbol0_len = 0;
  uint8_t symbol1_len = 0;
  uint8_t decimals0 = kUnknownMintDecimals;
  uint8_t decimals1 = kUnknownMintDecimals;

  std::string_view symbol0_view() const { return {symbol0.data(), symbol0_len}; }
  std::string_view symbol1_view() const { return {symbol1.data(), symbol1_len}; }
};

// Every stored pool by address, in the order the addresses were first stored: the map's own order,
// which pools of equal TVL keep in every pool list. Each pool has a sequence number, its place in
// that order; a removed pool leaves its number unused. The records lie in chunks that never move,
// so a reference stays valid until its pool is removed.
class PoolEntries {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  PoolEntries() = default;
  // A map moved from is empty.
  PoolEntries(PoolEntries&& other) noexcept { swap(other); }
  PoolEntries& operator=(PoolEntries&& other) noexcept {
    PoolEntries(std::move(other)).swap(*this);
    return *this;
  }
  PoolEntries(const PoolEntries& other);
  PoolEntries& operator=(const PoolEntries& other);

  size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }

  // The sequence number of the pool at `address`, or kNone.
  uint32_t seq_of(const Pubkey& address) const;
  const PoolInfo* find(const Pubkey& address) const;
  PoolInfo* find(const Pubkey& address);
  // The pool with sequence number `seq` (one that is stored).
  const PoolInfo& at(uint32_t seq) const { return chunks_[seq / kChunk][seq % kChunk]; }
  PoolInfo& at(uint32_t seq) { return chunks_[seq / kChunk][seq % kChunk]; }

  // Stores a pool whose address is not stored yet, last in the map's order, and gives its sequence
  // number. Throws std::bad_alloc when there is no room (nothing is stored then).
  uint32_t append(const PoolInfo& info);
  // Removes the pool at `address`; false when there is none.
  bool erase(const Pubkey& address);

  // The pools in the map's order.
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = PoolInfo;
    using difference_type = std::ptrdiff_t;
    using pointer = const PoolInfo*;
    using reference = const PoolInfo&;

    Iterator() = default;
    const PoolInfo& operator*() const { return entries_->at(seq_); }
    const PoolInfo* operator->() const { return &entries_->at(seq_); }
    Iterator& operator++() {
      ++seq_;
      skip_removed();
      return *this;
    }
    Iterator operator++(int) {
      Iterator was = *this;
      ++*this;
      return was;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.seq_ == b.seq_; }

   private:
    friend class PoolEntries;
    Iterator(const PoolEntries* entries, uint32_t seq) : entries_(entries), seq_(seq) {
      skip_removed();
    }
    void skip_removed() {
      while (seq_ < entries_->next_seq_ && entries_->removed(seq_)) ++seq_;
    }
    const PoolEntries* entries_ = nullptr;
    uint32_t seq_ = 0;
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, next_seq_}; }

 private:
  static constexpr size_t kChunk = 64;

  void swap(PoolEntries& other) noexcept {
    std::swap(blocks_, other.blocks_);
    std::swap(chunks_, other.chunks_);
    std::swap(chunks_left_in_block_, other.chunks_left_in_block_);
    std::swap(slots_, other.slots_);
    std::swap(removed_, other.removed_);
    std::swap(next_seq_, other.next_seq_);
    std::swap(live_, other.live_);
  }
  bool removed(uint32_t seq) const { return seq < removed_.size() && removed_[seq]; }
  // The slot of `address` in the table, or of the free slot where it would go.
  size_t slot_of(const Pubkey& address) const;
  // Makes room for one more address in the table; throws std::bad_alloc.
  void reserve_one_more();
  void rehash(size_t slots);

  // Chunks of kChunk records, each constructed when its pool is first stored: a map of a few
  // pools does not write out a whole chunk. The first chunk lies alone on the heap; the later ones
  // are cut from blocks of 2 MiB that the kernel may back with huge pages, so that filling a map of
  // tens of thousands of pools takes a page fault per 2 MiB rather than one per 4 KiB.
  static constexpr size_t kChunkBytes = kChunk * sizeof(PoolInfo);
  static constexpr size_t kBlockBytes = size_t{2} << 20;
  static constexpr size_t kChunksPerBlock = kBlockBytes / kChunkBytes;
  static_assert(kChunksPerBlock >= 1);
  struct BlockFree {
    bool mapped = false;
    void operator()(std::byte* block) const;
  };
  using Block = std::unique_ptr<std::byte, BlockFree>;
  // Adds the next chunk; throws std::bad_alloc (nothing is added then).
  void add_chunk();
  std::vector<Block> blocks_;
  std::vector<PoolInfo*> chunks_;  // into blocks_
  size_t chunks_left_in_block_ = 0;
  // Open addressing (linear probing) of sequence numbers plus one, by address; 0 is a free slot.
  std::vector<uint32_t> slots_;
  std::vector<bool> removed_;  // by sequence number; empty until a pool is removed
  uint32_t next_seq_ = 0;
  size_t live_ = 0;
};

// The labels of mints that pools share, so that a quote token is labelled once rather than once
// per pool side. A mint's slot is fixed by its hash. A slot's mint earns a hit each time it is
// asked for and loses one each time another mint falls on the slot: a mint seen once gives way to
// the next, a mint many pools share keeps its slot. A few hundred slots hold a live network's
// quote tokens, and the table costs a few kilobytes whatever the number of pools.
class MintLabelCache {
 public:
  // mint_label(mint), made when the mint does not hold its slot.
  MintLabel label(const Pubkey& mint);
  // How many labels have been made.
  size_t made() const { return made_; }

 private:
  static constexpr size_t kSlots = 256;
  static constexpr uint16_t kMostHits = 1024;
  struct Slot {
    Pubkey mint;
    MintLabel label;
    uint16_t hits = 0;  // 0: free
  };
  std::vector<Slot> slots_;  // kSlots once a label is first asked for
  size_t made_ = 0;
};

struct PoolMap {
  PoolEntries entries;
  MintLabelCache labels;
  // The sequence numbers in the order of every pool list (TvlOrder).
  TvlOrder by_tvl;
  uint64_t total_tvl = 0;  // saturating sum of every entry's tvl
  // The same sum without the cap, kept up to date by each upsert, so that one pool's update costs
  // no pass over every pool: total_tvl is this sum capped at 2^64 - 1.
  u128 exact_tvl = 0;
  // Counted once per address, when it is first inserted; later updates never move a pool.
  uint32_t pools_added = 0;
  uint32_t stable_pools = 0;    // amplification 2 or more at first insertion
  uint32_t volatile_pools = 0;  // amplification below 2 at first insertion
  uint32_t empty_pools = 0;     // both balances zero at first insertion
  // The pools whose balances are both zero now (a TVL of 0: the last of the TVL order).
  uint32_t empty_now = 0;
  // Changes whenever a pool is stored with other fields, added or removed: what was worked out
  // from the pools is still right while it stays the same.
  uint64_t revision = 0;
};

// Decodes `data` as a pool account and stores it under `address`, replacing any earlier value.
// Bytes that are not a pool account change nothing and still succeed. Error: OutOfMemory when a
// new entry finds no room (it is then not stored and not counted), or when the TVL order cannot
// take the changed TVL of a stored pool (that pool then stays as it was).
Result<void> pool_map_upsert(const StateLock& held, PoolMap& map, const Pubkey& address,
                             std::span<const uint8_t> data);
// The same with the pool's fields decoded already.
Result<void> pool_map_store(const StateLock& held, PoolMap& map, const Pubkey& address,
                            const PoolViewFields& fields);
// Removes the pool at `address`: false when there is none. The counters of first insertions keep
// it.
bool pool_map_remove(const StateLock& held, PoolMap& map, const Pubkey& address);

// A copy of the stored value.
std::optional<PoolInfo> pool_map_get(const StateLock& held, const PoolMap& map,
                                     const Pubkey& address);

// The stored value itself, valid only while `held` is: take a copy to keep it longer.
const PoolInfo* pool_by_key(const StateLock& held, const PoolMap& map, const Pubkey& address);

// Pools of the map in the order of every pool list: by TVL, largest first, equal TVL in the map's
// order. A view of the map: valid while the lock is held and the map is not written.
class PoolsByTvl {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = PoolInfo;
    using difference_type = std::ptrdiff_t;
    using pointer = const PoolInfo*;
    using reference = const PoolInfo&;

    Iterator() = default;
    const PoolInfo& operator*() const { return entries_->at(*cursor_); }
    const PoolInfo* operator->() const { return &entries_->at(*cursor_); }
    Iterator& operator++() {
      ++cursor_;
      --left_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator was = *this;
      ++*this;
      return was;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.left_ == b.left_; }

   private:
    friend class PoolsByTvl;
    Iterator(const PoolEntries* entries, TvlOrder::Cursor cursor, size_t left)
        : entries_(entries), cursor_(cursor), left_(left) {}
    const PoolEntries* entries_ = nullptr;
    TvlOrder::Cursor cursor_;
    size_t left_ = 0;
  };

  PoolsByTvl(const PoolMap& map, size_t first, size_t last)
      : map_(&map), first_(first), last_(last) {}

  Iterator begin() const { return {&map_->entries, map_->by_tvl.at(first_), last_ - first_}; }
  Iterator end() const { return {&map_->entries, map_->by_tvl.end(), 0}; }
  size_t size() const { return last_ - first_; }
  bool empty() const { return first_ == last_; }
  // The pool at place `rank` of this list (rank < size()).
  const PoolInfo& operator[](size_t rank) const {
    return map_->entries.at(*map_->by_tvl.at(first_ + rank));
  }
  // The places from `rank` on.
  PoolsByTvl from(size_t rank) const {
    return {*map_, rank < size() ? first_ + rank : last_, last_};
  }
  // The first `n` places.
  PoolsByTvl first(size_t n) const { return {*map_, first_, n < size() ? first_ + n : last_}; }

 private:
  const PoolMap* map_;
  size_t first_;
  size_t last_;
};

// Every pool, by TVL.
PoolsByTvl pools_by_tvl(const StateLock& held, const PoolMap& map);
// The pools of the Pools list: every pool by TVL, the empty ones (both balances zero, the last of
// the order) only when `show_empty` is on.
PoolsByTvl listed_pools(const StateLock& held, const PoolMap& map, bool show_empty);

}  // namespace vmr::tui
