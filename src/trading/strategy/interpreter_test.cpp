/*
 * Runs short hex-coded strategy programs through the interpreter and compares the whole result
 * with figures worked out beforehand. Nearly every test follows the same path: reset a state with
 * the starting accumulator, place pools in slots, set clock, quotes or DLMM readings, run, then
 * look at reserves, balances or the trace left in the state. The reset has to come first, because
 * it copies a zeroed template over everything placed earlier. Program text is written byte by
 * byte, with amounts and percentages low byte first and jump targets and the PRC_GUARD threshold
 * high byte first. Compute units and instruction counts are part of the expected results, so a
 * changed cost fails a case even when its output is right.
 */
#include "trading/strategy/interpreter.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/text_forms.hpp"
#include "trading/strategy/interpreter_test_support.hpp"
#include "trading/strategy/opcodes.hpp"

namespace vmr {
namespace {

using testing::failed;
using testing::kU64Max;
using testing::ok;
using testing::place_pool;
using testing::PoolAt;
using testing::PoolFixture;
using testing::program_from_hex;
using C = VmErrorCode;

// A u64 or i64 operand as code bytes.
std::string le(uint64_t v) { return testing::le_hex(v, 8); }
// The signed overload lets a case write a negative operand: le(-3l) gives the same eight bytes as
// 2^64 - 3. The jump cases use this to feed identical bytes to JUMP_IF_SGT and JUMP_GT and see
// them decide differently. Arguments carry an ul or l suffix because a plain int literal would be
// ambiguous between the two overloads.
std::string le(int64_t v) { return testing::le_hex(static_cast<uint64_t>(v), 8); }

// One run: code and pools in, the whole result out. `setup` fills what the pools do not (clock,
// DLMM readings, quotes); `check` looks at the state afterwards.
struct Case {
  // Shown by SCOPED_TRACE when an expectation fails, which is how a failing row in a long table is
  // found, so names should differ within one table.
  std::string name;
  // Hex digits of the program. Spaces may separate instructions or operands for reading and add no
  // bytes.
  std::string code;
  // The accumulator before the first instruction, in effect the input amount of the program.
  uint64_t acc = 0;
  // Compared field by field with the run's result, so anything a row leaves out is expected to be
  // zero. A row that stores to a register must therefore list it under regs, and a row that
  // charges swap fees must list both fee totals.
  VmResult want;
  // Each pool goes into the slot named beside it. Its vault positions are slot + 1 and slot + 2,
  // as the balance checks show: slot 3 is mirrored at positions 4 and 5.
  std::vector<PoolAt> pools = {};
  // Runs after the pools are placed and before the program, so it can override anything placement
  // wrote. Left empty, it is skipped.
  std::function<void(VmState&)> setup = {};
  // Runs after the result comparison, also when that comparison failed, since EXPECT_EQ does not
  // stop the test.
  std::function<void(const VmState&)> check = {};
};

// Runs each row on its own state, so rows do not depend on their order and one failing row does
// not disturb the next. The order inside the loop matters: reset, pools, setup, run, check. A
// reset placed later would wipe the pools and the clock.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VmState state;
    vm_reset_state(state, c.acc);
    for (const PoolAt& p : c.pools) place_pool(state, p.slot, p.pool);
    if (c.setup) c.setup(state);
    const StrategyProgram program = program_from_hex(c.code, c.acc);
    EXPECT_EQ(run_strategy_vm(state, program), c.want);
    if (c.check) c.check(state);
  }
}

// Pools of the figures that tests/tools/stableswap_model.py computes.
constexpr PoolFixture kPoolA{
    .r0 = 1000000000, .r1 = 1000000000, .amp = 100, .fee_bps = 30, .admin_pct = 50};
// Token 0 is the plentiful side, 2 to 1. Putting token 1 in (direction 1) therefore pays out more
// than went in, while putting token 0 in (direction 0) pays out less. The two-swap chain uses the
// first effect, the losing flash loan the second.
constexpr PoolFixture kPoolB{
    .r0 = 2000000000, .r1 = 1000000000, .amp = 1, .fee_bps = 25, .admin_pct = 20};
// Together with the next pool this forms a profitable round trip. Token 0 is plentiful here and
// scarce there, so selling token 0 there and buying it back here gains on both legs. Swapping the
// two pools, or the directions in the flash program, turns the gain into a loss.
constexpr PoolFixture kPoolC{
    .r0 = 4000000000, .r1 = 1000000000, .amp = 1, .fee_bps = 25, .admin_pct = 20};
constexpr PoolFixture kPoolD{
    .r0 = 1000000000, .r1 = 4000000000, .amp = 1, .fee_bps = 25, .admin_pct = 20};
// Whole programs over those pools, from the same model: {amount, output, admin fees, LP fees}
// of 2hop, split-50-50 and flash-arb, then flash-arb at a loss: {amount, acc, owed}.
struct ProgramFigure {
  // `amount` is the starting accumulator and `output` the final one; `admin` and `lp` are fee
  // totals over all swaps of the program. For the flash loan the output is what remains after
  // repayment: 197,788,811 is left once 100,190,000 has been taken from 297,978,811.
  uint64_t amount, output, admin, lp;
};
// clang-format off
constexpr ProgramFigure kProgramFigures[] = {
    {100000000u, 123614858u, 211886u, 397774u},
    {100000001u, 88154359u, 94187u, 151807u},
    {100000000u, 197788811u, 237159u, 948644u},
};
// The debt of 100,190,000 is the 100,000,000 borrowed plus a fee of 190,000. The two swaps bring
// back just 75,340,085, so the repayment instruction fails, with that accumulator and the debt as
// its expected value.
constexpr uint64_t kFlashLoss[][3] = {
    {100000000u, 75340085u, 100190000u},
};
// clang-format on
const ProgramFigure& k2hop = kProgramFigures[0];
// These references pick rows by index, so a row added to or moved within kProgramFigures must keep
// this order.
const ProgramFigure& kSplit5050 = kProgramFigures[1];
const ProgramFigure& kFlashArb = kProgramFigures[2];

// A plain pool for the instructions that only read a pool.
constexpr PoolFixture kPlain{.r0 = 500, .r1 = 700, .lp = 1234};

// Costs simply add up, so they show which instructions ran: STORE 50, SET 50 and SUB 60 make 160.
// An instruction stepped over by a SKIP adds neither cost nor count. SKIP must find the length of
// what it passes, which for SWAP depends on the kind byte: kind 1 takes five bytes. Percentages
// are parts of 10,000 and round down: 3 x 3333 / 10000 gives 0. A failing instruction reports the
// accumulator as it stood, and for a bad register or slot `expected` holds the offending number.
TEST(StrategyVm, RegistersAndArithmetic) {
  // In slot 0 the vaults sit at positions 1 and 2, so BAL of position 2 reads 700, the second
  // reserve. Position 16 lies outside the balances and reads 0, whereas LP_SUPPLY of slot 16 is an
  // error.
  const PoolAt plain{0, kPlain};
  run_cases({
      {"an empty program returns the input", "", 7, ok({.output = 7})},
      {"SET, STORE, SWAP_REG and ADD", "20" + le(5ul) + "1003 20" + le(9ul) + "1203 2103", 0,
       ok({.output = 14, .regs = {0, 0, 0, 9}, .cu_total = 260, .ops_executed = 5})},
      {"MIN, MAX and LOAD", "1001 20" + le(3ul) + "2401 1002 20" + le(30ul) + "2401 2502 1102", 10,
       ok({.output = 3, .regs = {0, 10, 3}, .cu_total = 400, .ops_executed = 8})},
      {"SUB", "1000 20" + le(15ul) + "2200", 10,
       ok({.output = 5, .regs = {10}, .cu_total = 160, .ops_executed = 3})},
      {"SUB below zero", "1000 20" + le(3ul) + "2200", 10,
       failed({.acc = 3, .expected = 10, .op_number = 3, .opcode = 0x22, .code = C::underflow})},
      {"ADD past 2^64 - 1 leaves acc", "1000 20" + le(1ul) + "2100", kU64Max,
       failed({.acc = 1,
               .expected = kU64Max,
               .op_number = 3,
               .opcode = 0x21,
               .code = C::math_overflow})},
      {"register 8", "1008", 5,
       failed(
           {.acc = 5, .expected = 8, .op_number = 1, .opcode = 0x10, .code = C::invalid_opcode})},
      {"register 255 of MAX", "25ff", 5,
       failed(
           {.acc = 5, .expected = 255, .op_number = 1, .opcode = 0x25, .code = C::invalid_opcode})},
      {"PCT 5000", "238813", 1000, ok({.output = 500, .cu_total = 80, .ops_executed = 1})},
      {"PCT floors", "23050d", 3, ok({.output = 0, .cu_total = 80, .ops_executed = 1})},
      {"PCT beyond 64 bits saturates", "23ffff", kU64Max,
       ok({.output = kU64Max, .cu_total = 80, .ops_executed = 1})},
      {"SKIP_LT steps over SET", "04" + le(10ul) + "20" + le(99ul), 5,
       ok({.output = 5, .cu_total = 120, .ops_executed = 1})},
      {"SKIP_LT at equality does not", "04" + le(5ul) + "20" + le(99ul), 5,
       ok({.output = 99, .cu_total = 170, .ops_executed = 2})},
      {"SKIP_GT steps over a five-byte SWAP", "05" + le(10ul) + "0101000000 20" + le(7ul), 11,
       ok({.output = 7, .cu_total = 170, .ops_executed = 2})},
      {"SKIP_EQ on equal", "0600 20" + le(1ul), 0,
       ok({.output = 0, .cu_total = 80, .ops_executed = 1})},
      {"SKIP_EQ on unequal", "0600 20" + le(1ul), 4,
       ok({.output = 1, .cu_total = 130, .ops_executed = 2})},
      {"SKIP_EQ register 9", "0609", 4,
       failed(
           {.acc = 4, .expected = 9, .op_number = 1, .opcode = 0x06, .code = C::invalid_opcode})},
      {"stepping over a cut instruction ends the run", "04" + le(5ul) + "2001", 1,
       ok({.output = 1, .cu_total = 120, .ops_executed = 1})},
      {"NOP", "07", 3, ok({.output = 3, .cu_total = 20, .ops_executed = 1})},
      {"BAL of a vault position",
       "3002",
       0,
       ok({.output = 700, .cu_total = 200, .ops_executed = 1}),
       {plain}},
      {"BAL of position 16",
       "3010",
       9,
       ok({.output = 0, .cu_total = 200, .ops_executed = 1}),
       {plain}},
      {"LP_SUPPLY", "3100", 0, ok({.output = 1234, .cu_total = 200, .ops_executed = 1}), {plain}},
      {"LP_SUPPLY of an empty slot",
       "3101",
       9,
       failed(
           {.acc = 9, .expected = 1, .op_number = 1, .opcode = 0x31, .code = C::no_pool_at_slot}),
       {plain}},
      {"LP_SUPPLY of slot 16",
       "3110",
       9,
       failed(
           {.acc = 9, .expected = 16, .op_number = 1, .opcode = 0x31, .code = C::no_pool_at_slot}),
       {plain}},
      {"POOL_BAL first reserve",
       "320000",
       0,
       ok({.output = 500, .cu_total = 200, .ops_executed = 1}),
       {plain}},
      {"POOL_BAL any other index",
       "320007",
       0,
       ok({.output = 700, .cu_total = 200, .ops_executed = 1}),
       {plain}},
      {"POOL_BAL of an empty slot", "320300", 9,
       failed(
           {.acc = 9, .expected = 3, .op_number = 1, .opcode = 0x32, .code = C::no_pool_at_slot})},
      {"CLOCK timestamp",
       "3300",
       0,
       ok({.output = 1700000000, .cu_total = 100, .ops_executed = 1}),
       {},
       [](VmState& s) { s.clock = 1700000000; }},
      {"CLOCK negative timestamp",
       "3300",
       9,
       ok({.output = 0, .cu_total = 100, .ops_executed = 1}),
       {},
       [](VmState& s) { s.clock = -5; }},
      {"CLOCK slot",
       "33ff",
       0,
       ok({.output = 123, .cu_total = 100, .ops_executed = 1}),
       {},
       [](VmState& s) { s.slot_height = 123; }},
      {"a byte that is no opcode", "09", 5,
       failed(
           {.acc = 5, .expected = 0, .op_number = 1, .opcode = 0x09, .code = C::invalid_opcode})},
      {"SET cut after one operand byte", "2001", 5,
       failed(
           {.acc = 5, .expected = 0, .op_number = 1, .opcode = 0x20, .code = C::bytecode_overrun})},
      {"STORE without its register", "07 10", 5,
       failed(
           {.acc = 5, .expected = 0, .op_number = 2, .opcode = 0x10, .code = C::bytecode_overrun})},
  });
}

