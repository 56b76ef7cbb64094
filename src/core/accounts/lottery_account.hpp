// Lottery accounts, in their two readings: LotteryAccount ("LOTTERY!", read by the lottery
// commands) and LotteryAccountExt ("!YRETTOL", a different field order, read by the tool server
// and the terminal application).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/base58.hpp"
#include "core/error.hpp"

namespace vmr {

inline constexpr std::string_view kLotteryMagic = "LOTTERY!";
inline constexpr size_t kLotteryAccountMinSize = 152;

// The bytes of "LOTTERY!" in reverse order.
inline constexpr std::string_view kLotteryExtMagic = "!YRETTOL";
inline constexpr size_t kLotteryExtAccountMinSize = 203;
// Listings of the extended reading filter on dataSize 256 and memcmp of its magic at offset 0.
inline constexpr uint64_t kLotteryExtListDataSize = 256;
inline constexpr size_t kLotteryExtListMagicOffset = 0;

struct LotteryAccount {
  std::array<uint8_t, 8> discriminator{};
  Pubkey pool;  // the pool whose LP tokens buy tickets
  Pubkey authority;
  Pubkey vault;
  uint64_t ticket_price = 0;  // LP raw units
  uint64_t total_tickets = 0;
  uint64_t prize_pool = 0;  // LP raw units
  int64_t end_time = 0;
  uint64_t winning_ticket = 0;
  bool drawn = false;
  bool claimed = false;
};

struct LotteryAccountExt {
  std::array<uint8_t, 8> discriminator{};
  Pubkey pool;
  Pubkey authority;
  Pubkey vault;
  Pubkey lp_mint;
  uint64_t ticket_price = 0;
  int64_t end_time = 0;
  Pubkey winner;
  uint64_t total_tickets = 0;
  uint64_t total_lp_locked = 0;
  bool drawn = false;
  bool claimed = false;
  uint8_t bump = 0;
};

// Nothing when the data has 151 bytes or fewer or does not begin with "LOTTERY!" (the caller
// prints its own message).
std::optional<LotteryAccount> parse_lottery_account(std::span<const uint8_t> data);

// Errors: InvalidDataSize (202 bytes or fewer), InvalidDiscriminator (not "!YRETTOL").
Result<LotteryAccountExt> parse_lottery_account_ext(std::span<const uint8_t> data);

}  // namespace vmr
