/*
 * Pins the bytecode of the presets and intents as hex, along with the preset table, the name
 * lookup and the printed list. expect_program runs a builder and compares the bytes, the length
 * and the instruction count. The case arrays are matched by index, against kStrategyPresets for
 * presets and against the IntentKind values for intents, so their order is part of the test. A
 * deliberate change to a builder has to be made in the hex here as well.
 */
#include "trading/strategy/presets.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "core/hex.hpp"
#include "support/captured_stderr.hpp"
#include "trading/strategy/intents.hpp"

namespace vmr {
namespace {

// Eight zero bytes as hex, the 64-bit operand of a set or an assert. It must be defined before the
// two strings below, which are built from it during start-up in order of definition.
const std::string kZero8 = "0000000000000000";
const std::string kAssertGt = "40" + kZero8;
const std::string kSetZero = "20" + kZero8;

struct ProgramCase {
  std::string_view name;
  StrategyBuilder builder;
  std::string bytes;
  // Instructions, not bytes: 2hop has eight bytes but 2 instructions.
  uint8_t n_ops;
};

// The programs as the instruction tables give them, byte for byte.
const std::string kSplit5050Hex = "0202881388130801000000080100000303";
// 238813 occurs twice, once for each halving, with the reload of r0 (1100) before the second.
const std::string kCompound = "6200100023881301000000100111002388135000006000";
// The 50/50 split with c3000300 put in after its first six bytes, hence 7 instructions instead of
// 6.
const std::string kAdaptive = "020288138813c300030801000000080100000303";
// 40420f0000000000 is 1,000,000 low byte first, 32 is the guard's 50, and 00ca9a3b00000000 is
// 1,000,000,000.
const std::string kGuarded = "2040420f0000000000c50000322000ca9a3b0000000001000000";

const ProgramCase kPresetCases[] = {
    {"2hop", build_preset_2hop, "0100000001000103", 2},
    {"split-50-50", build_preset_split_50_50, kSplit5050Hex, 6},
    {"split-60-40", build_preset_split_60_40, "02027017a00f0801000000080100000303", 6},
    {"roundtrip", build_preset_roundtrip, "01000000100001000100" + kAssertGt, 4},
    {"flash-arb", build_preset_flash_arb, "900000010000030100010691" + kAssertGt + "f001", 6},
    {"compound", build_preset_compound, kCompound, 9},
    {"adaptive", build_preset_adaptive, kAdaptive, 7},
    {"auto-arb", build_preset_auto_arb, "c40000c40301900000010000000100010391" + kAssertGt, 7},
    {"guarded", build_preset_guarded, kGuarded, 4},
    {"grad-arb", build_preset_grad_arb,
     kSetZero + "1000" + kSetZero + "1001" + "d00100000001d000010c0001" + kAssertGt + "f042", 8},
    {"cross-dex", build_preset_cross_dex,
     kSetZero + "1000" + kSetZero + "1001" + "01000000d00000030001" + kAssertGt + "f043", 8},
    {"tamsel-arb", build_preset_tamsel_arb,
     kSetZero + "1000" + kSetZero + "1001" + "d003000000010100010b" + kAssertGt + "f044", 8},
    {"dlmm-arb", build_preset_dlmm_arb,
     kSetZero + "1001" + kSetZero + "1002" + "d104001000d00403000102" + kAssertGt + "f045", 9},
};

// Intents that share a preset's builder share its hex. Others only look alike: the second swap of
// arb uses slot 0 where flash-arb uses 6, and the second swap of two_hop has direction byte 00
// where 2hop has 01. smart_swap is four instructions followed by the adaptive program, 4 + 7 = 11.
const ProgramCase kIntentCases[] = {
    {"arb", build_intent_arb, "900000010000030100010091" + kAssertGt + "f001", 6},
    {"two_hop", build_intent_two_hop, "0100000001000003", 2},
    {"split", build_intent_split, kSplit5050Hex, 6},
    {"compound", build_preset_compound, kCompound, 9},
    {"zapin", build_intent_zapin, "10002388130100000010011100238813500000", 7},
    {"adaptive", build_preset_adaptive, kAdaptive, 7},
    {"guarded", build_preset_guarded, kGuarded, 4},
    {"smart_swap", build_intent_smart_swap,
     "c400002040420f0000000000c5000064c6000010a5d4e8000000" + kAdaptive, 11},
};

std::string code_hex(const StrategyProgram& program) {
  // Only the first len bytes are the program; whatever follows in the code buffer is not compared.
  return hex_encode(std::span(program.code).first(program.len));
}

// A builder appends its program and leaves the amounts and the mode as the caller set them.
void expect_program(const ProgramCase& c, StrategyBuilder builder) {
  StrategyProgram program;
  // Three values that differ from one another and from 0, so a builder that reset or mixed up
  // these fields would be noticed.
  program.total_in = 7;
  program.min_out = 3;
  program.exec = 1;
  builder(program);
  EXPECT_EQ(code_hex(program), c.bytes);
  // Two hex digits stand for one byte.
  EXPECT_EQ(program.len, c.bytes.size() / 2);
  EXPECT_EQ(program.n_ops, c.n_ops);
  EXPECT_EQ(program.total_in, 7u);
  EXPECT_EQ(program.min_out, 3u);
  EXPECT_EQ(program.exec, 1u);
}

TEST(StrategyPresets, TableOrderNamesAndPrograms) {
  // This has to stop the test on a mismatch, because the loop uses one index for both tables.
  ASSERT_EQ(kStrategyPresets.size(), std::size(kPresetCases));
  for (size_t i = 0; i < kStrategyPresets.size(); ++i) {
    const ProgramCase& c = kPresetCases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kStrategyPresets[i].name, c.name);
    EXPECT_EQ(kStrategyPresets[i].builder, c.builder);
    expect_program(c, kStrategyPresets[i].builder);
  }
}

TEST(StrategyPresets, IntentPrograms) {
  for (size_t i = 0; i < std::size(kIntentCases); ++i) {
    const ProgramCase& c = kIntentCases[i];
    SCOPED_TRACE(c.name);
    const auto kind = static_cast<IntentKind>(i);
    EXPECT_EQ(intent_name(kind), c.name);
    expect_program(c, c.builder);
    // build_intent_program runs the intent's builder.
    StrategyProgram program;
    // A second, empty program is needed, since builders append to what is there.
    ASSERT_TRUE(build_intent_program(kind, program));
    EXPECT_EQ(code_hex(program), c.bytes);
  }
  StrategyProgram program;
  // Both refused kinds get the same program, so the zero length and count below show that neither
  // call wrote to it.
  EXPECT_FALSE(build_intent_program(IntentKind::help, program));
  EXPECT_FALSE(build_intent_program(IntentKind::unknown, program));
  EXPECT_EQ(program.len, 0u);
  EXPECT_EQ(program.n_ops, 0u);
  EXPECT_EQ(intent_name(IntentKind::help), "help");
  EXPECT_EQ(intent_name(IntentKind::unknown), "unknown");
}

TEST(StrategyPresets, FindPresetByExactName) {
  ASSERT_TRUE(find_preset("2hop").has_value());
  EXPECT_EQ(find_preset("2hop")->pools_needed, 2u);
  ASSERT_TRUE(find_preset("dlmm-arb").has_value());
  EXPECT_EQ(find_preset("dlmm-arb")->description,
            "Meteora DLMM swap with bin-staleness guard (18 accounts)");
  // Near misses: an empty name, another case, a trailing space, a bare prefix and underscores for
  // hyphens. None of them may match.
  for (std::string_view name : {"", "2HOP", "2hop ", "split", "split_50_50", "flash"}) {
    EXPECT_FALSE(find_preset(name).has_value()) << name;
  }
}

TEST(StrategyPresets, PrintPresetList) {
  testing::CapturedStderr err;
  print_preset_list();
  // The pool count at the end of a row comes from pools_needed, with the singular for 1 but not
  // for 0. flash-arb shows "(3 pools)" twice because its description already ends with it.
  EXPECT_EQ(
      err.text,
      "Available strategy presets:\n"
      "\n"
      "  2hop             2-pool swap chain (A->B->C) (2 pools)\n"
      "  split-50-50      50/50 split across 2 pools (2 pools)\n"
      "  split-60-40      60/40 split across 2 pools (2 pools)\n"
      "  roundtrip        A->B->A round-trip (fee check) (1 pool)\n"
      "  flash-arb        Flash borrow->swap->swap->repay (3 pools) (3 pools)\n"
      "  compound         Claim->swap->addLiq->restake (1 pool)\n"
      "  adaptive         Self-modifying split (auto-adjusts by pool depth) (2 pools)\n"
      "  auto-arb         Flash arb with auto-direction detection (2 pools)\n"
      "  guarded          Swap with price guard (stale execution protection) (1 pool)\n"
      "  grad-arb         PumpFun graduation arb: buy bonding curve, sell Raydium (0 pools)\n"
      "  cross-dex        Velmor -> Raydium cross-DEX arbitrage (1 pool)\n"
      "  tamsel-arb       Tamsel -> Velmor arbitrage (1 pool)\n"
      "  dlmm-arb         Meteora DLMM swap with bin-staleness guard (18 accounts) (0 pools)\n"
      "\n"
      "Usage: vmr strategy sim --preset <name> [--pool <addr>]... [--amount <n>] [--trace]\n");
}

}  // namespace
}  // namespace vmr
