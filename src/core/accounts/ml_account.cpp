/*
 * Decodes the learning brain of a pool and names its actions and states. The parser checks length
 * and magic, then copies scalar fields and finally the Q-table. The naming helpers take any byte,
 * so stored actions and states can be passed in without a range check.
 */
#include "core/accounts/ml_account.hpp"

#include <algorithm>

#include "core/accounts/account_check.hpp"
#include "core/little_endian.hpp"

namespace vmr {
namespace {

// The table takes 27 * 9 * 4 = 972 bytes, so it ends at 220 + 972 = 1192, the minimum account
// size.
constexpr size_t kQTableOffset = 220;
// Both tables are indexed by action number and must keep the same order.
constexpr std::array<std::string_view, kMlActions> kActionWords = {
    "hold", "fee+", "fee-", "amp+", "amp-", "farm+", "farm-", "lot+", "lot-"};
constexpr std::array<std::string_view, kMlActions> kActionLabels = {
    "HOLD", "FEE+", "FEE-", "AMP+", "AMP-", "FRM+", "FRM-", "LOT+", "LOT-"};

}  // namespace

Result<MlBrain> parse_ml_brain_account(std::span<const uint8_t> data) {
  auto checked = check_account(data, kMlBrainMinSize, kMlBrainMagic);
  if (!checked) return fail(checked.error());
  const ByteReader& r = *checked;
  MlBrain m;
  m.discriminator = r.bytes<8>(0);
  m.pool = r.pubkey(8);
  m.authority = r.pubkey(40);
  m.enabled = r.u8(72) != 0;
  m.auto_apply = r.u8(73) != 0;
  m.last_action = r.u8(74);
  m.last_state = r.u8(75);
  m.is_stable = r.u8(76) != 0;
  m.word_77 = r.u16(77);
  m.byte_79 = r.u8(79);
  m.observations = r.u16(80);
  m.train_count = r.u16(82);
  m.epoch = r.u32(84);
  m.last_train_slot = r.u32(88);
  m.last_action_slot = r.u32(92);
  m.alpha = r.u16(96);
  m.epsilon = r.u16(98);
  m.min_fee = r.u16(100);
  m.max_fee = r.u16(102);
  m.min_amp = r.u16(104);
  m.max_amp = r.u16(106);
  m.word_108 = r.u16(108);
  m.word_110 = r.u16(110);
  m.word_112 = r.u32(112);
  for (size_t i = 0; i < m.words_116.size(); ++i) m.words_116[i] = r.u64(116 + 8 * i);
  m.w_stability = r.u16(164);
  m.w_volume = r.u16(166);
  m.w_traders = r.u16(168);
  m.w_tvl = r.u16(170);
  m.w_fees = r.u16(172);
  m.word_174 = r.u32(174);
  m.word_178 = r.u16(178);
  for (size_t i = 0; i < m.ema.size(); ++i) m.ema[i] = r.u64(180 + 8 * i);
  m.word_212 = r.u32(212);
  m.word_216 = r.u32(216);
  // Rows are states, 9 signed 32-bit values or 36 bytes each. State 13, action 3 is read at 220 +
  // 468 + 12 = 700.
  for (size_t s = 0; s < kMlStates; ++s)
    for (size_t a = 0; a < kMlActions; ++a) m.q_table[s][a] = r.i32(kQTableOffset + 36 * s + 4 * a);
  return m;
}

std::string_view ml_action_word(uint8_t action) {
  return action < kActionWords.size() ? kActionWords[action] : "?";
}

std::string_view ml_action_label(uint8_t action) {
  return action < kActionLabels.size() ? kActionLabels[action] : "?";
}

// Splits the state into three base-3 digits, highest first: 5 gives 0, 1, 2. The cap matters only
// from 27 up, where the first digit would exceed 2: 40 / 9 is 4 and becomes 2, while the other two
// digits are 1 and 1.
MlStateTrends ml_state_trends(uint8_t state) {
  return {static_cast<uint8_t>(std::min(state / 9, 2)), static_cast<uint8_t>((state / 3) % 3),
          static_cast<uint8_t>(state % 3)};
}

}  // namespace vmr
