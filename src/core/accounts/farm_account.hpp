// Liquidity farms ("FARMSWAP") and users' farm positions ("UFARMSWA").
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/base58.hpp"
#include "core/error.hpp"

namespace vmr {

inline constexpr std::string_view kFarmMagic = "FARMSWAP";
inline constexpr size_t kFarmAccountMinSize = 120;
// Farm listings filter on dataSize alone.
inline constexpr uint64_t kFarmListDataSize = 120;

inline constexpr std::string_view kUserFarmMagic = "UFARMSWA";
inline constexpr size_t kUserFarmAccountMinSize = 96;
// Position listings filter on dataSize 96 and on the owner's 32 bytes at offset 40.
inline constexpr uint64_t kUserFarmListDataSize = 96;
inline constexpr size_t kUserFarmOwnerOffset = 40;

struct FarmAccount {
  std::array<uint8_t, 8> discriminator{};
  Pubkey pool;  // the pool whose LP token is staked
  Pubkey reward_mint;
  uint64_t reward_rate = 0;  // reward tokens per second, raw
  int64_t start_time = 0;
  int64_t end_time = 0;
  uint64_t total_staked = 0;
  uint64_t acc_reward_per_share = 0;  // scaled by 10^12
  int64_t last_update = 0;
};

struct UserFarmPosition {
  std::array<uint8_t, 8> discriminator{};
  Pubkey farm;
  Pubkey owner;
  uint64_t staked = 0;
  uint64_t reward_debt = 0;
  int64_t locked_until = 0;  // 0: not locked
};

// Errors: InvalidDataSize (below 120 bytes), InvalidDiscriminator.
Result<FarmAccount> parse_farm_account(std::span<const uint8_t> data);
// Errors: InvalidDataSize (below 96 bytes), InvalidDiscriminator.
Result<UserFarmPosition> parse_user_farm_position_account(std::span<const uint8_t> data);

}  // namespace vmr
