// Concentrated-liquidity pools ("CLPOOL!!") and positions ("CLPOSIT!").
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/base58.hpp"
#include "core/error.hpp"

namespace vmr {

inline constexpr std::string_view kClPoolMagic = "CLPOOL!!";
inline constexpr size_t kClPoolMinSize = 112;
inline constexpr uint64_t kClPoolListDataSize = 512;

inline constexpr std::string_view kClPositionMagic = "CLPOSIT!";
inline constexpr size_t kClPositionMinSize = 128;
// Shared with proposals and lotteries: callers decode every result and skip what fails.
inline constexpr uint64_t kClPositionListDataSize = 256;

struct ClPool {
  std::array<uint8_t, 8> discriminator{};
  Pubkey base_pool;  // the two-token pool it extends
  Pubkey authority;
  int16_t tick_lower = 0;
  int16_t tick_upper = 0;
  int16_t current_tick = 0;
  bool initialized = false;
  uint8_t byte_79 = 0;
  uint64_t sqrt_price = 0;  // readers show (sqrt_price / 10^12)^2
  uint64_t liquidity = 0;
  uint64_t fee_growth_0 = 0;
  uint64_t fee_growth_1 = 0;
};

struct ClPosition {
  std::array<uint8_t, 8> discriminator{};
  Pubkey owner;
  Pubkey cl_pool;
  int16_t tick_lower = 0;
  int16_t tick_upper = 0;
  uint32_t word_76 = 0;
  uint64_t liquidity = 0;
  uint64_t fee_inside_0 = 0;
  uint64_t fee_inside_1 = 0;
  uint64_t tokens_owed_0 = 0;
  uint64_t tokens_owed_1 = 0;
  int64_t created_at = 0;
};

// Errors: InvalidDataSize (fewer than 112 bytes), InvalidDiscriminator.
Result<ClPool> parse_cl_pool_account(std::span<const uint8_t> data);
// Errors: InvalidDataSize (fewer than 128 bytes), InvalidDiscriminator.
Result<ClPosition> parse_cl_position_account(std::span<const uint8_t> data);

// tick_upper - tick_lower as a 32-bit signed value (never overflows i16 arithmetic).
int32_t cl_position_width(const ClPosition& p);

}  // namespace vmr