// The figures of SWAP kind 0 from tests/tools/stableswap_model.py: a pool in slot 0 with its
// vaults at positions 1 and 2, one SWAP of `amount`.
TEST(StrategyVm, SwapFigures) {
  // One row is a single swap and the state it must leave. The columns from `net` on are
  // expectations, the others are inputs.
  struct Figure {
    // `dir` 0 puts token 0 in and takes token 1 out; 1 does the reverse. The narrower pool values
    // are also held in 64 bits here and cast when the pool is placed.
    uint64_t r0, r1, amp, fee_bps, admin_pct, dir, amount;
    // The first row shows how these fit together. The gross output is 999,995,025, and 30 bps of
    // it, rounded down, is a fee of 2,999,985. Half of that, rounded down, is the admin's
    // 1,499,992 and the LPs get the rest, 1,499,993. The reserve falls by net plus admin share
    // only, 998,495,032, to 999,001,504,968: the LP share stays in the pool.
    uint64_t net, admin, lp, r0_after, r1_after;
  };
  // clang-format off
  const Figure figures[] = {
    {1000000000000u, 1000000000000u, 100u, 30u, 50u, 0u, 1000000000u, 996995040u, 1499992u, 1499993u, 1001000000000u, 999001504968u},
    {1000000000000u, 1000000000000u, 100u, 30u, 50u, 1u, 1000000000u, 996995040u, 1499992u, 1499993u, 999001504968u, 1001000000000u},
    {1000000000u, 3000000000u, 1u, 25u, 20u, 0u, 100000000u, 149184281u, 74779u, 299116u, 1100000000u, 2850740940u},
    {1000000000u, 3000000000u, 1u, 25u, 20u, 1u, 100000000u, 62565548u, 31361u, 125444u, 937403091u, 3100000000u},
    {5000000u, 1000000u, 2000u, 100u, 100u, 0u, 4000000u, 989754u, 9997u, 0u, 9000000u, 249u},
    {1000000u, 1000000u, 0u, 0u, 0u, 0u, 999u, 999u, 0u, 0u, 1000999u, 999001u},
    {1000000u, 1000000u, 100u, 10000u, 0u, 0u, 100000u, 0u, 0u, 99950u, 1100000u, 1000000u},
    {1000000000u, 1000000000u, 100u, 30u, 50u, 0u, 1u, 1u, 0u, 0u, 1000000001u, 999999999u},
    {1000000000u, 1000000u, 1u, 30u, 50u, 0u, 1u, 0u, 0u, 0u, 1000000001u, 1000000u},
    {18446744073709551605u, 1000000000000u, 50u, 30u, 50u, 0u, 1000000u, 0u, 0u, 0u, 18446744073709551615u, 1000000000000u},
  };
  // clang-format on
  for (const Figure& f : figures) {
    SCOPED_TRACE(std::to_string(f.amount) + " into " + std::to_string(f.r0));
    VmState state;
    vm_reset_state(state, f.amount);
    // Slot 0 matches the last byte of the program built below, and puts the mirrored vault
    // balances at positions 1 and 2, which are checked at the end.
    place_pool(state, 0,
               {.r0 = f.r0,
                .r1 = f.r1,
                .amp = f.amp,
                .fee_bps = static_cast<uint16_t>(f.fee_bps),
                .admin_pct = static_cast<uint8_t>(f.admin_pct)});
    // The direction is appended as one digit after a literal 0 to form one byte, so it must stay
    // below 10. The bytes are opcode, kind, direction and slot; direction 1 gives 01 00 01 00.
    const VmResult result =
        run_strategy_vm(state, program_from_hex("0100 0" + std::to_string(f.dir) + "00"));
    // Rows with a net of 0 expect a failure, so their fee and reserve columns are not read. The
    // row with a 10,000 bps fee is one: the whole gross output of 99,950 goes to the fee, and the
    // swap must not keep the input in return for nothing.
    if (f.net == 0) {
      // Nothing comes out of a non-zero input: the pool is left as it was.
      EXPECT_EQ(result, failed({.acc = f.amount,
                                .expected = 0,
                                .op_number = 1,
                                .opcode = 0x01,
                                .code = C::zero_swap_output}));
      EXPECT_EQ(state.pools[0].reserve0, f.r0);
      EXPECT_EQ(state.pools[0].reserve1, f.r1);
      continue;
    }
    EXPECT_EQ(result, ok({.output = f.net,
                          .admin_fees = f.admin,
                          .lp_fees = f.lp,
                          .cu_total = 2500,
                          .ops_executed = 1}));
    EXPECT_EQ(state.pools[0].reserve0, f.r0_after);
    EXPECT_EQ(state.pools[0].reserve1, f.r1_after);
    // BAL reads these balances, not the pool, so a swap that updated only the reserves would give
    // later instructions stale figures.
    EXPECT_EQ(state.balances[1], f.r0_after);
    EXPECT_EQ(state.balances[2], f.r1_after);
  }
}

