// The two-token pool account ("POOLSWAP", 1,024 bytes): its decoded record with the hourly and
// daily candle rings, candle arithmetic, and the parts of pool discovery that need no network
// (the listing filters, PoolListEntry and PoolTypeFilter).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/base58.hpp"
#include "core/error.hpp"

namespace vmr {

inline constexpr std::string_view kPoolMagic = "POOLSWAP";
inline constexpr size_t kPoolAccountSize = 1024;
// getProgramAccounts filters of pool discovery, in this order: dataSize, then memcmp of the magic.
inline constexpr uint64_t kPoolListDataSize = kPoolAccountSize;
inline constexpr size_t kPoolListMagicOffset = 0;

inline constexpr size_t kHourlyCandleCount = 24;
inline constexpr size_t kDailyCandleCount = 7;

// One 12-byte price candle. Prices are scaled by kCandlePriceScale; volume is in units of 10^9 raw.
inline constexpr double kCandlePriceScale = 1'000'000.0;
struct Candle {
  uint32_t open = 0;  // 0 together with volume 0: the slot was never written
  uint16_t high_delta = 0;
  uint16_t low_delta = 0;
  int16_t close_delta = 0;
  uint16_t volume = 0;

  friend bool operator==(const Candle&, const Candle&) = default;
};

// Candle prices in u32: high and a rising close saturate at 4,294,967,295; low and a falling
// close stop at 0.
uint32_t candle_high(const Candle& c);
uint32_t candle_low(const Candle& c);
uint32_t candle_close(const Candle& c);
// True when open and volume are both 0 (a slot the program never wrote).
bool candle_is_empty(const Candle& c);
// Ring position of the k-th candle oldest first (k = 0 .. count-1): (newest + 1 + k) mod count.
size_t candle_ring_slot(uint8_t newest_index, size_t k, size_t count);

struct PoolAccount {
  std::array<uint8_t, 8> discriminator{};
  Pubkey authority;
  Pubkey mint0;
  Pubkey mint1;
  Pubkey vault0;
  Pubkey vault1;
  Pubkey lp_mint;
  uint64_t amp = 0;       // above 1: stable pool; 0 or 1: volatile
  uint64_t word_208 = 0;  // the program's own; no client reads it
  uint64_t target_amp = 0;
  int64_t ramp_start = 0;
  int64_t ramp_end = 0;
  uint64_t fee_bps = 0;
  uint64_t admin_fee = 0;  // percent of the swap fee
  uint64_t balance0 = 0;
  uint64_t balance1 = 0;
  uint64_t lp_supply = 0;
  uint64_t admin_fee0 = 0;
  uint64_t admin_fee1 = 0;
  uint64_t volume0 = 0;
  uint64_t volume1 = 0;
  bool paused = false;
  uint8_t bump = 0;
  uint8_t vault0_bump = 0;
  uint8_t vault1_bump = 0;
  uint8_t lp_bump = 0;
  std::array<uint8_t, 3> pad_317{};
  Pubkey pending_authority;  // all zero when no transfer is pending
  int64_t pending_authority_time = 0;
  uint64_t pending_amp = 0;
  int64_t amp_commit_time = 0;
  uint64_t trade_count = 0;
  uint64_t trade_sum = 0;
  uint32_t trade_max = 0;
  uint32_t trade_min = 0;
  uint32_t hour_slot = 0;
  uint32_t day_slot = 0;
  uint8_t hourly_index = 0;  // newest hourly candle
  uint8_t daily_index = 0;   // newest daily candle
  std::array<uint8_t, 6> pad_410{};
  // Configuration block at 416..543: circuit breaker, rate limit, oracle.
  uint8_t cb_enabled = 0;
  uint8_t cb_triggered = 0;
  uint16_t cb_price_dev_bps = 0;
  uint16_t cb_volume_mult = 0;
  std::array<uint8_t, 2> pad_422{};
  uint32_t cb_cooldown_slots = 0;
  uint32_t cb_auto_resume_slots = 0;
  uint32_t cb_triggered_slot = 0;
  uint32_t cb_last_price = 0;
  uint32_t cb_avg_volume = 0;
  std::array<uint8_t, 4> pad_444{};
  uint8_t rl_enabled = 0;
  std::array<uint8_t, 7> pad_449{};
  uint64_t rl_max_volume = 0;  // 0: unlimited
  uint32_t rl_max_swaps = 0;   // 0: unlimited
  uint32_t rl_epoch = 0;
  uint64_t rl_epoch_volume = 0;
  uint8_t oracle_enabled = 0;
  std::array<uint8_t, 3> pad_481{};
  uint32_t oracle_max_staleness = 0;
  uint32_t oracle_max_dev_bps = 0;
  Pubkey oracle0;
  // The on-chain field runs 12 bytes past the configuration block into the first hourly candle;
  // only its 20 bytes inside the block (524..543) are taken, the last 12 bytes are zero.
  Pubkey oracle1;
  std::array<Candle, kHourlyCandleCount> hourly_candles{};
  std::array<Candle, kDailyCandleCount> daily_candles{};
  std::array<uint8_t, 108> reserved{};
};

// Decodes the first 1,024 bytes (longer data is accepted, the excess ignored).
// Errors: InvalidDataSize (shorter than 1,024), InvalidDiscriminator (magic differs).
Result<PoolAccount> parse_pool_account(std::span<const uint8_t> data);

// Which pools discovery keeps.
enum class PoolTypeFilter { Stable, Volatile, All };

// The fields of a pool that a listing shows, under their PoolAccount names. A listing of
// thousands of pools keeps these rather than whole accounts: a tenth of the memory, and the
// candle rings are never decoded.
struct PoolListFields {
  Pubkey mint0;
  Pubkey mint1;
  uint64_t amp = 0;
  uint64_t fee_bps = 0;
  uint64_t balance0 = 0;
  uint64_t balance1 = 0;
};

// The listed fields of `pool`.
PoolListFields pool_list_fields(const PoolAccount& pool);

// Decodes the listed fields alone, with the checks and errors of parse_pool_account: gives
// pool_list_fields(*parse_pool_account(data)) whenever that succeeds, its error otherwise.
Result<PoolListFields> parse_pool_list_fields(std::span<const uint8_t> data);

// The fields of a pool that a live view of every pool reads, under their PoolAccount names: its
// lists, details and charts, its scores and its routes and swaps. Two thirds of a decoded
// account; the configuration block, the authority transfer and the program's own words are left
// out.
struct PoolViewFields {
  Pubkey mint0;
  Pubkey mint1;
  Pubkey vault0;
  Pubkey vault1;
  Pubkey lp_mint;
  uint64_t amp = 0;
  uint64_t target_amp = 0;
  int64_t ramp_end = 0;
  uint64_t fee_bps = 0;
  uint64_t admin_fee = 0;
  uint64_t balance0 = 0;
  uint64_t balance1 = 0;
  uint64_t lp_supply = 0;
  uint64_t admin_fee0 = 0;
  uint64_t admin_fee1 = 0;
  uint64_t volume0 = 0;
  uint64_t volume1 = 0;
  uint64_t trade_count = 0;
  bool paused = false;
  uint8_t hourly_index = 0;
  uint8_t daily_index = 0;
  std::array<Candle, kHourlyCandleCount> hourly_candles{};
  std::array<Candle, kDailyCandleCount> daily_candles{};

