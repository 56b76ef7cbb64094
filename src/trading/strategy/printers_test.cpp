/*
 * Checks the exact text of the strategy printers. The helper `formatted` runs format_vm_error on a
 * buffer of a chosen size, and `printed` captures what print_sim_result writes to standard error,
 * so each test compares whole strings. One test takes its result from a real interpreter run
 * instead of a hand-built one.
 */
#include "trading/strategy/printers.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/captured_stderr.hpp"
#include "trading/strategy/interpreter_test_support.hpp"

namespace vmr {
namespace {

using testing::kU64Max;

// The returned string is a copy, made while the vector still exists; the view from format_vm_error
// would dangle once the buffer is freed.
std::string formatted(const VmError& e, size_t buffer_size = kVmErrorTextSize) {
  std::vector<char> buffer(buffer_size);
  return std::string(format_vm_error(e, buffer));
}

// The cast lets a test pass codes that have no enumerator, such as 23 or 54. The other fields are
// fixed, so only the name differs in the expected texts.
VmError error_with_code(uint8_t code) {
  return {.acc = 1,
          .expected = 2,
          .op_number = 3,
          .opcode = 0x07,
          .code = static_cast<VmErrorCode>(code)};
}

TEST(StrategyPrinters, FormatVmError) {
  EXPECT_EQ(formatted({.acc = 5,
                       .expected = 10,
                       .op_number = 3,
                       .opcode = 0x22,
                       .code = VmErrorCode::underflow}),
            "underflow at op 3: SUB (acc=5, expected=10)");
  // The short name of an opcode, "???" for a byte that is none.
  EXPECT_EQ(formatted({.acc = 0,
                       .expected = 7,
                       .op_number = 233,
                       .opcode = 0xD2,
                       .code = VmErrorCode::slippage}),
            "slippage at op 233: DLMM_RFNE (acc=0, expected=7)");
  // acc and expected are not set here and print as 0.
  EXPECT_EQ(formatted({.op_number = 1, .opcode = 0x09, .code = VmErrorCode::invalid_opcode}),
            "invalid_opcode at op 1: ??? (acc=0, expected=0)");
  // Codes print by their low five bits; 23..31 as assert_gt_failed.
  for (uint8_t code = 23; code <= 31; ++code) {
    // The byte is promoted with + in the failure message, since a uint8_t would print as a
    // character.
    EXPECT_EQ(formatted(error_with_code(code)), "assert_gt_failed at op 3: NOP (acc=1, expected=2)")
        << +code;
  }
  // 33 is 32 + 1, so masking leaves index 1.
  EXPECT_EQ(formatted(error_with_code(33)), "assert_lt_failed at op 3: NOP (acc=1, expected=2)");
  // 54 is 32 + 22, and 22 is the last index that has a name of its own.
  EXPECT_EQ(formatted(error_with_code(54)), "slippage at op 3: NOP (acc=1, expected=2)");
  // 19 is below 32, so the mask leaves it unchanged.
  EXPECT_EQ(formatted(error_with_code(19)), "infinite_loop at op 3: NOP (acc=1, expected=2)");
}

TEST(StrategyPrinters, FormatVmErrorFitsItsBuffer) {
  // The longest text there is fits the 256-byte buffer.
  const VmError longest{.acc = kU64Max,
                        .expected = kU64Max,
                        .op_number = 255,
                        .opcode = 0x43,
                        .code = VmErrorCode::flash_repay_insufficient};
  // Both amounts have 20 digits and the op number 3, the widest that their types can print.
  const std::string text = formatted(longest);
  EXPECT_EQ(text,
            "flash_repay_insufficient at op 255: ASSERT_DEADLINE (acc=18446744073709551615, "
            "expected=18446744073709551615)");
  // If a longer error or opcode name is added, kVmErrorTextSize must still exceed the longest
  // text, or print_sim_result would show "format error" in place of the failure.
  EXPECT_LT(text.size(), kVmErrorTextSize);
  // A buffer one byte short gives the fallback text; an exact one holds the text.
  EXPECT_EQ(formatted(longest, text.size()), text);
  // With one byte too few the cut text is not returned in part; the fallback replaces it whole.
  EXPECT_EQ(formatted(longest, text.size() - 1), "format error");
}

// The capture has to exist before the printer runs, and its text is copied out before it is
// destroyed.
std::string printed(const VmResult& result, uint64_t min_out) {
  ::vmr::testing::CapturedStderr captured;
  print_sim_result(result, min_out);
  return captured.text;
}

TEST(StrategyPrinters, PrintSimResult) {
  using testing::failed;
  using testing::ok;
  // min_out is 100 here, yet no slippage line follows: a failed run returns before that check.
  EXPECT_EQ(printed(failed({.acc = 5,
                            .expected = 10,
                            .op_number = 3,
                            .opcode = 0x22,
                            .code = VmErrorCode::underflow}),
                    100),
            "Result: FAILED\n  underflow at op 3: SUB (acc=5, expected=10)\n");
  // Zero output2, fees and partial flag, and a min_out of 0, leave just the four basic lines.
  EXPECT_EQ(printed(ok({.output = 7, .cu_total = 20, .ops_executed = 1}), 0),
            "Result: OK\n"
            "  Output:       7\n"
            "  Ops executed: 1\n"
            "  CU estimate:  ~20\n");
  // Every optional line appears at once, which also fixes their order: second output, fees,
  // warning, slippage.
  EXPECT_EQ(printed(ok({.output = 9,
                        .output2 = 5,
                        .admin_fees = 1,
                        .lp_fees = 2,
                        .cu_total = 2520,
                        .ops_executed = 3,
                        .partial = 1}),
                    10),
            "Result: OK\n"
            "  Output:       9\n"
            "  Output2:      5\n"
            "  Ops executed: 3\n"
            "  CU estimate:  ~2520\n"
            "  Fees:         admin=1 lp=2 (total=3)\n"
            "  WARNING: partial simulation (some ops skipped)\n"
            "  Slippage:     FAIL (output 9 < min 10)\n");
  // One nonzero fee is enough for the fees line, and an output equal to the minimum passes. Zero
  // ops and a zero estimate are still printed.
  EXPECT_EQ(printed(ok({.output = 10, .lp_fees = 4, .cu_total = 0, .ops_executed = 0}), 10),
            "Result: OK\n"
            "  Output:       10\n"
            "  Ops executed: 0\n"
            "  CU estimate:  ~0\n"
            "  Fees:         admin=0 lp=4 (total=4)\n"
            "  Slippage:     PASS (output 10 >= min 10)\n");
  // The total is the exact sum, also beyond 64 bits.
  EXPECT_EQ(printed(ok({.output = 1, .admin_fees = kU64Max, .lp_fees = kU64Max}), 0),
            "Result: OK\n"
            "  Output:       1\n"
            "  Ops executed: 0\n"
            "  CU estimate:  ~0\n"
            "  Fees:         admin=18446744073709551615 lp=18446744073709551615 "
            "(total=36893488147419103230)\n");
}

// Here the interpreter itself sets the partial flag. The output is the 500 the state was reset
// with, so this swap leaves the amount as it was while still counting as one executed op.
TEST(StrategyPrinters, SwapOfKindTwoPrintsThePartialWarning) {
  VmState state;
  vm_reset_state(state, 500);
  const VmResult result = run_strategy_vm(state, testing::program_from_hex("01020000"));
  EXPECT_EQ(printed(result, 0),
            "Result: OK\n"
            "  Output:       500\n"
            "  Ops executed: 1\n"
            "  CU estimate:  ~2500\n"
            "  WARNING: partial simulation (some ops skipped)\n");
}

TEST(StrategyPrinters, PresetMessages) {
  ::vmr::testing::CapturedStderr captured;
  // The three messages share one capture, so the empty line after the input line is checked as
  // well.
  print_strategy_input(1'000'000'000, 0);
  print_preset_required();
  print_unknown_preset("3hop-x");
  EXPECT_EQ(captured.text,
            "Input: 1000000000, Min output: 0\n\n"
            "Error: --preset <name> required.\n"
            "Unknown preset: 3hop-x\n");
}

}  // namespace
}  // namespace vmr