// Covers which swaps and liquidity operations are refused, stepped over or carried out. Kinds 1, 2
// and 3 are not modelled: they cost 2,500 like a modelled swap, leave the accumulator alone and
// set `partial`. Their lengths are five, four and eight bytes, and the NOP behind each proves it:
// a wrong length would read an operand as an opcode or miss the NOP, and the totals of 2,520 units
// and two instructions would not come out. Kind 4 is carried out exactly as kind 0.
TEST(StrategyVm, SwapsAndLiquidity) {
  const PoolFixture balanced{.r0 = 1000000000, .r1 = 1000000000, .lp = 2000000000};
  // With amp 0 and no fee this pool pays 999 for 999, so the expected reserves can be read
  // straight off: 1,000,999 and 999,001. That keeps the cases built on it about pausing, slots and
  // vaults, not about the curve.
  const PoolFixture feeless{.r0 = 1000000, .r1 = 1000000, .amp = 0, .fee_bps = 0, .admin_pct = 0};
  PoolFixture paused = feeless;
  paused.paused = 1;
  PoolFixture paused_bit_clear = feeless;
  // Sets bit 1 and leaves bit 0 clear. The pool must still trade, which shows the flag is tested
  // as a bit and not as non-zero.
  paused_bit_clear.paused = 2;
  // REM_LIQ takes the accumulator as LP tokens and pays each reserve's proportional share: 500 of
  // 2,000 gives 1000 x 500 / 2000 = 250 and 3000 x 500 / 2000 = 750. The amount is not capped by
  // the supply: 5,000 tokens still report 2,500 and 7,500, while reserves and supply stop at 0.
  // The second token goes to the second output.
  const PoolFixture shares{.r0 = 1000, .r1 = 3000, .lp = 2000};
  run_cases({
      {"SWAP of 0 changes nothing",
       "01000000",
       0,
       ok({.output = 0, .cu_total = 2500, .ops_executed = 1}),
       {{0, balanced}},
       {},
       [](const VmState& s) {
         EXPECT_EQ(s.pools[0].reserve0, 1000000000u);
         EXPECT_EQ(s.pools[0].reserve1, 1000000000u);
       }},
      {"SWAP on an empty slot",
       "01000005",
       100,
       failed(
           {.acc = 100, .expected = 5, .op_number = 1, .opcode = 0x01, .code = C::no_pool_at_slot}),
       {{0, balanced}}},
      {"SWAP on slot 16", "01000010", 100,
       failed({.acc = 100,
               .expected = 16,
               .op_number = 1,
               .opcode = 0x01,
               .code = C::no_pool_at_slot})},
      {"SWAP on a paused pool",
       "01000103",
       999,
       failed({.acc = 999, .expected = 3, .op_number = 1, .opcode = 0x01, .code = C::pool_paused}),
       {{3, paused}}},
      {"only bit 0 pauses",
       "01000003",
       999,
       ok({.output = 999, .cu_total = 2500, .ops_executed = 1}),
       {{3, paused_bit_clear}}},
      {"SWAP kind 4 swaps as kind 0",
       "01040003",
       999,
       ok({.output = 999, .cu_total = 2500, .ops_executed = 1}),
       {{3, feeless}},
       {},
       [](const VmState& s) {
         EXPECT_EQ(s.balances[4], 1000999u);
         EXPECT_EQ(s.balances[5], 999001u);
       }},
      {"SWAP kind 1 is stepped over", "0101010203 07", 42,
       ok({.output = 42, .cu_total = 2520, .ops_executed = 2, .partial = 1})},
      {"SWAP kind 2 is stepped over", "01020100 07", 42,
       ok({.output = 42, .cu_total = 2520, .ops_executed = 2, .partial = 1})},
      {"SWAP kind 3 is stepped over", "0103010001000000 07", 42,
       ok({.output = 42, .cu_total = 2520, .ops_executed = 2, .partial = 1})},
      {"SWAP kind 3 cut", "01030100010000", 42,
       failed({.acc = 42,
               .expected = 0,
               .op_number = 1,
               .opcode = 0x01,
               .code = C::bytecode_overrun})},
      {"SWAP without its kind", "01", 42,
       failed({.acc = 42,
               .expected = 0,
               .op_number = 1,
               .opcode = 0x01,
               .code = C::bytecode_overrun})},
      {"SWAP without its slot",
       "010000",
       42,
       failed(
           {.acc = 42, .expected = 0, .op_number = 1, .opcode = 0x01, .code = C::bytecode_overrun}),
       {{0, balanced}}},
      {"two-swap chain",
       "01000000 01000103",
       k2hop.amount,
       ok({.output = k2hop.output,
           .admin_fees = k2hop.admin,
           .lp_fees = k2hop.lp,
           .cu_total = 5000,
           .ops_executed = 2}),
       {{0, kPoolA}, {3, kPoolB}},
       {},
       [](const VmState& s) {
         // After both swaps each pool must agree with its own vault pair, positions 1 and 2 for
         // slot 0 and positions 4 and 5 for slot 3. An update written to the wrong pair would show
         // up here even if the final output were right.
         for (uint8_t slot : {0, 3}) {
           EXPECT_EQ(s.balances[slot + 1], s.pools[slot].reserve0);
           EXPECT_EQ(s.balances[slot + 2], s.pools[slot].reserve1);
         }
         EXPECT_EQ(s.pools[0].reserve0, 1100000000u);
       }},
      {"vaults past position 15 are not written",
       "0100000f",
       999,
       ok({.output = 999, .cu_total = 2500, .ops_executed = 1}),
       {{15, feeless}},
       {},
       [](const VmState& s) {
         // Slot 15 would have its vaults at positions 16 and 17, past the sixteen balances. The
         // swap itself succeeds, but no balance may change; in particular the position must not
         // wrap round to 0 or 1.
         for (uint64_t b : s.balances) EXPECT_EQ(b, 0u);
       }},
      {"ADD_LIQ on an empty slot", "500001", 7,
       failed(
           {.acc = 7, .expected = 1, .op_number = 1, .opcode = 0x50, .code = C::no_pool_at_slot})},
      {"ADD_LIQ1 on an empty slot", "51000104", 7,
       failed(
           {.acc = 7, .expected = 4, .op_number = 1, .opcode = 0x51, .code = C::no_pool_at_slot})},
      {"REM_LIQ",
       "520000",
       500,
       ok({.output = 250, .output2 = 750, .cu_total = 2500, .ops_executed = 1}),
       {{0, shares}},
       {},
       [](const VmState& s) {
         EXPECT_EQ(s.pools[0].reserve0, 750u);
         EXPECT_EQ(s.pools[0].reserve1, 2250u);
         EXPECT_EQ(s.pools[0].lp_supply, 1500u);
         EXPECT_EQ(s.balances[1], 750u);
         EXPECT_EQ(s.balances[2], 2250u);
       }},
      {"REM_LIQ beyond the supply floors at 0",
       "520000",
       5000,
       ok({.output = 2500, .output2 = 7500, .cu_total = 2500, .ops_executed = 1}),
       {{0, shares}},
       {},
       [](const VmState& s) {
         // Both subtractions stop at 0. Wrapping instead would leave reserves near 2^64 and make
         // the pool look enormous to any instruction that follows.
         EXPECT_EQ(s.pools[0].reserve0, 0u);
         EXPECT_EQ(s.pools[0].reserve1, 0u);
         EXPECT_EQ(s.pools[0].lp_supply, 0u);
       }},
      {"REM_LIQ without supply gives nothing",
       "520000",
       500,
       ok({.output = 0, .output2 = 0, .cu_total = 2500, .ops_executed = 1}),
       {{0, {.r0 = 1000, .r1 = 3000}}}},
      {"REM_LIQ keeps the low 64 bits of its shares",
       "520000",
       kU64Max,
       ok({.output = 1, .output2 = 0, .cu_total = 2500, .ops_executed = 1}),
       {{0, {.r0 = kU64Max, .r1 = 0, .lp = 1}}},
       {},
       [](const VmState& s) { EXPECT_EQ(s.pools[0].reserve0, kU64Max - 1); }},
      {"REM_LIQ on an empty slot", "520002", 7,
       failed(
           {.acc = 7, .expected = 2, .op_number = 1, .opcode = 0x52, .code = C::no_pool_at_slot})},
  });
}

// compute_stableswap_lp_mint, figures from tests/tools/stableswap_model.py.
TEST(StrategyVm, LpMintFigures) {
  // Minting follows the growth of the invariant. A pool of 1,000,000 on each side has an invariant
  // of 2,000,000; adding 10^12 to each side grows it by 2 x 10^12, a millionfold, so a supply of
  // 1,000 mints 1,000,000,000.
  struct Figure {
    // The edge rows fix what has no proportional answer. With no supply the mint equals the new
    // invariant, so 1,000,000 on each side mints 2,000,000. Reserves whose sum passes 64 bits mint
    // 0, as does a supply over empty reserves, where there is nothing to grow from. A quotient
    // beyond 64 bits, such as 10^18 x 10^12, is held at 2^64 - 1.
    uint64_t r0, r1, add0, add1, lp, amp, minted;
  };
  // clang-format off
  const Figure figures[] = {
    {0u, 0u, 1000000u, 1000000u, 0u, 100u, 2000000u},
    {0u, 0u, 1000000u, 0u, 0u, 100u, 1000000u},
    {0u, 0u, 18446744073709551615u, 18446744073709551615u, 0u, 100u, 0u},
    {1000000000u, 1000000000u, 1000000u, 1000000u, 2000000000u, 100u, 2000000u},
    {1000000000u, 1000000000u, 1000000u, 0u, 2000000000u, 100u, 999998u},
    {1000000000u, 3000000000u, 0u, 10000000u, 1000000000u, 1u, 2195629u},
    {1000000000u, 1000000000u, 0u, 0u, 2000000000u, 100u, 0u},
    {0u, 0u, 5u, 5u, 1000u, 100u, 0u},
    {1u, 1u, 18446744073709551614u, 18446744073709551614u, 18446744073709551615u, 100u, 0u},
    {1u, 1u, 1000000000000u, 1000000000000u, 1000000000000000000u, 100u, 18446744073709551615u},
    {1000000u, 1000000u, 1000000000000u, 1000000000000u, 1000u, 100u, 1000000000u},
  };
  // clang-format on
  for (const Figure& f : figures) {
    EXPECT_EQ(compute_stableswap_lp_mint(f.r0, f.r1, f.add0, f.add1, f.lp, f.amp), f.minted)
        << f.r0 << " " << f.r1 << " + " << f.add0 << " " << f.add1 << " lp " << f.lp;
  }
}

