/*
 * Builds fixed strategy programs out of emitter calls and offers them by name through one table.
 * The order of the calls is the order of the instructions, so moving a call changes the program. A
 * caller looks a preset up with find_preset, or with required_preset when a missing or unknown
 * name should be reported, and passes it to preset_program, which fills in the amounts and runs
 * the builder on an empty program.
 */
#include "trading/strategy/presets.hpp"

#include <fmt/format.h>

#include <iterator>
#include <string>

#include "core/output.hpp"
#include "trading/strategy/emitters.hpp"
#include "trading/strategy/opcodes.hpp"
#include "trading/strategy/printers.hpp"

namespace vmr {
namespace {

// Outside venues by their dex byte (kDexNames).
constexpr uint8_t kDexRaydium = 0;
// The dex number goes into the instruction as it stands: it is the 01 after d0 in d00100000001.
constexpr uint8_t kDexPumpfun = 1;
constexpr uint8_t kDexTamsel = 3;

// The tags the arbitrage presets emit, which name them in the program's log.
constexpr uint8_t kTagGradArb = 66;
// A tag is written as one byte after f0, so 67 appears in the program as f043.
constexpr uint8_t kTagCrossDex = 67;
constexpr uint8_t kTagTamselArb = 68;
constexpr uint8_t kTagDlmmArb = 69;

// An outside swap reads its estimate and its minimum output from two registers: these start at 0.
void zero_ext_registers(StrategyProgram& p, uint8_t first_reg) {
  // A set takes nine bytes and a store two, so this adds 22 bytes and four instructions to the
  // front of a program.
  emit_set(p, 0);
  emit_store(p, first_reg);
  emit_set(p, 0);
  emit_store(p, first_reg + 1);
}

}  // namespace

// The last argument of a swap is a pool slot. The loader puts pool i at slot 3i, so 0 is the first
// pool given and 3 the second.
void build_preset_2hop(StrategyProgram& p) {
  emit_swap(p, 0, 0);
  emit_swap(p, 1, 3);
}

void build_preset_split_50_50(StrategyProgram& p) {
  // The shares are in basis points and add up to 10,000. Each is stored low byte first, 5000 as 88
  // 13.
  emit_split(p, 5000, 5000);
  emit_leg(p);
  emit_swap(p, 0, 0);
  emit_leg(p);
  emit_swap(p, 0, 3);
  emit_merge(p);
}

void build_preset_split_60_40(StrategyProgram& p) {
  emit_split(p, 6000, 4000);
  emit_leg(p);
  emit_swap(p, 0, 0);
  emit_leg(p);
  emit_swap(p, 0, 3);
  emit_merge(p);
}

// Both swaps use slot 0 with the first argument turned from 0 to 1, so the second goes back
// through the same pool.
void build_preset_roundtrip(StrategyProgram& p) {
  emit_swap(p, 0, 0);
  emit_store(p, 0);
  emit_swap(p, 1, 0);
  emit_assert_gt(p);
}

// The loan comes from slot 0 while the swaps use slots 3 and 6, which is why this preset needs
// three pools. The repay takes no slot.
void build_preset_flash_arb(StrategyProgram& p) {
  emit_flash_borrow(p, 0);
  emit_swap(p, 0, 3);
  emit_swap(p, 1, 6);
  emit_flash_repay(p);
  emit_assert_gt(p);
  emit_tag(p, 1);
}

void build_preset_compound(StrategyProgram& p) {
  emit_farm_claim(p);
  emit_store(p, 0);
  emit_pct_half(p);
  emit_swap(p, 0, 0);
  emit_store(p, 1);
  // r0 still holds the amount from before the first halving, so this half is taken from the full
  // amount again: 1,000 gives 500 to the swap and 500 here.
  emit_load_r0(p);
  emit_pct_half(p);
  emit_add_liq(p);
  emit_farm_stake(p);
}

void build_preset_adaptive(StrategyProgram& p) {
  emit_split(p, 5000, 5000);
  // Placed between the split and its first leg, so that the shares are adjusted before a swap uses
  // them.
  emit_adapt_split(p);
  emit_leg(p);
  emit_swap(p, 0, 0);
  emit_leg(p);
  emit_swap(p, 0, 3);
  emit_merge(p);
}

void build_preset_auto_arb(StrategyProgram& p) {
  emit_auto_dir(p, 0, 0);
  emit_auto_dir(p, 3, 1);
  emit_flash_borrow(p, 0);
  emit_swap(p, 0, 0);
  emit_swap(p, 1, 3);
  emit_flash_repay(p);
  emit_assert_gt(p);
}

void build_preset_guarded(StrategyProgram& p) {
  emit_set(p, 1'000'000);
  emit_price_guard(p, 50);
  // The guard needed 1,000,000 as its value, so the swap's amount has to be set afresh after it.
  emit_set(p, 1'000'000'000);
  emit_swap(p, 0, 0);
}

void build_preset_grad_arb(StrategyProgram& p) {
  zero_ext_registers(p, 0);
  // The closing 0 and 1 name the registers zeroed above; they have to match the first_reg passed
  // there.
  emit_ext_swap(p, kDexPumpfun, 0, 0, 0, 1);
  emit_ext_swap(p, kDexRaydium, 1, 12, 0, 1);
  emit_assert_gt(p);
  emit_tag(p, kTagGradArb);
}

void build_preset_cross_dex(StrategyProgram& p) {
  zero_ext_registers(p, 0);
  emit_swap(p, 0, 0);
  emit_ext_swap(p, kDexRaydium, 0, 3, 0, 1);
  emit_assert_gt(p);
  emit_tag(p, kTagCrossDex);
}

void build_preset_tamsel_arb(StrategyProgram& p) {
  zero_ext_registers(p, 0);
  emit_ext_swap(p, kDexTamsel, 0, 0, 0, 1);
  emit_swap(p, 1, 11);
  emit_assert_gt(p);
  emit_tag(p, kTagTamselArb);
}

void build_preset_dlmm_arb(StrategyProgram& p) {
  // The swap reads its estimate and minimum output from r1 and r2; the pair's quote goes to r0.
  zero_ext_registers(p, 1);
  const uint8_t ext_quote[] = {kOpExtQuote, kDexDlmm, 0};
  // The quote goes in as three raw bytes and counts as one instruction, which makes nine in this
  // program.
  emit_direct(p, ext_quote);
  emit_store(p, 0);
  emit_ext_swap(p, kDexDlmm, 3, 0, 1, 2);
  emit_assert_gt(p);
  emit_tag(p, kTagDlmmArb);
}

// The row order is the printed order. The row count must equal kStrategyPresetCount: with too few
// rows the rest would be zeroed, and preset_program would call a null builder. The two presets
// with 0 pools use only outside swaps.
const std::array<StrategyPreset, kStrategyPresetCount> kStrategyPresets = {{
    {"2hop", "2-pool swap chain (A->B->C)", build_preset_2hop, 2},
    {"split-50-50", "50/50 split across 2 pools", build_preset_split_50_50, 2},
    {"split-60-40", "60/40 split across 2 pools", build_preset_split_60_40, 2},
    {"roundtrip", "A->B->A round-trip (fee check)", build_preset_roundtrip, 1},
    {"flash-arb", "Flash borrow->swap->swap->repay (3 pools)", build_preset_flash_arb, 3},
    {"compound", "Claim->swap->addLiq->restake", build_preset_compound, 1},
    {"adaptive", "Self-modifying split (auto-adjusts by pool depth)", build_preset_adaptive, 2},
    {"auto-arb", "Flash arb with auto-direction detection", build_preset_auto_arb, 2},
    {"guarded", "Swap with price guard (stale execution protection)", build_preset_guarded, 1},
    {"grad-arb", "PumpFun graduation arb: buy bonding curve, sell Raydium", build_preset_grad_arb,
     0},
    {"cross-dex", "Velmor -> Raydium cross-DEX arbitrage", build_preset_cross_dex, 1},
    {"tamsel-arb", "Tamsel -> Velmor arbitrage", build_preset_tamsel_arb, 1},
    {"dlmm-arb", "Meteora DLMM swap with bin-staleness guard (18 accounts)", build_preset_dlmm_arb,
     0},
}};

StrategyProgram preset_program(const StrategyPreset& preset, uint64_t total_in, uint64_t min_out,
                               uint8_t exec) {
  StrategyProgram program;
  program.total_in = total_in;
  program.min_out = min_out;
  program.exec = exec;
  // Builders append, so the program has to be empty at this point.
  preset.builder(program);
  return program;
}

std::optional<StrategyPreset> find_preset(std::string_view name) {
  for (const StrategyPreset& preset : kStrategyPresets) {
    if (preset.name == name) return preset;
  }
  return std::nullopt;
}

Result<StrategyPreset> required_preset(std::optional<std::string_view> name) {
  // Only an absent name counts as missing; an empty one goes through the lookup and is reported as
  // unknown.
  if (!name) {
    print_preset_required();
    return fail(Error::InvalidArgument);
  }
  auto preset = find_preset(*name);
  if (!preset) {
    print_unknown_preset(*name);
    return fail(Error::InvalidArgument);
  }
  return *preset;
}

void print_preset_list() {
  // The list is gathered in one string so that it goes out in a single write.
  std::string text = "Available strategy presets:\n\n";
  for (const StrategyPreset& preset : kStrategyPresets) {
    fmt::format_to(std::back_inserter(text), "  {:<16} {} ({} pool{})\n", preset.name,
                   preset.description, preset.pools_needed, preset.pools_needed == 1 ? "" : "s");
  }
  text += "\nUsage: vmr strategy sim --preset <name> [--pool <addr>]... [--amount <n>] [--trace]\n";
  stderr_write(text);
}

}  // namespace vmr
