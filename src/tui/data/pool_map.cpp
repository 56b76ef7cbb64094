/*
 * Stores decoded pools by address and keeps running totals beside them, so that an update adjusts
 * the sums by one pool's change instead of adding up the whole map. Lookups and the sorted list
 * read the same entries. Every public function takes a StateLock it does not use to lock anything:
 * the parameter makes the caller show that it holds the lock.
 */
#include "tui/data/pool_map.hpp"

#include <algorithm>
#include <limits>
#include <new>

#include "core/clock.hpp"

namespace vmr::tui {

namespace {

// Wrapping would turn a huge sum into a small one and sort the largest pools last.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  uint64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<uint64_t>::max() : sum;
}

void put_label(const Pubkey& mint, std::array<char, kSymbolBytes>& symbol, uint8_t& len,
               uint8_t& decimals) {
  const MintLabel label = mint_label(mint);
  symbol = label.symbol;
  len = label.symbol_len;
  decimals = label.decimals;
}

}  // namespace

Result<void> pool_map_upsert(const StateLock&, PoolMap& map, const Pubkey& address,
                             std::span<const uint8_t> data) {
  auto pool = parse_pool_account(data);
  if (!pool) return {};

  PoolInfo info;
  info.pool = *pool;
  info.tvl = saturating_add(pool->balance0, pool->balance1);
  info.updated_at = now_ms() / 1000;
  info.address = address;
  put_label(pool->mint0, info.symbol0, info.symbol0_len, info.decimals0);
  put_label(pool->mint1, info.symbol1, info.symbol1_len, info.decimals1);

  auto it = map.entries.find(address);
  if (it != map.entries.end()) {
    // The old share leaves the sum before the entry is overwritten; the new one is added below for
    // both branches. With a sum of 500, a pool going from 100 to 130 gives 400, then 530.
    map.exact_tvl -= it->second.tvl;
    it->second = info;
  } else {
    try {
      // Inserted before any counter moves, so a failed allocation leaves the totals as they were.
      map.entries.emplace(address, info);
    } catch (const std::bad_alloc&) {
      return fail(Error::OutOfMemory);
    }
    ++map.pools_added;
    if (pool->amp >= 2) {
      ++map.stable_pools;
    } else {
      ++map.volatile_pools;
    }
    if (pool->balance0 == 0 && pool->balance1 == 0) ++map.empty_pools;
  }

  map.exact_tvl += info.tvl;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // Only the shown total is capped. Subtracting from a capped value would lose the part above the
  // cap, and the total would be wrong once a large pool shrank.
  map.total_tvl = map.exact_tvl > kMax ? kMax : static_cast<uint64_t>(map.exact_tvl);
  return {};
}

std::optional<PoolInfo> pool_map_get(const StateLock& held, const PoolMap& map,
                                     const Pubkey& address) {
  const PoolInfo* info = pool_by_key(held, map, address);
  if (info == nullptr) return std::nullopt;
  return *info;
}

const PoolInfo* pool_by_key(const StateLock&, const PoolMap& map, const Pubkey& address) {
  auto it = map.entries.find(address);
  return it == map.entries.end() ? nullptr : &it->second;
}

Result<std::vector<PoolInfo>> sorted_pool_list(const StateLock&, const PoolMap& map) {
  try {
    std::vector<PoolInfo> pools;
    pools.reserve(map.entries.size());
    for (const auto& [key, info] : map.entries) pools.push_back(info);
    // The comparison must stay strict: with >=, equal pools would each come before the other,
    // which the sort does not allow.
    std::stable_sort(pools.begin(), pools.end(),
                     [](const PoolInfo& a, const PoolInfo& b) { return a.tvl > b.tvl; });
    return pools;
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
}

}  // namespace vmr::tui