// ADD_LIQ and ADD_LIQ1 over a pool in slot 0, figures from tests/tools/stableswap_model.py.
TEST(StrategyVm, AddLiquidityFigures) {
  // ADD_LIQ divides one amount between both reserves before it mints.
  struct Both {
    // The split follows the reserves: 1,000,000 into a 1 to 3 pool becomes 250,000 and 750,000,
    // and since the pool grows by 1/4000, so does the supply of 4,000,000,000, by 1,000,000. An
    // empty pool has no ratio and takes halves, with the odd unit on the second side: 1,001
    // becomes 500 and 501. An amount of 0 succeeds and mints 0, unlike a failing swap.
    uint64_t r0, r1, lp, amp, amount, share0, share1, minted;
  };
  // clang-format off
  const Both both[] = {
    {1000000000u, 3000000000u, 4000000000u, 100u, 1000000u, 250000u, 750000u, 1000000u},
    {0u, 0u, 0u, 100u, 1001u, 500u, 501u, 1001u},
    {1000000000000u, 1000000000000u, 2000000000000u, 100u, 0u, 0u, 0u, 0u},
  };
  // clang-format on
  for (const Both& f : both) {
    SCOPED_TRACE(f.amount);
    VmState state;
    vm_reset_state(state, f.amount);
    place_pool(state, 0, {.r0 = f.r0, .r1 = f.r1, .lp = f.lp, .amp = f.amp});
    // The kind byte is ignored.
    EXPECT_EQ(run_strategy_vm(state, program_from_hex("500300")),
              ok({.output = f.minted, .cu_total = 3000, .ops_executed = 1}));
    // Both shares together must equal the input amount, so no unit is lost in rounding; the
    // balances below must mirror the same new reserves.
    EXPECT_EQ(state.pools[0].reserve0, f.r0 + f.share0);
    EXPECT_EQ(state.pools[0].reserve1, f.r1 + f.share1);
    EXPECT_EQ(state.pools[0].lp_supply, f.lp + f.minted);
    EXPECT_EQ(state.balances[1], f.r0 + f.share0);
    EXPECT_EQ(state.balances[2], f.r1 + f.share1);
  }
  // ADD_LIQ1 puts the whole amount on one side. In a balanced pool this mints slightly less than a
  // balanced deposit would: 9,999,876 for 10,000,000, the same for either side by symmetry. In an
  // empty pool the 5,000 deposited is the invariant itself and mints 5,000.
  struct OneSide {
    uint64_t r0, r1, lp, amp, side, amount, minted;
  };
  // clang-format off
  const OneSide one_side[] = {
    {1000000000u, 1000000000u, 2000000000u, 100u, 0u, 10000000u, 9999876u},
    {1000000000u, 1000000000u, 2000000000u, 100u, 1u, 10000000u, 9999876u},
    {0u, 0u, 0u, 100u, 1u, 5000u, 5000u},
  };
  // clang-format on
  for (const OneSide& f : one_side) {
    SCOPED_TRACE(f.side);
    VmState state;
    vm_reset_state(state, f.amount);
    place_pool(state, 0, {.r0 = f.r0, .r1 = f.r1, .lp = f.lp, .amp = f.amp});
    // The bytes are opcode, kind, side and slot. Side 1 is written as 07 to show that a non-zero
    // byte other than 1 also selects the second reserve.
    const std::string code = "5102" + std::string(f.side == 0 ? "00" : "07") + "00";
    EXPECT_EQ(run_strategy_vm(state, program_from_hex(code)),
              ok({.output = f.minted, .cu_total = 3000, .ops_executed = 1}));
    EXPECT_EQ(state.pools[0].reserve0, f.r0 + (f.side == 0 ? f.amount : 0));
    EXPECT_EQ(state.pools[0].reserve1, f.r1 + (f.side == 0 ? 0 : f.amount));
    EXPECT_EQ(state.pools[0].lp_supply, f.lp + f.minted);
    EXPECT_EQ(state.balances[f.side == 0 ? 1 : 2],
              f.side == 0 ? state.pools[0].reserve0 : state.pools[0].reserve1);
  }
}

// A SPLIT fixes the total and percentages; each LEG loads its own share into the accumulator and
// clears the second output, and MERGE sums what the legs produced. Shares round down and the last
// leg takes the remainder, so nothing is lost: 1,001 at 20, 30 and 50 percent becomes 200, 300 and
// 501. MERGE treats its two sums differently: a first output past 64 bits is an error, while the
// second is held at 2^64 - 1.
TEST(StrategyVm, Split) {
  // The bytes are opcode, leg count and one 16-bit percentage per leg in parts of 10,000: 88 13 is
  // 0x1388, or 5,000. The percentages must sum to exactly 10,000, and the sum needs more than 16
  // bits: 60,000 + 15,536 = 75,536 would wrap to a valid-looking 10,000.
  const std::string split_50_50 = "02 02 8813 8813";
  // Three times as deep as the next pool. With the shallow one first, its leg gets 10000 x 1 / (1
  // + 3) = 2,500 parts, so 1,000 splits into 250 and 750 in place of the 500 and 500 the SPLIT
  // asked for.
  const PoolFixture deep{.r0 = 3000000, .r1 = 3000000};
  // Used alone, against an empty slot, it would draw the whole amount. The share is held at 9,500,
  // so the legs become 950 and 50 and the second is not starved. Before the first LEG, ADAPT_SPL
  // also puts the new first amount into the accumulator; after a LEG has started it changes the
  // later shares but leaves the accumulator alone.
  const PoolFixture shallow{.r0 = 1000000, .r1 = 1000000};
  const PoolFixture huge{.r0 = 1ull << 62, .r1 = 1ull << 62};
  run_cases({
      {"50/50 over two pools",
       split_50_50 + "08 01000000 08 01000003 03",
       kSplit5050.amount,
       ok({.output = kSplit5050.output,
           .admin_fees = kSplit5050.admin,
           .lp_fees = kSplit5050.lp,
           .cu_total = 5410,
           .ops_executed = 6}),
       {{0, kPoolA}, {3, kPoolB}}},
      {"3333/6667 of 100", "0202 050d 0b1a 08 1000 08 1001", 100,
       ok({.output = 67, .regs = {33, 67}, .cu_total = 410, .ops_executed = 5})},
      {"3333/6667 of 1", "0202 050d 0b1a 08 1000 08 1001", 1,
       ok({.output = 1, .regs = {0, 1}, .cu_total = 410, .ops_executed = 5})},
      {"three legs, the remainder on the last", "0203 d007 b80b 8813 08 1000 08 1001 08 1002", 1001,
       ok({.output = 501, .regs = {200, 300, 501}, .cu_total = 540, .ops_executed = 7})},
      {"a third LEG of two legs", split_50_50 + "08 08 08", 10,
       failed(
           {.acc = 5, .expected = 0, .op_number = 4, .opcode = 0x08, .code = C::split_overflow})},
      {"LEG with no split", "08", 10,
       failed(
           {.acc = 10, .expected = 0, .op_number = 1, .opcode = 0x08, .code = C::split_underflow})},
      {"MERGE with no split", "03", 10,
       failed(
           {.acc = 10, .expected = 0, .op_number = 1, .opcode = 0x03, .code = C::split_underflow})},
      {"SPLIT inside a split", split_50_50 + split_50_50, 10,
       failed({.acc = 10, .expected = 0, .op_number = 2, .opcode = 0x02, .code = C::split_nested})},
      {"nesting is checked before the legs byte", split_50_50 + "02", 10,
       failed({.acc = 10, .expected = 0, .op_number = 2, .opcode = 0x02, .code = C::split_nested})},
      {"one leg", "0201 1027", 10,
       failed(
           {.acc = 10, .expected = 1, .op_number = 1, .opcode = 0x02, .code = C::split_bad_legs})},
      {"five legs", "0205 d007 d007 d007 d007 d007", 10,
       failed(
           {.acc = 10, .expected = 5, .op_number = 1, .opcode = 0x02, .code = C::split_bad_legs})},
      {"a zero percentage", "0202 0000 1027", 10,
       failed(
           {.acc = 10, .expected = 0, .op_number = 1, .opcode = 0x02, .code = C::split_zero_pct})},
      {"a zero percentage before a bad sum", "0202 0000 0100", 10,
       failed(
           {.acc = 10, .expected = 0, .op_number = 1, .opcode = 0x02, .code = C::split_zero_pct})},
      {"percentages summing to 9999", "0202 8813 8713", 10,
       failed({.acc = 10,
               .expected = 9999,
               .op_number = 1,
               .opcode = 0x02,
               .code = C::split_pct_sum})},
      {"the sum does not wrap at 16 bits", "0202 60ea b03c", 10,
       failed({.acc = 10,
               .expected = 75536,
               .op_number = 1,
               .opcode = 0x02,
               .code = C::split_pct_sum})},
      {"percentages cut", "0202 8813 88", 10,
       failed({.acc = 10,
               .expected = 0,
               .op_number = 1,
               .opcode = 0x02,
               .code = C::bytecode_overrun})},
      {"legs byte missing", "02", 10,
       failed({.acc = 10,
               .expected = 0,
               .op_number = 1,
               .opcode = 0x02,
               .code = C::bytecode_overrun})},
      {"MERGE past 2^64 - 1", split_50_50 + "08 08 20" + le(kU64Max) + "03", kU64Max,
       failed({.acc = kU64Max,
               .expected = 0,
               .op_number = 5,
               .opcode = 0x03,
               .code = C::math_overflow})},
      {"MERGE adds the second outputs, saturating",
       split_50_50 + "08 d10000 08 d10400 03",
       10,
       ok({.output = 1000000005, .output2 = kU64Max, .cu_total = 610, .ops_executed = 6}),
       {},
       [](VmState& s) { s.dlmm[0] = {.value = 5, .second = kU64Max, .present = 1}; }},
      {"LEG clears the second output", split_50_50 + "08 d10000 08", 10,
       ok({.output = 5, .output2 = 0, .cu_total = 410, .ops_executed = 4})},
      {"a split may stay open", split_50_50 + "08", 10,
       ok({.output = 5, .cu_total = 230, .ops_executed = 2})},
      // ADAPT_SPL: the first leg's share is the first pool's depth over both.
      {"ADAPT_SPL by depth",
       split_50_50 + "c30003 1000 08 1001 08 1002",
       1000,
       ok({.output = 750, .regs = {250, 250, 750}, .cu_total = 660, .ops_executed = 7}),
       {{0, shallow}, {3, deep}}},
      {"ADAPT_SPL clamps at 9500",
       split_50_50 + "c30003 08 1001 08",
       1000,
       ok({.output = 50, .regs = {0, 950}, .cu_total = 560, .ops_executed = 5}),
       {{0, shallow}}},
      {"ADAPT_SPL without pools changes nothing", split_50_50 + "c30102", 1000,
       ok({.output = 1000, .cu_total = 350, .ops_executed = 2})},
      {"ADAPT_SPL after a leg started keeps acc",
       split_50_50 + "08 20" + le(7ul) + "c30003 08",
       1000,
       ok({.output = 750, .cu_total = 560, .ops_executed = 5}),
       {{0, shallow}, {3, deep}}},
      {"ADAPT_SPL with no split",
       "c30003",
       1000,
       failed({.acc = 1000,
               .expected = 0,
               .op_number = 1,
               .opcode = 0xC3,
               .code = C::split_underflow}),
       {{0, shallow}, {3, deep}}},
      // Both products wrap at 64 bits: 2^62 x 10000 is 0, so the share is clamped to 500
      // (exactly it would be 5000)...
      {"ADAPT_SPL share product wraps",
       split_50_50 + "c30003 1000 08 08",
       1000,
       ok({.output = 950, .regs = {50}, .cu_total = 560, .ops_executed = 5}),
       {{0, huge}, {3, huge}}},
      // ... and 9500 x 2^63 is 0, so the first leg gets nothing (exactly 95% of 2^63).
      {"ADAPT_SPL amount product wraps",
       split_50_50 + "c30003 1000 08 08",
       1ull << 63,
       ok({.output = 1ull << 63, .regs = {0}, .cu_total = 560, .ops_executed = 5}),
       {{0, shallow}}},
  });
}

