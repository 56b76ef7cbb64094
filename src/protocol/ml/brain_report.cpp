#include "protocol/ml/brain_report.hpp"

#include <fmt/format.h>

#include <array>

#include "core/accounts/account_check.hpp"
#include "core/accounts/ml_account.hpp"
#include "core/little_endian.hpp"

namespace vmr {
namespace {

constexpr size_t kHeaderBytes = 104;
constexpr size_t kWeightsHeadingBytes = 170;
constexpr size_t kWeightsBytes = 174;
constexpr size_t kQTableOffset = 220;
constexpr size_t kQRowBytes = 36;
// Values a row holds before any training: not worth a line.
constexpr int32_t kUntrainedValues[] = {0, 50};

std::string key_text(const Pubkey& key) {
  std::array<char, kPubkeyBase58Max> buf{};
  std::string_view text = pubkey_to_base58(key, buf);
  return text.empty() ? std::string("?") : std::string(text);
}

std::string_view yes_no(uint8_t flag) { return flag != 0 ? "Yes" : "No"; }

void append_header(std::string& text, const ByteReader& r) {
  text += fmt::format("Pool:         {}\n", key_text(r.pubkey(8)));
  text += fmt::format("Authority:    {}\n", key_text(r.pubkey(40)));
  text += fmt::format("Enabled:      {}\n", yes_no(r.u8(72)));
  text += fmt::format("Auto-Apply:   {}\n", yes_no(r.u8(73)));
  text += fmt::format("Last Action:  {}\n", r.u8(74));
  text += fmt::format("Last State:   {}\n", r.u8(75));
  text += fmt::format("Pool Type:    {}\n", r.u8(76) != 0 ? "Stable" : "Volatile");
  text += fmt::format("Observations: {}\n", r.u16(80));
  text += fmt::format("Train Count:  {}\n", r.u16(82));
  text += fmt::format("Epoch:        {}\n", r.u32(84));
  text += fmt::format("Last Train:   slot {}\n", r.u32(88));
  text += fmt::format("Last Action:  slot {}\n", r.u32(92));
  text += fmt::format("Alpha:        {}/1000\n", r.u16(96));
  text += fmt::format("Epsilon:      {}/1000\n", r.u16(98));
  text += fmt::format("Fee Range:    {}-{} bps\n", r.u16(100), r.u16(102));
}

void append_weights(std::string& text, const ByteReader& r) {
  const std::array<uint16_t, 5> weights = {r.u16(164), r.u16(166), r.u16(168), r.u16(170),
                                           r.u16(172)};
  bool any = false;
  for (uint16_t w : weights) any = any || w != 0;
  if (!any) {
    text += "  Using defaults (weights all zero = not configured)\n";
    return;
  }
  constexpr std::array<std::string_view, 5> kLabels = {
      "  Stability:  ", "  Volume:     ", "  Traders:    ", "  TVL:        ", "  Fees:       "};
  for (size_t i = 0; i < weights.size(); ++i) {
    text += fmt::format("{}{}/1000\n", kLabels[i], weights[i]);
  }
}

}  // namespace

std::string format_ml_best_actions(std::span<const uint8_t> data) {
  const ByteReader r(data);
  std::string text;
  size_t printed = 0;
  for (size_t state = 0; state < kMlStates && printed < kMlReportMaxRows; ++state) {
    const size_t row = kQTableOffset + kQRowBytes * state;
    uint8_t best_action = 0;
    int32_t best = r.i32(row);
    for (uint8_t action = 1; action < kMlActions; ++action) {
      const int32_t q = r.i32(row + 4 * action);
      if (q > best) {
        best = q;
        best_action = action;
      }
    }
    bool untrained = false;
    for (int32_t v : kUntrainedValues) untrained = untrained || best == v;
    if (untrained) continue;
    text += fmt::format("  State {:>2}: {} (Q={})\n", state, ml_action_label(best_action), best);
    ++printed;
  }
  if (printed == 0) text += "  No learned Q-values yet (need training)\n";
  return text;
}

std::string format_ml_brain_state(std::span<const uint8_t> data, uint64_t lamports) {
  std::string text =
      fmt::format("Account Size: {} bytes\nLamports:     {}\n", data.size(), lamports);
  const ByteReader r(data);
  if (data.size() < kAccountMagicSize) {
    text += "Account too small for ML brain\n";
    return text;
  }
  if (!r.matches(0, kMlBrainMagic)) {
    text += "Warning: Not a valid ML brain account (wrong discriminator)\n";
    return text;
  }
  text += "Discriminator: MLBRAIN! (valid)\n";
  if (data.size() >= kHeaderBytes) append_header(text, r);
  if (data.size() >= kWeightsHeadingBytes) text += "\nV2 Reward Weights (if configured):\n";
  if (data.size() >= kWeightsBytes) append_weights(text, r);
  if (data.size() >= kMlBrainMinSize) {
    text += "\nQ-Table Best Actions (top states):\n";
    text += format_ml_best_actions(data);
  }
  return text;
}

}  // namespace vmr
