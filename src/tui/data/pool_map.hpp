// The terminal application's map of every two-token pool, keyed by the pool account's address,
// with the counters the Stats panel shows. The live-update and polling threads write it and every
// panel reads it, all under the state lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/accounts/pool_account.hpp"
#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/little_endian.hpp"
#include "tui/data/mint_label.hpp"

namespace vmr::tui {

class StateLock;

struct PoolInfo {
  PoolAccount pool;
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

// Addresses are hashes or curve points, so their first bytes are already well spread.
struct PubkeyHash {
  size_t operator()(const Pubkey& key) const {
    uint64_t h;
    std::memcpy(&h, key.bytes.data(), sizeof h);
    return static_cast<size_t>(h * 0x9E3779B97F4A7C15ull);
  }
};

struct PoolMap {
  std::unordered_map<Pubkey, PoolInfo, PubkeyHash> entries;
  uint64_t total_tvl = 0;  // saturating sum of every entry's tvl
  // The same sum without the cap, kept up to date by each upsert, so that one pool's update costs
  // no pass over every pool: total_tvl is this sum capped at 2^64 - 1.
  u128 exact_tvl = 0;
  // Counted once per address, when it is first inserted; later updates never move a pool.
  uint32_t pools_added = 0;
  uint32_t stable_pools = 0;    // amplification 2 or more at first insertion
  uint32_t volatile_pools = 0;  // amplification below 2 at first insertion
  uint32_t empty_pools = 0;     // both balances zero at first insertion
};

// Decodes `data` as a pool account and stores it under `address`, replacing any earlier value.
// Bytes that are not a pool account change nothing and still succeed. Error: OutOfMemory when a
// new entry finds no room (it is then not stored and not counted).
Result<void> pool_map_upsert(const StateLock& held, PoolMap& map, const Pubkey& address,
                             std::span<const uint8_t> data);

// A copy of the stored value.
std::optional<PoolInfo> pool_map_get(const StateLock& held, const PoolMap& map,
                                     const Pubkey& address);

// The stored value itself, valid only while `held` is: take a copy to keep it longer.
const PoolInfo* pool_by_key(const StateLock& held, const PoolMap& map, const Pubkey& address);

// Every pool, copied and sorted by tvl, largest first; equal tvl keeps the map's order.
// Error: OutOfMemory when the copy cannot be made.
Result<std::vector<PoolInfo>> sorted_pool_list(const StateLock& held, const PoolMap& map);

}  // namespace vmr::tui
