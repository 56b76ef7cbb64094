/*
 * Turns the raw bytes of an ML brain account into a readable report on standard error.
 * print_ml_brain_state drives it: it prints the sizes, stops if the data is too short for the
 * magic or carries another one, and then prints each section whose end the data reaches. The
 * header and weights are printed field by field from fixed offsets, while format_ml_best_actions
 * returns its part as a string, which can be tested without capturing output. The size checks come
 * before the reads they cover, and the helpers rely on them.
 */
#include "protocol/ml/brain_report.hpp"

#include <fmt/format.h>

#include <array>

#include "core/accounts/account_check.hpp"
#include "core/accounts/ml_account.hpp"
#include "core/console.hpp"
#include "core/little_endian.hpp"
#include "core/output.hpp"

namespace vmr {
namespace {

// End of the last header field, the u16 at 102.
constexpr size_t kHeaderBytes = 104;
// Lower than the weights' own limit, so data of 170 to 173 bytes gets the heading with no lines
// under it.
constexpr size_t kWeightsHeadingBytes = 170;
constexpr size_t kWeightsBytes = 174;
// With 27 states of 36 bytes the table ends at 220 + 972 = 1192.
constexpr size_t kQTableOffset = 220;
// Nine actions, each a 4-byte signed value.
constexpr size_t kQRowBytes = 36;
// Values a row holds before any training: not worth a line.
constexpr int32_t kUntrainedValues[] = {0, 50};

std::string_view flag_yes_no(uint8_t flag) { return flag != 0 ? "Yes" : "No"; }

// The label column of the report's fields.
constexpr size_t kBrainFieldWidth = 14;

// Needs kHeaderBytes of data. "Last Action:" appears twice: first the action code at 74, then the
// slot at 92.
void print_header(const ByteReader& r) {
  print_field("Pool:", kBrainFieldWidth, to_base58_or(r.pubkey(8), "?"));
  print_field("Authority:", kBrainFieldWidth, to_base58_or(r.pubkey(40), "?"));
  print_field("Enabled:", kBrainFieldWidth, flag_yes_no(r.u8(72)));
  print_field("Auto-Apply:", kBrainFieldWidth, flag_yes_no(r.u8(73)));
  print_field("Last Action:", kBrainFieldWidth, r.u8(74));
  print_field("Last State:", kBrainFieldWidth, r.u8(75));
  print_field("Pool Type:", kBrainFieldWidth, r.u8(76) != 0 ? "Stable" : "Volatile");
  print_field("Observations:", kBrainFieldWidth, r.u16(80));
  print_field("Train Count:", kBrainFieldWidth, r.u16(82));
  print_field("Epoch:", kBrainFieldWidth, r.u32(84));
  print_field("Last Train:", kBrainFieldWidth, fmt::format("slot {}", r.u32(88)));
  print_field("Last Action:", kBrainFieldWidth, fmt::format("slot {}", r.u32(92)));
  print_field("Alpha:", kBrainFieldWidth, fmt::format("{}/1000", r.u16(96)));
  print_field("Epsilon:", kBrainFieldWidth, fmt::format("{}/1000", r.u16(98)));
  print_field("Fee Range:", kBrainFieldWidth, fmt::format("{}-{} bps", r.u16(100), r.u16(102)));
}

void print_weights(const ByteReader& r) {
  const std::array<uint16_t, 5> weights = {r.u16(164), r.u16(166), r.u16(168), r.u16(170),
                                           r.u16(172)};
  bool any = false;
  for (uint16_t w : weights) any = any || w != 0;
  // One non-zero weight is enough to print all five, zeros included.
  if (!any) {
    stderr_write("  Using defaults (weights all zero = not configured)\n");
    return;
  }
  constexpr std::array<std::string_view, 5> kLabels = {
      "  Stability:", "  Volume:", "  Traders:", "  TVL:", "  Fees:"};
  for (size_t i = 0; i < weights.size(); ++i) {
    print_field(kLabels[i], kBrainFieldWidth, fmt::format("{}/1000", weights[i]));
  }
}

}  // namespace

std::string format_ml_best_actions(std::span<const uint8_t> data) {
  const ByteReader r(data);
  std::string text;
  size_t printed = 0;
  // The cap counts printed rows, so skipped states do not use it up.
  for (size_t state = 0; state < kMlStates && printed < kMlReportMaxRows; ++state) {
    const size_t row = kQTableOffset + kQRowBytes * state;
    uint8_t best_action = 0;
    int32_t best = r.i32(row);
    for (uint8_t action = 1; action < kMlActions; ++action) {
      const int32_t q = r.i32(row + 4 * action);
      // Strictly greater, so the earlier action wins a tie.
      if (q > best) {
        best = q;
        best_action = action;
      }
    }
    // The test is on the row's maximum alone: a row of zeros and one -9 has maximum 0 and is
    // skipped.
    bool untrained = false;
    for (int32_t v : kUntrainedValues) untrained = untrained || best == v;
    if (untrained) continue;
    text += fmt::format("  State {:>2}: {} (Q={})\n", state, ml_action_label(best_action), best);
    ++printed;
  }
  if (printed == 0) text += "  No learned Q-values yet (need training)\n";
  return text;
}

void print_ml_brain_state(std::span<const uint8_t> data, uint64_t lamports) {
  print_field("Account Size:", kBrainFieldWidth, fmt::format("{} bytes", data.size()));
  print_field("Lamports:", kBrainFieldWidth, lamports);
  const ByteReader r(data);
  if (data.size() < kAccountMagicSize) {
    stderr_write("Account too small for ML brain\n");
    return;
  }
  if (!r.matches(0, kMlBrainMagic)) {
    stderr_write("Warning: Not a valid ML brain account (wrong discriminator)\n");
    return;
  }
  stderr_write("Discriminator: MLBRAIN! (valid)\n");
  if (data.size() >= kHeaderBytes) print_header(r);
  if (data.size() >= kWeightsHeadingBytes) stderr_write("\nV2 Reward Weights (if configured):\n");
  if (data.size() >= kWeightsBytes) print_weights(r);
  // format_ml_best_actions does no size check of its own.
  if (data.size() >= kMlBrainMinSize) {
    stderr_write("\nQ-Table Best Actions (top states):\n" + format_ml_best_actions(data));
  }
}

}  // namespace vmr