  friend bool operator==(const PoolViewFields&, const PoolViewFields&) = default;
};

// The viewed fields of `pool`.
PoolViewFields pool_view_fields(const PoolAccount& pool);

// Decodes the viewed fields alone, with the checks and errors of parse_pool_account: gives
// pool_view_fields(*parse_pool_account(data)) whenever that succeeds, its error otherwise.
Result<PoolViewFields> parse_pool_view_fields(std::span<const uint8_t> data);

// True when the filter keeps the pool: stable keeps amp > 1, volatile amp <= 1, all every pool.
bool pool_matches_filter(const PoolAccount& pool, PoolTypeFilter filter);
bool pool_matches_filter(const PoolListFields& pool, PoolTypeFilter filter);

// One element of pool discovery, over the whole decoded pool (PoolListEntry) or over only the
// fields a listing shows (PoolListRow).
template <class Pool>
struct BasicPoolListEntry {
  Pool pool;
  uint64_t tvl = 0;  // balance0 + balance1 raw, saturating; no price weighting
  Pubkey address;
  bool is_stable = false;  // amp >= 2
};
using PoolListEntry = BasicPoolListEntry<PoolAccount>;
using PoolListRow = BasicPoolListEntry<PoolListFields>;

PoolListEntry make_pool_list_entry(const Pubkey& address, const PoolAccount& pool);
PoolListRow make_pool_list_row(const Pubkey& address, const PoolListFields& pool);

}  // namespace vmr
