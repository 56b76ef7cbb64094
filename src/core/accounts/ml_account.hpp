// On-chain learning brains ("MLBRAIN!") that tune a pool's fee and amplification: the decoded
// brain with its Q-table of 27 states by 9 actions, and the names of actions and states.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/base58.hpp"
#include "core/error.hpp"

namespace vmr {

inline constexpr std::string_view kMlBrainMagic = "MLBRAIN!";
inline constexpr size_t kMlBrainMinSize = 1192;  // the account is 8,192 bytes; the rest is not read
inline constexpr uint64_t kMlBrainListDataSize = 8192;
inline constexpr size_t kMlStates = 27;
inline constexpr size_t kMlActions = 9;

struct MlBrain {
  std::array<uint8_t, 8> discriminator{};
  Pubkey pool;
  Pubkey authority;
  bool enabled = false;
  bool auto_apply = false;
  uint8_t last_action = 0;  // 0..8
  uint8_t last_state = 0;   // 0..26
  bool is_stable = false;
  uint16_t word_77 = 0;
  uint8_t byte_79 = 0;
  uint16_t observations = 0;
  uint16_t train_count = 0;
  uint32_t epoch = 0;
  uint32_t last_train_slot = 0;
  uint32_t last_action_slot = 0;
  uint16_t alpha = 0;    // thousandths
  uint16_t epsilon = 0;  // thousandths
  uint16_t min_fee = 0;
  uint16_t max_fee = 0;
  uint16_t min_amp = 0;
  uint16_t max_amp = 0;
  uint16_t word_108 = 0;
  uint16_t word_110 = 0;
  uint32_t word_112 = 0;
  std::array<uint64_t, 6> words_116{};
  // Reward weights; all five zero means the protocol's defaults apply.
  uint16_t w_stability = 0;
  uint16_t w_volume = 0;
  uint16_t w_traders = 0;
  uint16_t w_tvl = 0;
  uint16_t w_fees = 0;
  uint32_t word_174 = 0;
  uint16_t word_178 = 0;
  std::array<uint64_t, 4> ema{};  // the words at 180, 188, 196 and 204
  uint32_t word_212 = 0;
  uint32_t word_216 = 0;
  std::array<std::array<int32_t, kMlActions>, kMlStates> q_table{};  // [state][action]
};

// Decodes the first 1,192 bytes. Errors: InvalidDataSize (fewer), InvalidDiscriminator.
Result<MlBrain> parse_ml_brain_account(std::span<const uint8_t> data);

// Command words "hold", "fee+", ... "lot-" and labels "HOLD", "FEE+", ... "LOT-" of actions 0..8;
// "?" outside that range.
std::string_view ml_action_word(uint8_t action);
std::string_view ml_action_label(uint8_t action);

// A state's three trends (0 falling, 1 steady, 2 rising): min(state / 9, 2), (state / 3) mod 3,
// state mod 3.
struct MlStateTrends {
  uint8_t t1 = 0;  // price (stable pool) or volatility (volatile pool)
  uint8_t t2 = 0;  // volume
  uint8_t t3 = 0;  // TVL
};
MlStateTrends ml_state_trends(uint8_t state);

}  // namespace vmr