// F_BORROW over a pool in slot 0, figures from tests/tools/stableswap_model.py.
TEST(StrategyVm, FlashBorrowFigures) {
  // The accumulator asks for an amount, and a row gives the loan actually made and the fee
  // recorded with it.
  struct Figure {
    // The rows agree with 9 bps plus 1 bp for each percent of the reserve borrowed: 100,000,000 of
    // 1,000,000,000 is 10 percent, so 19 bps or 190,000. Taking the whole reserve costs 100 bps,
    // not 109. A request of 0 or one above the reserve borrows all of it. With a low of 1,000,000,
    // moving the high from 1,059,999 to 1,060,000 raises the fee from 10 to 20 bps.
    uint64_t r0, r1, high, low, dir, acc, amount, fee;
  };
  // clang-format off
  const Figure figures[] = {
    {1000000000u, 2000000000u, 0u, 0u, 0u, 100000000u, 100000000u, 190000u},
    {1000000000u, 2000000000u, 0u, 0u, 1u, 100000000u, 100000000u, 140000u},
    {1000000000u, 2000000000u, 0u, 0u, 0u, 0u, 1000000000u, 10000000u},
    {1000000000u, 2000000000u, 0u, 0u, 0u, 5000000000u, 1000000000u, 10000000u},
    {1000000000u, 2000000000u, 1060000u, 1000000u, 0u, 10000000u, 10000000u, 20000u},
    {1000000000u, 2000000000u, 1059999u, 1000000u, 0u, 10000000u, 10000000u, 10000u},
    {0u, 2000000000u, 0u, 0u, 0u, 10000000u, 0u, 0u},
  };
  // clang-format on
  for (const Figure& f : figures) {
    SCOPED_TRACE(std::to_string(f.acc) + " high " + std::to_string(f.high));
    VmState state;
    vm_reset_state(state, f.acc);
    place_pool(state, 0, {.r0 = f.r0, .r1 = f.r1, .high = f.high, .low = f.low});
    // The borrowed amount replaces the accumulator, so later instructions work with what was lent
    // and not with what was requested. The direction digit again forms one byte with the 0 before
    // it and picks the reserve lent from.
    EXPECT_EQ(run_strategy_vm(state, program_from_hex("9000 0" + std::to_string(f.dir))),
              ok({.output = f.amount, .cu_total = 2000, .ops_executed = 1}));
    // The debt lives in the state until F_REPAY reads it. The active flag is checked separately
    // because an empty reserve opens a loan of 0 with a fee of 0, which the amounts alone could
    // not tell from no loan.
    EXPECT_EQ(state.flash_amount, f.amount);
    EXPECT_EQ(state.flash_fee, f.fee);
    EXPECT_EQ(state.flash_active, 1u);
  }
}

// F_REPAY needs an open loan, compares the accumulator with principal plus fee, and leaves the
// difference: exactly 100,190,000 leaves 0. There is one loan at a time, and ending a program with
// it open is not an error here.
TEST(StrategyVm, FlashLoan) {
  const PoolFixture lender{.r0 = 1000000000, .r1 = 2000000000};
  // Borrows token 0 from slot 0, swaps it to token 1 in slot 3 and back in slot 6, repays, then
  // asserts that something is left. Six instructions cost 2,000 + 2,500 + 2,500 + 2,000 + 100 +
  // 200 = 9,300. Whether it gains or loses depends only on the pools a case places in slots 3 and
  // 6.
  const std::string flash_arb = "900000 01000003 01000106 91 40" + le(0ul) + "f001";
  run_cases({
      {"F_BORROW from an empty slot", "900100", 5,
       failed(
           {.acc = 5, .expected = 1, .op_number = 1, .opcode = 0x90, .code = C::no_pool_at_slot})},
      {"F_REPAY with no loan", "91", 5,
       failed(
           {.acc = 5, .expected = 0, .op_number = 1, .opcode = 0x91, .code = C::flash_not_active})},
      {"F_REPAY short of principal and fee",
       "900000 91",
       100000000,
       failed({.acc = 100000000,
               .expected = 100190000,
               .op_number = 2,
               .opcode = 0x91,
               .code = C::flash_repay_insufficient}),
       {{0, lender}}},
      {"F_REPAY of exactly what is owed",
       "900000 20" + le(100190000ul) + "91",
       100000000,
       ok({.output = 0, .cu_total = 4050, .ops_executed = 3}),
       {{0, lender}},
       {},
       [](const VmState& s) {
         // All three loan fields are cleared, so a second F_REPAY would fail for want of a loan
         // and could not settle the same debt again.
         EXPECT_EQ(s.flash_active, 0u);
         EXPECT_EQ(s.flash_amount, 0u);
         EXPECT_EQ(s.flash_fee, 0u);
       }},
      // The second loan (10,000,000 at 9 + 1 bps) replaces the first.
      {"a second F_BORROW replaces the loan",
       "900000 20" + le(10000000ul) + "900000 20" + le(10010000ul) + "91",
       100000000,
       ok({.output = 0, .cu_total = 6100, .ops_executed = 5}),
       {{0, lender}}},
      {"a loan may stay open",
       "900000",
       100000000,
       ok({.output = 100000000, .cu_total = 2000, .ops_executed = 1}),
       {{0, lender}}},
      {"borrow, swap, swap, repay",
       flash_arb,
       kFlashArb.amount,
       ok({.output = kFlashArb.output,
           .admin_fees = kFlashArb.admin,
           .lp_fees = kFlashArb.lp,
           .cu_total = 9300,
           .ops_executed = 6}),
       {{0, kPoolA}, {3, kPoolD}, {6, kPoolC}}},
      {"borrow, swap, swap, repay at a loss",
       flash_arb,
       kFlashLoss[0][0],
       failed({.acc = kFlashLoss[0][1],
               .expected = kFlashLoss[0][2],
               .op_number = 4,
               .opcode = 0x91,
               .code = C::flash_repay_insufficient}),
       {{0, kPoolA}, {3, kPoolB}, {6, kPoolA}}},
  });
}

