/*
 * Keeps the pools in records numbered by a sequence number, with an open-addressing table from
 * address to number and a second index ordered by tvl. A store looks up the number, then updates
 * the record, the tvl index and the running totals together; a removal undoes the same three. The
 * tvl index finds a pool by its tvl and number, so the record's tvl must always match its key
 * there. Steps that can run out of memory come before the totals change, and the callers hold the
 * state lock throughout.
 */
#include "tui/state/pool_map.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>

#include "core/saturating.hpp"
// For StateLock: the map is stored under the application's lock, whose seams give the time.
#include "tui/state/app_state.hpp"

namespace vmr::tui {

namespace {

// All 32 bytes count: addresses made in a run (tests, benchmarks, derived keys) may share their
// first bytes.
size_t address_hash(const Pubkey& key) {
  constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;
  std::array<uint64_t, 4> words;
  std::memcpy(words.data(), key.bytes.data(), sizeof words);
  uint64_t h = words[0] * kMix;
  for (size_t i = 1; i < words.size(); ++i) h = (h ^ words[i]) * kMix;
  // Multiplying carries bits only upwards, while the table takes its slot from the low bits, so
  // the high bits are folded down here and again at the end.
  h ^= h >> 29;
  h *= kMix;
  return static_cast<size_t>(h ^ (h >> 32));
}

void put_label(MintLabelCache& labels, const Pubkey& mint, std::array<char, kSymbolBytes>& symbol,
               uint8_t& len, uint8_t& decimals) {
  const MintLabel label = labels.label(mint);
  symbol = label.symbol;
  len = label.symbol_len;
  decimals = label.decimals;
}

}  // namespace

// ---- MintLabelCache

MintLabel MintLabelCache::label(const Pubkey& mint) {
  if (slots_.empty()) slots_.resize(kSlots);
  Slot& slot = slots_[address_hash(mint) % kSlots];
  // Zero hits marks a slot never filled; without that test a default mint could match an empty
  // slot.
  if (slot.hits > 0 && slot.mint == mint) {
    if (slot.hits < kMostHits) ++slot.hits;
    return slot.label;
  }
  ++made_;
  // A mint in use is not displaced at once by another that shares its slot. With 3 hits, the first
  // two misses lower it to 2 and then 1 and build their labels uncached; the third takes the slot.
  // kMostHits bounds how long an idle mint can hold on.
  if (slot.hits > 1) {
    --slot.hits;
    return mint_label(mint);
  }
  slot = {mint, mint_label(mint), 1};
  return slot.label;
}

// ---- PoolEntries

static_assert(std::is_trivially_destructible_v<PoolInfo>);

void PoolEntries::BlockFree::operator()(std::byte* block) const {
  if (mapped) {
    ::munmap(block, kBlockBytes);
  } else {
    ::operator delete(block);
  }
}

// Adds raw memory for kChunk records, which append constructs in place. Existing chunks stay where
// they are, so pointers to records survive growth.
void PoolEntries::add_chunk() {
  // With room reserved in both vectors, neither push_back below can throw and leave a block
  // without its chunk.
  chunks_.reserve(chunks_.size() + 1);
  blocks_.reserve(blocks_.size() + 1);
  // The first chunk comes from the ordinary heap, so a small map needs no mapping of its own.
  if (chunks_.empty()) {
    blocks_.push_back(Block(static_cast<std::byte*>(::operator new(kChunkBytes)), BlockFree{}));
    chunks_.push_back(reinterpret_cast<PoolInfo*>(blocks_.back().get()));
    return;
  }
  if (chunks_left_in_block_ == 0) {
    // Twice the size asked, then trimmed to a block on a 2 MiB boundary, as a huge page needs.
    void* mapped = ::mmap(nullptr, 2 * kBlockBytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    auto* base = static_cast<std::byte*>(mapped);
    const uintptr_t at = reinterpret_cast<uintptr_t>(base);
    // Rounds up to the next boundary: for 2 MiB blocks, a mapping at 5 MiB gives a head of 1 MiB,
    // a block at 6 MiB and a tail of 1 MiB to unmap.
    const size_t head = ((at + kBlockBytes - 1) & ~(kBlockBytes - 1)) - at;
    if (head > 0) ::munmap(base, head);
    ::munmap(base + head + kBlockBytes, kBlockBytes - head);
    std::byte* block = base + head;
    // Only advice: without huge pages the block is filled a page at a time.
    (void)::madvise(block, kBlockBytes, MADV_HUGEPAGE);
    blocks_.push_back(Block(block, BlockFree{.mapped = true}));
    chunks_left_in_block_ = kChunksPerBlock;
  }
  const size_t used = kChunksPerBlock - chunks_left_in_block_;
  chunks_.push_back(reinterpret_cast<PoolInfo*>(blocks_.back().get() + used * kChunkBytes));
  --chunks_left_in_block_;
}

PoolEntries::PoolEntries(const PoolEntries& other)
    : slots_(other.slots_),
      removed_(other.removed_),
      next_seq_(other.next_seq_),
      live_(other.live_) {
  for (size_t c = 0; c < other.chunks_.size(); ++c) add_chunk();
  // Removed records are copied too, so each number means the same record in the copy and the table
  // is valid as it stands.
  for (uint32_t seq = 0; seq < next_seq_; ++seq) new (&at(seq)) PoolInfo(other.at(seq));
}

PoolEntries& PoolEntries::operator=(const PoolEntries& other) {
  // The copy is completed in a temporary first; if memory runs out, this object is unchanged.
  if (this != &other) *this = PoolEntries(other);
  return *this;
}

// Returns the slot holding the address, or the free slot where it would go. The table must not be
// empty, its size must be a power of two for the mask, and a free slot must exist or the probe
// would not end.
size_t PoolEntries::slot_of(const Pubkey& address) const {
  const size_t mask = slots_.size() - 1;
  size_t slot = address_hash(address) & mask;
  while (slots_[slot] != 0 && at(slots_[slot] - 1).address != address) slot = (slot + 1) & mask;
  return slot;
}

uint32_t PoolEntries::seq_of(const Pubkey& address) const {
  if (slots_.empty()) return kNone;
  const uint32_t stored = slots_[slot_of(address)];
  // The table stores the number plus one, which leaves 0 to mean a free slot.
  return stored == 0 ? kNone : stored - 1;
}

const PoolInfo* PoolEntries::find(const Pubkey& address) const {
  const uint32_t seq = seq_of(address);
  return seq == kNone ? nullptr : &at(seq);
}

PoolInfo* PoolEntries::find(const Pubkey& address) {
  const uint32_t seq = seq_of(address);
  return seq == kNone ? nullptr : &at(seq);
}

void PoolEntries::rehash(size_t slots) {
  std::vector<uint32_t> table(slots, 0);
  const size_t mask = slots - 1;
  for (const uint32_t stored : slots_) {
    if (stored == 0) continue;
    size_t slot = address_hash(at(stored - 1).address) & mask;
    while (table[slot] != 0) slot = (slot + 1) & mask;
    table[slot] = stored;
  }
  slots_ = std::move(table);
}

// Does all the allocating for append in advance, so a failure there adds no record. The table
// starts at 16 slots; the ninth live record makes 18 > 16 and doubles it to 32.
void PoolEntries::reserve_one_more() {
  // At most half the slots in use: probes stay short.
  if ((live_ + 1) * 2 > slots_.size()) rehash(std::max<size_t>(16, slots_.size() * 2));
  if (next_seq_ == kNone - 1) throw std::bad_alloc();
  if (next_seq_ / kChunk == chunks_.size()) add_chunk();
  if (!removed_.empty()) removed_.reserve(next_seq_ + 1);
}

uint32_t PoolEntries::append(const PoolInfo& info) {
  reserve_one_more();
  const uint32_t seq = next_seq_++;
  new (&at(seq)) PoolInfo(info);
  slots_[slot_of(info.address)] = seq + 1;
  if (!removed_.empty()) removed_.push_back(false);
  ++live_;
  return seq;
}

bool PoolEntries::erase(const Pubkey& address) {
  if (slots_.empty()) return false;
  size_t hole = slot_of(address);
  if (slots_[hole] == 0) return false;
  const uint32_t seq = slots_[hole] - 1;
  // The flags exist only from the first removal on; append extends them only then.
  if (removed_.empty()) removed_.assign(next_seq_, false);
  removed_[seq] = true;
  --live_;
  // Backward-shift deletion: move up every later key of the run that may fill the hole.
  const size_t mask = slots_.size() - 1;
  size_t next = (hole + 1) & mask;
  while (slots_[next] != 0) {
    // With the hole at 3 and a key at 5, a home of 3 moves it and a home of 5 does not. Across the
    // wrap, with the hole at 15 and a key at 0, a home of 15 moves it and a home of 0 does not.
    const size_t want = address_hash(at(slots_[next] - 1).address) & mask;
    // The key at `next` may move to the hole when its home is not in (hole, next].
    const bool movable =
        hole <= next ? (want <= hole || want > next) : (want <= hole && want > next);
    if (movable) {
      slots_[hole] = slots_[next];
      hole = next;
    }
    next = (next + 1) & mask;
  }
  slots_[hole] = 0;
  // The number is not handed out again, since next_seq_ only grows; the blank record stays in its
  // place.
  at(seq) = PoolInfo{};
  return true;
}

// ---- The map

Result<void> pool_map_upsert(const StateLock& held, PoolMap& map, const Pubkey& address,
                             std::span<const uint8_t> data) {
  auto fields = parse_pool_view_fields(data);
  // Data that does not parse counts as success and leaves a pool already stored under this address
  // as it was.
  if (!fields) return {};
  return pool_map_store(held, map, address, *fields);
}

Result<void> pool_map_store(const StateLock& held, PoolMap& map, const Pubkey& address,
                            const PoolViewFields& fields) {
  const uint64_t tvl = saturating_add(fields.balance0, fields.balance1);
  const int64_t now = held.seams().now_unix_seconds();
  const uint32_t seq = map.entries.seq_of(address);
  if (seq != PoolEntries::kNone) {
    PoolInfo& info = map.entries.at(seq);
    if (info.tvl != tvl) {
      try {
        // Goes first because it can fail, while the record and the totals still hold the old tvl.
        map.by_tvl.move({info.tvl, seq}, {tvl, seq});
      } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
      }
      map.exact_tvl -= info.tvl;
      map.exact_tvl += tvl;
      if (info.tvl == 0) --map.empty_now;
      if (tvl == 0) ++map.empty_now;
    }
    // A label depends on its mint alone.
    if (fields.mint0 != info.pool.mint0)
      put_label(map.labels, fields.mint0, info.symbol0, info.symbol0_len, info.decimals0);
    if (fields.mint1 != info.pool.mint1)
      put_label(map.labels, fields.mint1, info.symbol1, info.symbol1_len, info.decimals1);
    // Must follow the mint comparisons, which need the old fields. Storing identical fields renews
    // updated_at but leaves the revision alone.
    if (!(info.pool == fields)) {
      info.pool = fields;
      ++map.revision;
    }
    info.tvl = tvl;
    info.updated_at = now;
  } else {
    PoolInfo info;
    info.pool = fields;
    info.tvl = tvl;
    info.updated_at = now;
    info.address = address;
    put_label(map.labels, fields.mint0, info.symbol0, info.symbol0_len, info.decimals0);
    put_label(map.labels, fields.mint1, info.symbol1, info.symbol1_len, info.decimals1);
    try {
      const uint32_t added = map.entries.append(info);
      try {
        map.by_tvl.insert({tvl, added});
      } catch (const std::bad_alloc&) {
        // Takes the record out again, so that no pool is in the entries but absent from the tvl
        // index.
        map.entries.erase(address);
        throw;
      }
    } catch (const std::bad_alloc&) {
      return fail(Error::OutOfMemory);
    }
    ++map.pools_added;
    // The stable, volatile and empty counts go by the pool's first store and are not touched
    // later; empty_now follows each change.
    if (fields.amp >= 2) {
      ++map.stable_pools;
    } else {
      ++map.volatile_pools;
    }
    if (fields.balance0 == 0 && fields.balance1 == 0) {
      ++map.empty_pools;
      ++map.empty_now;
    }
    map.exact_tvl += tvl;
    ++map.revision;
  }
  // Derived from the exact sum, never adjusted itself: with two pools of 2^64 - 1 it reads 2^64 -
  // 1, and still does after one is removed.
  map.total_tvl = clamp_to_u64(map.exact_tvl);
  return {};
}

bool pool_map_remove(const StateLock&, PoolMap& map, const Pubkey& address) {
  const uint32_t seq = map.entries.seq_of(address);
  if (seq == PoolEntries::kNone) return false;
  // Read before the erase below blanks the record, as the index key and the totals need it.
  const uint64_t tvl = map.entries.at(seq).tvl;
  map.by_tvl.erase({tvl, seq});
  map.entries.erase(address);
  map.exact_tvl -= tvl;
  if (tvl == 0) --map.empty_now;
  map.total_tvl = clamp_to_u64(map.exact_tvl);
  ++map.revision;
  return true;
}

std::optional<PoolInfo> pool_map_get(const StateLock& held, const PoolMap& map,
                                     const Pubkey& address) {
  const PoolInfo* info = pool_by_key(held, map, address);
  if (info == nullptr) return std::nullopt;
  return *info;
}

const PoolInfo* pool_by_key(const StateLock&, const PoolMap& map, const Pubkey& address) {
  return map.entries.find(address);
}

PoolsByTvl pools_by_tvl(const StateLock&, const PoolMap& map) {
  return {map, 0, map.by_tvl.size()};
}

PoolsByTvl listed_pools(const StateLock&, const PoolMap& map, bool show_empty) {
  const size_t all = map.by_tvl.size();
  // Empty pools are cut from the end of the tvl order: of 4 pools with 1 empty, 3 are listed. The
  // minimum keeps the unsigned subtraction from wrapping.
  return {map, 0, show_empty ? all : all - std::min<size_t>(map.empty_now, all)};
}

}  // namespace vmr::tui
