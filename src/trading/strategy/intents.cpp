/*
 * Turns an intent into strategy bytecode through one table indexed by the intent's number, which
 * serves both the name lookup and the program lookup. Some rows point straight at preset builders,
 * while others chain emitters whose ops hand the amount on through the accumulator. Builders
 * append, so a caller who wants the intent's ops alone must start with an empty program.
 */
#include "trading/strategy/intents.hpp"

#include <array>
#include <vector>

#include "core/little_endian.hpp"
#include "trading/strategy/emitters.hpp"
#include "trading/strategy/opcodes.hpp"
#include "trading/strategy/presets.hpp"

namespace vmr {
namespace {

// Rows are found by position, so their order must match the enum's values; a row out of place
// would give an intent another one's program.
struct IntentRow {
  std::string_view name;
  void (*builder)(StrategyProgram&);  // none for help and unknown
};

// By IntentKind.
constexpr std::array<IntentRow, 10> kIntents = {{
    {"arb", build_intent_arb},
    {"two_hop", build_intent_two_hop},
    {"split", build_intent_split},
    {"compound", build_preset_compound},
    {"zapin", build_intent_zapin},
    {"adaptive", build_preset_adaptive},
    {"guarded", build_preset_guarded},
    {"smart_swap", build_intent_smart_swap},
    {"help", nullptr},
    {"unknown", nullptr},
}};

// The depth SCALE_D compares a pool's reserves with.
constexpr uint64_t kSmartSwapReferenceDepth = 1'000'000'000'000;

}  // namespace

// The second swap runs the opposite way, back to the borrowed token. Repayment comes before the
// assertion, so the assertion tests what remains after loan and fee: 1,010 with 1,001 owed leaves
// 9.
void build_intent_arb(StrategyProgram& p) {
  emit_flash_borrow(p, 0);
  emit_swap(p, 0, 3);
  emit_swap(p, 1, 0);
  emit_flash_repay(p);
  emit_assert_gt(p);
  emit_tag(p, 1);
}

// Each swap leaves its net output in the accumulator, which the next one takes as its input.
void build_intent_two_hop(StrategyProgram& p) {
  emit_swap(p, 0, 0);
  emit_swap(p, 0, 3);
}

void build_intent_split(StrategyProgram& p) { build_preset_split_50_50(p); }

// The full amount is stored first because the swap overwrites the accumulator. From 1,000, 500 is
// swapped; then 1,000 is reloaded and halved, so 500 reaches the liquidity op.
void build_intent_zapin(StrategyProgram& p) {
  emit_store(p, 0);
  emit_pct_half(p);
  emit_swap(p, 0, 0);
  emit_store(p, 1);
  emit_load_r0(p);
  emit_pct_half(p);
  emit_add_liq(p);
}

void build_intent_smart_swap(StrategyProgram& p) {
  emit_auto_dir(p, 0, 0);
  // The guard reads the accumulator as the expected price scaled by a million, so this must come
  // directly before it. 1,000,000 means one to one: a gap of 10,000 is 100 bps and passes, 10,100
  // is 101 and fails.
  emit_set(p, 1'000'000);
  emit_price_guard(p, 100);
  // SCALE_D on pool slot 0 has no emitter.
  std::vector<uint8_t> scale_depth = {kOpScaleD, 0};
  // The op multiplies the accumulator by the pool's thinner reserve and divides by this reference,
  // so a reserve of 500,000,000,000 halves it.
  put_u64(scale_depth, kSmartSwapReferenceDepth);
  emit_direct(p, scale_depth);
  build_preset_adaptive(p);
}

// A value outside the enum reads as "unknown" instead of indexing past the table.
std::string_view intent_name(IntentKind kind) {
  const auto index = static_cast<size_t>(kind);
  return index < kIntents.size() ? kIntents[index].name : "unknown";
}

// On false the program is left untouched.
bool build_intent_program(IntentKind kind, StrategyProgram& program) {
  const auto index = static_cast<size_t>(kind);
  if (index >= kIntents.size() || kIntents[index].builder == nullptr) return false;
  kIntents[index].builder(program);
  return true;
}

}  // namespace vmr