// A taken jump must land before len: jumping to len itself is an overrun, although running off the
// end normally finishes the program. A conditional jump that is not taken ignores its target, yet
// its operand bytes must still be present. CALL keeps up to four return positions, and the fifth
// fails with an expected value of 4. HALT inside a call acts as RET and ends the run only at the
// outer level.
TEST(StrategyVm, JumpsCallsAndLimits) {
  // Filler that puts code at a chosen offset: a three-byte JUMP and 39 NOPs place the next
  // instruction at 42, the target written as 00 2a. Read low byte first, that target would be
  // 10,752, far beyond the code.
  const auto nops = [](size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += "07";
    return out;
  };
  // NOP; SET 1; STORE r1; SET n; then SUB r1; JUMP_GT 0 back to the SUB at 21 (0x15).
  const auto countdown = [](uint64_t n) {
    // Four instructions set up, then each round takes two, so n rounds run 4 + 2n: 498 rounds make
    // exactly 1,000. Their cost is 170 + 498 x 140 = 69,890, well within the budget, so the
    // instruction limit alone is under test. The instruction counter has eight bits, hence 1,000
    // is reported as 232 and the 1,001st as 233. With n = 499 the accumulator still holds 1 when
    // the limit strikes.
    return "07 20" + le(1ul) + "1001 20" + le(n) + "2201 c1" + le(0ul) + "0015";
  };
  // Holds four EXT_SWAPs at 50,000 units each, which is exactly the budget of 200,000 and passes.
  // The first case to use it appends a fifth with dex 9, an invalid operand; the expected error is
  // the budget, with 250,000 as the would-be total, which proves the cost is checked before the
  // operands.
  const std::string five_ext_swaps = "d00000000000 d00000000000 d00000000000 d00000000000";
  run_cases({
      {"NOP; JUMP 0 runs into the instruction limit", "07 c00000", 5,
       failed({.acc = 5,
               .expected = 1000,
               .op_number = 233,
               .opcode = 0x07,
               .code = C::infinite_loop})},
      {"exactly 1,000 instructions", countdown(498), 0,
       ok({.output = 0, .regs = {0, 1}, .cu_total = 69890, .ops_executed = 232})},
      // The 1,001st would start at 21; the byte before it is the last of SET's operand.
      {"1,001 instructions", countdown(499), 0,
       failed({.acc = 1,
               .expected = 1000,
               .op_number = 233,
               .opcode = 0x00,
               .code = C::infinite_loop})},
      {"the fifth EXT_SWAP is over budget before it runs", five_ext_swaps + "d00900000000", 5,
       failed({.acc = 0,
               .expected = 250000,
               .op_number = 5,
               .opcode = 0xD0,
               .code = C::cu_budget_exceeded})},
      {"four EXT_SWAPs fit the budget", five_ext_swaps, 5,
       ok({.output = 0, .cu_total = 200000, .ops_executed = 4})},
      {"JUMP forward", "c00004 07 20" + le(5ul), 0,
       ok({.output = 5, .cu_total = 100, .ops_executed = 2})},
      {"JUMP target 00 2a", "c0002a" + nops(39) + "20" + le(9ul), 0,
       ok({.output = 9, .cu_total = 100, .ops_executed = 2})},
      {"JUMP to len", "c00003", 5,
       failed(
           {.acc = 5, .expected = 0, .op_number = 1, .opcode = 0xC0, .code = C::bytecode_overrun})},
      {"JUMP_GT not taken never checks its target", "c1" + le(5ul) + "ffff", 5,
       ok({.output = 5, .cu_total = 80, .ops_executed = 1})},
      {"JUMP_GT taken beyond the code", "c1" + le(5ul) + "ffff", 6,
       failed(
           {.acc = 6, .expected = 0, .op_number = 1, .opcode = 0xC1, .code = C::bytecode_overrun})},
      {"JUMP_GT cut", "c1" + le(5ul) + "00", 6,
       failed(
           {.acc = 6, .expected = 0, .op_number = 1, .opcode = 0xC1, .code = C::bytecode_overrun})},
      {"JUMP_LT taken", "c2" + le(5ul) + "000c 07 20" + le(9ul), 1,
       ok({.output = 9, .cu_total = 130, .ops_executed = 2})},
      {"JUMP_LT compares unsigned", "c2" + le(0ul) + "000c 07 20" + le(9ul), kU64Max,
       ok({.output = 9, .cu_total = 150, .ops_executed = 3})},
      {"JUMP_IF_SLT compares signed", "cc" + le(0ul) + "000c 07 20" + le(9ul), kU64Max,
       ok({.output = 9, .cu_total = 130, .ops_executed = 2})},
      {"JUMP_IF_SGT compares signed", "cb" + le(-3l) + "000c 07 20" + le(9ul), 5,
       ok({.output = 9, .cu_total = 130, .ops_executed = 2})},
      {"JUMP_GT of the same bytes does not jump", "c1" + le(-3l) + "000c 07 20" + le(9ul), 5,
       ok({.output = 9, .cu_total = 150, .ops_executed = 3})},
      // CALL 6; STORE r1; HALT; then at 6: SET 7; RET.
      {"CALL and RET", "c70006 1001 ff 20" + le(7ul) + "c8", 0,
       ok({.output = 7, .regs = {0, 7}, .cu_total = 280, .ops_executed = 5})},
      {"HALT inside a call returns", "c70006 1001 ff 20" + le(7ul) + "ff", 0,
       ok({.output = 7, .regs = {0, 7}, .cu_total = 280, .ops_executed = 5})},
      {"CALL five deep", "c70003 c70006 c70009 c7000c c7000f 07", 5,
       failed(
           {.acc = 5, .expected = 4, .op_number = 5, .opcode = 0xC7, .code = C::split_overflow})},
      {"CALL beyond the code", "c70003", 5,
       failed(
           {.acc = 5, .expected = 0, .op_number = 1, .opcode = 0xC7, .code = C::bytecode_overrun})},
      {"RET with nothing called", "c8", 5,
       failed(
           {.acc = 5, .expected = 0, .op_number = 1, .opcode = 0xC8, .code = C::split_underflow})},
      {"HALT ends the run", "ff 20" + le(9ul), 5,
       ok({.output = 5, .cu_total = 50, .ops_executed = 1})},
  });
}

// The asserts are strict, so equality fails ASSERT_GT and ASSERT_LT, while a deadline equal to the
// clock still passes. The signed forms read the same 64 bits as two's complement: an accumulator
// of 2^64 - 1 counts as -1. PRC_GUARD, AUTO_DIR and SCALE_D do nothing when their slot has no
// pool, unlike SWAP, which fails.
TEST(StrategyVm, Guards) {
  const PoolFixture even{.r0 = 1000000000, .r1 = 1000000000};
  // Its price is 1,100,000 in millionths. Against an accumulator of 1,000,000 the deviation is
  // 100,000 x 10000 / 1,000,000 = 1,000 parts of 10,000. A threshold of 50 fails and reports the
  // measured 1,000, not the threshold; a threshold of 1,000 passes, since only a larger deviation
  // fails.
  const PoolFixture rich{.r0 = 1000000000, .r1 = 1100000000};
  // AUTO_DIR writes 1 here because the first reserve is smaller; the cases that expect 0 or no
  // change first store 5 in the register, so that the two can be told apart. SCALE_D multiplies by
  // the 1,000,000,000 reserve and divides by its operand: 1,000,000 x 10^9 / 10^12 = 1,000. A
  // divisor of 0 leaves the accumulator unchanged.
  const PoolFixture skewed{.r0 = 1000000000, .r1 = 3000000000};
  // Builds a setup function for a given clock. The value is captured by copy because the returned
  // function outlives the parameter. Cases without it run at clock 0, which is already past a
  // deadline of -1.
  const auto at_clock = [](int64_t clock) { return [clock](VmState& s) { s.clock = clock; }; };
  run_cases({
      {"ASSERT_GT passes", "40" + le(5ul), 6,
       ok({.output = 6, .cu_total = 100, .ops_executed = 1})},
      {"ASSERT_GT at equality", "40" + le(5ul), 5,
       failed(
           {.acc = 5, .expected = 5, .op_number = 1, .opcode = 0x40, .code = C::assert_gt_failed})},
      {"ASSERT_LT passes", "41" + le(5ul), 4,
       ok({.output = 4, .cu_total = 100, .ops_executed = 1})},
      {"ASSERT_LT at equality", "41" + le(5ul), 5,
       failed(
           {.acc = 5, .expected = 5, .op_number = 1, .opcode = 0x41, .code = C::assert_lt_failed})},
      {"ASSERT_NZ passes", "42", 1, ok({.output = 1, .cu_total = 100, .ops_executed = 1})},
      {"ASSERT_NZ on 0", "42", 0,
       failed(
           {.acc = 0, .expected = 0, .op_number = 1, .opcode = 0x42, .code = C::assert_nz_failed})},
      {"ASSERT_DEADLINE at the clock",
       "43" + le(1000ul),
       3,
       ok({.output = 3, .cu_total = 100, .ops_executed = 1}),
       {},
       at_clock(1000)},
      {"ASSERT_DEADLINE past",
       "43" + le(999ul),
       3,
       failed({.acc = 3,
               .expected = 999,
               .op_number = 1,
               .opcode = 0x43,
               .code = C::deadline_exceeded}),
       {},
       at_clock(1000)},
      {"ASSERT_DEADLINE negative, reported as 0", "43" + le(-1l), 3,
       failed({.acc = 3,
               .expected = 0,
               .op_number = 1,
               .opcode = 0x43,
               .code = C::deadline_exceeded})},
      {"ASSERT_DEADLINE compares signed",
       "43" + le(-1l),
       3,
       ok({.output = 3, .cu_total = 100, .ops_executed = 1}),
       {},
       at_clock(-5)},
      {"ASSERT_SGT passes for -1 > -2", "c9" + le(-2l), kU64Max,
       ok({.output = kU64Max, .cu_total = 100, .ops_executed = 1})},
      {"ASSERT_SGT fails for -1 > 0", "c9" + le(0ul), kU64Max,
       failed({.acc = kU64Max,
               .expected = 0,
               .op_number = 1,
               .opcode = 0xC9,
               .code = C::assert_gt_failed})},
      {"ASSERT_SLT passes for -1 < 0", "ca" + le(0ul), kU64Max,
       ok({.output = kU64Max, .cu_total = 100, .ops_executed = 1})},
      {"ASSERT_SLT fails for 5 < -1", "ca" + le(-1l), 5,
       failed({.acc = 5,
               .expected = kU64Max,
               .op_number = 1,
               .opcode = 0xCA,
               .code = C::assert_lt_failed})},
      {"PRC_GUARD within its threshold",
       "20" + le(1000000ul) + "c5000032",
       0,
       ok({.output = 1000000, .cu_total = 170, .ops_executed = 2}),
       {{0, even}}},
      {"PRC_GUARD beyond its threshold",
       "20" + le(1000000ul) + "c5000032",
       0,
       failed({.acc = 1000000,
               .expected = 1000,
               .op_number = 2,
               .opcode = 0xC5,
               .code = C::assert_gt_failed}),
       {{0, rich}}},
      {"PRC_GUARD threshold 03 e8 is 1000",
       "20" + le(1000000ul) + "c50003e8",
       0,
       ok({.output = 1000000, .cu_total = 170, .ops_executed = 2}),
       {{0, rich}}},
      {"PRC_GUARD deviation beyond 64 bits",
       "c5000000",
       1,
       failed({.acc = 1,
               .expected = kU64Max,
               .op_number = 1,
               .opcode = 0xC5,
               .code = C::assert_gt_failed}),
       {{0, {.r0 = 1, .r1 = kU64Max}}}},
      {"PRC_GUARD on an empty slot",
       "c5010000",
       7,
       ok({.output = 7, .cu_total = 120, .ops_executed = 1}),
       {{0, rich}}},
      {"PRC_GUARD with acc 0",
       "c5000000",
       0,
       ok({.output = 0, .cu_total = 120, .ops_executed = 1}),
       {{0, rich}}},
      {"PRC_GUARD with an empty first reserve",
       "c5000000",
       7,
       ok({.output = 7, .cu_total = 120, .ops_executed = 1}),
       {{0, {.r0 = 0, .r1 = 5}}}},
      {"AUTO_DIR first reserve smaller",
       "c40002",
       5,
       ok({.output = 5, .regs = {0, 0, 1}, .cu_total = 80, .ops_executed = 1}),
       {{0, skewed}}},
      {"AUTO_DIR first reserve not smaller",
       "1002 c40002",
       5,
       ok({.output = 5, .regs = {0, 0, 0}, .cu_total = 130, .ops_executed = 2}),
       {{0, even}}},
      {"AUTO_DIR on an empty slot",
       "1002 c40102",
       5,
       ok({.output = 5, .regs = {0, 0, 5}, .cu_total = 130, .ops_executed = 2}),
       {{0, even}}},
      {"AUTO_DIR checks the register first", "c40108", 5,
       failed(
           {.acc = 5, .expected = 8, .op_number = 1, .opcode = 0xC4, .code = C::invalid_opcode})},
      {"SCALE_D by depth",
       "c600" + le(1000000000000ul),
       1000000,
       ok({.output = 1000, .cu_total = 100, .ops_executed = 1}),
       {{0, skewed}}},
      {"SCALE_D with ref 0",
       "c600" + le(0ul),
       1000000,
       ok({.output = 1000000, .cu_total = 100, .ops_executed = 1}),
       {{0, skewed}}},
      {"SCALE_D on slot 16",
       "c610" + le(7ul),
       1000000,
       ok({.output = 1000000, .cu_total = 100, .ops_executed = 1}),
       {{0, skewed}}},
      {"SCALE_D on an empty slot",
       "c601" + le(7ul),
       1000000,
       ok({.output = 1000000, .cu_total = 100, .ops_executed = 1}),
       {{0, skewed}}},
      {"SCALE_D beyond 64 bits saturates",
       "c600" + le(1ul),
       kU64Max,
       ok({.output = kU64Max, .cu_total = 100, .ops_executed = 1}),
       {{0, skewed}}},
      {"SCALE_D cut", "c600" + le(1ul).substr(0, 14), 5,
       failed(
           {.acc = 5, .expected = 0, .op_number = 1, .opcode = 0xC6, .code = C::bytecode_overrun})},
  });
}

