// The two account layouts of the migration feature besides the pool itself: the external
// migration's MigConfig and the referral link.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/base58.hpp"
#include "core/error.hpp"

namespace vmr {

inline constexpr size_t kMigConfigMinSize = 512;
inline constexpr size_t kRefLinkMinSize = 128;

// MigConfig status byte.
enum class MigConfigStatus : uint8_t { Active = 0, Completed = 1, LpSeeded = 2 };

struct MigConfig {
  Pubkey authority;              // 40
  uint64_t daily_migration_cap;  // 72, 0: unlimited
  uint64_t daily_sol_cap;        // 80, 0: unlimited
  uint64_t migrated_today;       // 88
  uint64_t sol_sold_today;       // 96
  uint32_t day;                  // 104
  uint64_t total_supply;         // 128, 0: unlimited
  uint64_t distributed;          // 136
  std::array<uint8_t, 3> split;  // 144..146: creator, DAO, LP percent
  uint8_t status;                // 147 (MigConfigStatus; other values are unknown)
  uint16_t vesting_rate_bps;     // 148, 0: linear
  uint32_t cooldown_seconds;     // 152
  Pubkey dao_treasury;           // 196
  Pubkey lp_accumulator;         // 228
  uint64_t sol_to_creator;       // 292
  uint64_t sol_to_dao;           // 300
  uint64_t sol_to_lp;            // 308
  uint64_t total_sol;            // 316, lamports
  uint64_t migrated_tokens;      // 324
  uint64_t users;                // 332
  uint64_t tokens_per_sol;       // 340
  bool mint_authority;           // 349 == 1: the config address mints
};

// Decodes a MigConfig (no magic is tested). Data shorter than kMigConfigMinSize: InvalidData.
Result<MigConfig> parse_mig_config(std::span<const uint8_t> data);

struct RefLink {
  Pubkey pool;            // 8
  Pubkey referrer;        // 40
  Pubkey parent;          // 72, all zero: none
  uint64_t total_earned;  // 104, raw new-token units
  uint64_t claimed;       // 112
  uint32_t referrals;     // 120
  uint8_t level;          // 124, from 0
};

// Decodes a RefLink: InvalidData when shorter than kRefLinkMinSize, InvalidDiscriminator without
// the magic "REFLINK!" at 0.
Result<RefLink> parse_ref_link(std::span<const uint8_t> data);

}  // namespace vmr