TEST(StrategyVm, ExternalOps) {
  // Builds a setup function that installs one reading. `present` must be set for the reading to
  // count: without it EXT_QUOTE would fall back to its fixed values, and a stale bit alone does
  // not stop DLMM_RFNE.
  const auto dlmm = [](uint8_t slot, DlmmSlot reading) {
    return [slot, reading](VmState& s) { s.dlmm[slot] = reading; };
  };
  // Stores an estimate of 1,000 in r1 and ends on the opcode of a second SET, so each case must
  // append an eight-byte minimum next and then store it in r2. The refined amount is 950: a
  // minimum of 900 passes, while 960 fails as slippage with the accumulator still at 960.
  const std::string refine_setup = "20" + le(1000ul) + "1001 20";
  run_cases({
      {"EXT_SWAP takes 5% off the estimate", "20" + le(1000ul) + "1000 d00000000001", 0,
       ok({.output = 950, .regs = {1000}, .cu_total = 50100, .ops_executed = 3})},
      {"EXT_SWAP rounds the 5% down", "20" + le(39ul) + "1003 d00401020300", 0,
       ok({.output = 38, .regs = {0, 0, 0, 39}, .cu_total = 50100, .ops_executed = 3})},
      {"EXT_SWAP on dex 5", "d00500000000", 7,
       failed(
           {.acc = 7, .expected = 5, .op_number = 1, .opcode = 0xD0, .code = C::invalid_opcode})},
      {"EXT_SWAP estimate register 8", "d00000000800", 7,
       failed(
           {.acc = 7, .expected = 8, .op_number = 1, .opcode = 0xD0, .code = C::invalid_opcode})},
      {"EXT_SWAP does not read its minimum register", "d00000000009", 7,
       ok({.output = 0, .cu_total = 50000, .ops_executed = 1})},
      {"EXT_SWAP cut", "d000000000", 7,
       failed(
           {.acc = 7, .expected = 0, .op_number = 1, .opcode = 0xD0, .code = C::bytecode_overrun})},
      {"EXT_QUOTE dex 4 with no reading", "d10400", 7,
       ok({.output = 8388608, .output2 = 100000000000, .cu_total = 100, .ops_executed = 1})},
      {"EXT_QUOTE dex 4 with a reading",
       "d10402",
       7,
       ok({.output = kU64Max - 2, .output2 = 77, .cu_total = 100, .ops_executed = 1}),
       {},
       dlmm(2, {.value = -3, .second = 77, .present = 1})},
      {"EXT_QUOTE dex 4 on slot 16", "d10410", 7,
       ok({.output = 8388608, .output2 = 100000000000, .cu_total = 100, .ops_executed = 1})},
      {"EXT_QUOTE dex 0 with no quote", "d10000", 7,
       ok({.output = 1000000000, .output2 = 1000000000, .cu_total = 100, .ops_executed = 1})},
      {"EXT_QUOTE dex 3 with a quote",
       "d10309",
       7,
       ok({.output = 555, .output2 = 666, .cu_total = 100, .ops_executed = 1}),
       {},
       [](VmState& s) {
         // Quotes belong to the state and not to a slot, so the case's operand byte 09 makes no
         // difference to dex 3, while dex 4 looks up a reading by slot.
         s.ext_quote = 555;
         s.ext_quote2 = 666;
       }},
      {"EXT_QUOTE on dex 7", "d10700", 7,
       failed(
           {.acc = 7, .expected = 7, .op_number = 1, .opcode = 0xD1, .code = C::invalid_opcode})},
      {"STORE2 keeps the second output", "d10000 1303", 7,
       ok({.output = 1000000000,
           .output2 = 1000000000,
           .regs = {0, 0, 0, 1000000000},
           .cu_total = 150,
           .ops_executed = 2})},
      {"DLMM_RFNE within the minimum", refine_setup + le(900ul) + "1002 d2ff000102", 0,
       ok({.output = 950, .regs = {0, 1000, 900}, .cu_total = 8200, .ops_executed = 5})},
      {"DLMM_RFNE below the minimum", refine_setup + le(960ul) + "1002 d2ff000102", 0,
       failed({.acc = 960, .expected = 960, .op_number = 5, .opcode = 0xD2, .code = C::slippage})},
      {"DLMM_RFNE on a stale reading",
       refine_setup + le(900ul) + "1002 d2ff000102",
       0,
       failed({.acc = 900, .expected = 0, .op_number = 5, .opcode = 0xD2, .code = C::dlmm_stale}),
       {},
       dlmm(0, {.stale = 1, .present = 1})},
      {"DLMM_RFNE: only bit 0 marks stale",
       refine_setup + le(900ul) + "1002 d2ff000102",
       0,
       ok({.output = 950, .regs = {0, 1000, 900}, .cu_total = 8200, .ops_executed = 5}),
       {},
       dlmm(0, {.stale = 2, .present = 1})},
      {"DLMM_RFNE: a stale bit without a reading",
       refine_setup + le(900ul) + "1002 d2ff000102",
       0,
       ok({.output = 950, .regs = {0, 1000, 900}, .cu_total = 8200, .ops_executed = 5}),
       {},
       dlmm(0, {.stale = 1})},
      {"DLMM_RFNE checks the estimate register first", "d2000008 09", 7,
       failed(
           {.acc = 7, .expected = 8, .op_number = 1, .opcode = 0xD2, .code = C::invalid_opcode})},
      {"DLMM_RFNE minimum register", "d2000000 09", 7,
       failed(
           {.acc = 7, .expected = 9, .op_number = 1, .opcode = 0xD2, .code = C::invalid_opcode})},
      {"DLMM_RFNE registers before staleness",
       "d2000008 00",
       7,
       failed({.acc = 7, .expected = 8, .op_number = 1, .opcode = 0xD2, .code = C::invalid_opcode}),
       {},
       dlmm(0, {.stale = 1, .present = 1})},
  });
}

// The instructions that only the chain carries out: their operands are stepped over (a NOP after
// each shows the length), the run is marked partial, and a cut one overruns.
TEST(StrategyVm, SteppedOverOps) {
  // One row per opcode. Operand values play no part, so the length, the cost and the partial mark
  // are all there is to expect.
  struct Op {
    uint8_t op;
    uint64_t operands;
    uint32_t cost;
    // False for the last four rows, 0xB0, 0xB1, 0xF0 and 0xF1: they are stepped over too, but a
    // run that contains them still counts as fully modelled.
    bool partial;
  };
  const Op ops[] = {
      {0x60, 1, 4000, true},  {0x61, 1, 4000, true},  {0x62, 1, 4000, true}, {0x70, 5, 3000, true},
      {0x71, 5, 3000, true},  {0x72, 5, 3000, true},  {0x80, 5, 3000, true}, {0x81, 1, 2000, true},
      {0x82, 1, 3500, true},  {0xA0, 9, 2500, true},  {0xA1, 1, 1500, true}, {0xA2, 1, 3000, true},
      {0xB0, 1, 1000, false}, {0xB1, 1, 1000, false}, {0xF0, 1, 200, false}, {0xF1, 1, 200, false},
  };
  for (const Op& o : ops) {
    SCOPED_TRACE(opcode_name(o.op));
    const std::string op_hex = testing::le_hex(o.op, 1);
    // Two digits per operand byte, so each operand is 0x99. That value is far outside the valid
    // registers and slots, which shows that the operands are not checked.
    const std::string operands(2 * o.operands, '9');
    VmState state;
    vm_reset_state(state, 77);
    EXPECT_EQ(run_strategy_vm(state, program_from_hex(op_hex + operands + "07")),
              ok({.output = 77,
                  .cu_total = o.cost + 20,
                  .ops_executed = 2,
                  .partial = static_cast<uint8_t>(o.partial)}));
    // The first run changed the counters and possibly the partial mark, so the state is reset
    // before the second.
    vm_reset_state(state, 77);
    // Dropping two digits removes exactly one operand byte and the NOP is left off, so the
    // instruction ends one byte past the code. No cost or partial mark is visible in the result,
    // since a failure carries only the error.
    EXPECT_EQ(run_strategy_vm(state, program_from_hex(op_hex + operands.substr(2))),
              failed({.acc = 77,
                      .expected = 0,
                      .op_number = 1,
                      .opcode = o.op,
                      .code = C::bytecode_overrun}));
  }
}

// An entry is taken after its instruction has acted: the one for SET already shows 5, and the one
// for SPLIT already shows depth 1. Failing instructions get an entry as well, with the state they
// stopped in.
TEST(StrategyVm, TraceRecordsEachInstructionUpToFortyEight) {
  VmState state;
  vm_reset_state(state, 0);
  // Must follow the reset, which clears the flag along with the rest of the state.
  state.trace_enabled = 1;
  // SET 5; SPLIT 50/50; STORE r1; a byte that is no opcode: the failing one is recorded too.
  const VmResult result =
      run_strategy_vm(state, program_from_hex("20" + le(5ul) + "020288138813 1001 09"));
  ASSERT_TRUE(result.failed);
  ASSERT_EQ(state.trace_count, 4u);
  EXPECT_EQ(state.trace[0], (TraceEntry{.acc = 5, .op_number = 1, .opcode = 0x20}));
  EXPECT_EQ(state.trace[1],
            (TraceEntry{.acc = 5, .op_number = 2, .opcode = 0x02, .split_depth = 1}));
  const TraceEntry stored{
      .acc = 5, .regs = {0, 5}, .op_number = 3, .opcode = 0x10, .split_depth = 1};
  EXPECT_EQ(state.trace[2], stored);
  EXPECT_EQ(
      state.trace[3],
      (TraceEntry{.acc = 5, .regs = {0, 5}, .op_number = 4, .opcode = 0x09, .split_depth = 1}));

  // The budget failure is recorded as well.
  vm_reset_state(state, 0);
  state.trace_enabled = 1;
  std::string five_ext_swaps;
  for (int i = 0; i < 5; ++i) five_ext_swaps += "d00000000000";
  (void)run_strategy_vm(state, program_from_hex(five_ext_swaps));
  // The fifth instruction did not run, yet it has an entry, so a trace ends at the instruction
  // that broke the budget and not at the one before it.
  ASSERT_EQ(state.trace_count, 5u);
  EXPECT_EQ(state.trace[4].op_number, 5u);
  EXPECT_EQ(state.trace[4].opcode, 0xD0u);

  // A long loop fills 48 entries and stops recording.
  vm_reset_state(state, 0);
  state.trace_enabled = 1;
  (void)run_strategy_vm(state, program_from_hex("07 c00000"));
  // The loop runs 1,000 instructions, but recording stops when the array is full. The first 48
  // entries are kept and not overwritten, so the last one still belongs to instruction 48.
  EXPECT_EQ(state.trace_count, 48u);
  EXPECT_EQ(state.trace[47].op_number, 48u);

  // strategy_simulate records nothing.
  vm_reset_state(state, 0);
  state.trace_enabled = 1;
  (void)strategy_simulate(state, program_from_hex("07 07"));
  // The flag is cleared in the caller's state and stays cleared, so a caller who wants a trace
  // from a later run must set it again.
  EXPECT_EQ(state.trace_enabled, 0u);
  EXPECT_EQ(state.trace_count, 0u);
}

// A failed run is not rolled back, so a caller who needs the earlier state must keep a copy or
// reset and fill it again.
TEST(StrategyVm, FailureKeepsEarlierChangesAndReportsTheResultOnSuccess) {
  VmState state;
  vm_reset_state(state, 1000);
  place_pool(state, 0, kPoolA);
  // A swap, then an assertion that fails: the swap's effects stay in the state.
  const VmResult result = run_strategy_vm(state, program_from_hex("01000000 1004 41" + le(5ul)));
  ASSERT_TRUE(result.failed);
  EXPECT_EQ(result.error.code, VmErrorCode::assert_lt_failed);
  EXPECT_EQ(state.pools[0].reserve0, 1000001000u);
  EXPECT_EQ(state.regs[4], state.acc);
  // Swap and store count, the failing assertion does not. Its cost does: 2,500 + 50 + 100 = 2,650
  // units, because an instruction is charged before it acts.
  EXPECT_EQ(state.ops_executed, 2u);
  EXPECT_EQ(state.cu_total, 2650u);
}

// Values outside a record's range (a fee above 100%, an admin share above 100%, more than 256
// code bytes) must not wrap amounts or read past the code.
TEST(StrategyVm, RecordsOutsideTheirRange) {
  const PoolFixture feeless{.r0 = 1000000, .r1 = 1000000, .amp = 0, .fee_bps = 0, .admin_pct = 0};
  PoolFixture fee_above_all = feeless;
  // 200 percent of the output. Subtracting such a fee unchecked would wrap to a huge amount;
  // instead nothing is left and the swap is refused as one without output.
  fee_above_all.fee_bps = 20000;
  PoolFixture admin_above_all = feeless;
  admin_above_all.fee_bps = 5000;
  // Twice the fee goes to the admin, so the LP remainder would be 499 - 998. It must stop at 0,
  // while the reserve still falls by the net amount and the full admin share.
  admin_above_all.admin_pct = 200;
  run_cases({
      {"a fee above 100% leaves nothing",
       "01000000",
       999,
       failed({.acc = 999,
               .expected = 0,
               .op_number = 1,
               .opcode = 0x01,
               .code = C::zero_swap_output}),
       {{0, fee_above_all}}},
      // 999 out, fee 499, net 500, admin share 998: nothing is left for the LPs.
      {"an admin share above 100% leaves the LP share at 0",
       "01000000",
       999,
       ok({.output = 500, .admin_fees = 998, .lp_fees = 0, .cu_total = 2500, .ops_executed = 1}),
       {{0, admin_above_all}},
       {},
       [](const VmState& s) { EXPECT_EQ(s.pools[0].reserve1, 1000000u - 500 - 998); }},
  });
  StrategyProgram program;
  program.code.fill(kOpNop);
  // Longer than the 256 bytes the code array holds, and treated as 256. The array is filled with
  // NOPs, so the run costs 256 x 20 = 5,120 units, and the eight-bit instruction counter comes
  // back round to 0.
  program.len = 300;
  VmState state;
  vm_reset_state(state, 4);
  EXPECT_EQ(run_strategy_vm(state, program),
            ok({.output = 4, .cu_total = 256 * 20, .ops_executed = 0}));
}

// Reusing one state for many runs is only sound if nothing survives the reset. The first run
// therefore touches a pool, its balances, a register, the fee totals, the counters and the trace.
TEST(StrategyVm, ResetCopiesTheZeroTemplate) {
  VmState state;
  vm_reset_state(state, 5);
  place_pool(state, 3, kPoolA);
  state.trace_enabled = 1;
  (void)run_strategy_vm(state, program_from_hex("01000003 1002"));
  vm_reset_state(state, 9);
  // A default state with just the accumulator set. The comparison covers every member, so a field
  // added to VmState is checked here without changing the test, as long as its equality stays
  // defaulted.
  VmState expected{};
  expected.acc = 9;
  EXPECT_TRUE(state == expected);
}

}  // namespace
}  // namespace vmr
