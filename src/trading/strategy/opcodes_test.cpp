/*
 * Checks the opcode table, the stepping rule and the interpreter's charges against one list of
 * expected values. The first test goes through all 256 byte values: listed ones must match their
 * row, and the rest must behave as one-byte instructions costing 100 units. The second test steps
 * over hex programs, covering the operand-dependent lengths, cut instructions and positions at or
 * past the end. Costs are measured by running a program of one instruction, so the table and the
 * interpreter have to agree.
 */
#include "trading/strategy/opcodes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string_view>

#include "trading/strategy/interpreter.hpp"
#include "trading/strategy/interpreter_test_support.hpp"

namespace vmr {
namespace {

// One expected row, with opcode bytes and numbers written as literals instead of the header's
// constants. A changed constant, length or cost in the header therefore fails here, and a
// deliberate change has to be made in both places.
struct OpcodeRow {
  uint8_t op;
  std::string_view name;
  std::string_view long_name;
  uint64_t length;  // SWAP kind 0, SPLIT with 0 legs: what stepping gives when zeros follow
  uint32_t cost;
};

// Every opcode with its instruction length and compute cost.
constexpr OpcodeRow kOpcodes[] = {
    {0x01, "SWAP", "SWAP", 4, 2500},
    {0x02, "SPLIT", "SPLIT", 2, 150},
    {0x03, "MERGE", "MERGE", 1, 100},
    {0x04, "SKIP_LT", "SKIP_LT", 9, 120},
    {0x05, "SKIP_GT", "SKIP_GT", 9, 120},
    {0x06, "SKIP_EQ", "SKIP_EQ", 2, 80},
    {0x07, "NOP", "NOP", 1, 20},
    {0x08, "LEG", "LEG", 1, 80},
    {0x10, "STORE", "STORE", 2, 50},
    {0x11, "LOAD", "LOAD", 2, 50},
    {0x12, "SWAP_REG", "SWAP_REG", 2, 50},
    {0x13, "STORE2", "STORE2", 2, 50},
    {0x20, "SET", "SET", 9, 50},
    {0x21, "ADD", "ADD", 2, 60},
    {0x22, "SUB", "SUB", 2, 60},
    {0x23, "PCT", "PCT", 3, 80},
    {0x24, "MIN", "MIN", 2, 50},
    {0x25, "MAX", "MAX", 2, 50},
    {0x30, "BAL", "BAL", 2, 200},
    {0x31, "LP_SUPPLY", "LP_SUPPLY", 2, 200},
    {0x32, "POOL_BAL", "POOL_BAL", 3, 200},
    {0x33, "CLOCK", "CLOCK", 2, 100},
    {0x40, "ASSERT_GT", "ASSERT_GT", 9, 100},
    {0x41, "ASSERT_LT", "ASSERT_LT", 9, 100},
    {0x42, "ASSERT_NZ", "ASSERT_NZ", 1, 100},
    {0x43, "ASSERT_DEADLINE", "ASSERT_DEADLINE", 9, 100},
    {0x50, "ADD_LIQ", "ADD_LIQ", 3, 3000},
    {0x51, "ADD_LIQ1", "ADD_LIQ1", 4, 3000},
    {0x52, "REM_LIQ", "REM_LIQ", 3, 2500},
    {0x60, "FARM_STAKE", "FARM_STAKE", 2, 4000},
    {0x61, "FARM_UNSTAKE", "FARM_UNSTAKE", 2, 4000},
    {0x62, "FARM_CLAIM", "FARM_CLAIM", 2, 4000},
    {0x70, "VP_BUY", "VP_BUY", 6, 3000},
    {0x71, "VP_SELL", "VP_SELL", 6, 3000},
    {0x72, "VP_CLAIM", "VP_CLAIM", 6, 3000},
    {0x80, "VE_STAKE", "VE_STAKE", 6, 3000},
    {0x81, "VE_UNSTAKE", "VE_UNSTAKE", 2, 2000},
    {0x82, "VE_CLM_FEE", "VE_CLM_FEE", 2, 3500},
    {0x90, "F_BORROW", "F_BORROW", 3, 2000},
    {0x91, "F_REPAY", "F_REPAY", 1, 2000},
    {0xA0, "PLACE_ORD", "PLACE_ORD", 10, 2500},
    {0xA1, "CANCEL_ORD", "CANCEL_ORD", 2, 1500},
    {0xA2, "FILL_ORD", "FILL_ORD", 2, 3000},
    {0xB0, "WRAP", "WRAP", 2, 1000},
    {0xB1, "UNWRAP", "UNWRAP", 2, 1000},
    {0xC0, "JUMP", "JUMP", 3, 50},
    {0xC1, "JUMP_GT", "JUMP_IF_GT", 11, 80},
    {0xC2, "JUMP_LT", "JUMP_IF_LT", 11, 80},
    {0xC3, "ADAPT_SPL", "ADAPT_SPLIT", 3, 200},
    {0xC4, "AUTO_DIR", "AUTO_DIR", 3, 80},
    {0xC5, "PRC_GUARD", "PRICE_GUARD", 4, 120},
    {0xC6, "SCALE_D", "SCALE_DEPTH", 10, 100},
    {0xC7, "CALL", "CALL", 3, 80},
    {0xC8, "RET", "RET", 1, 50},
    {0xC9, "ASSERT_SGT", "ASSERT_SGT", 9, 100},
    {0xCA, "ASSERT_SLT", "ASSERT_SLT", 9, 100},
    {0xCB, "JUMP_IF_SGT", "JUMP_IF_SGT", 11, 80},
    {0xCC, "JUMP_IF_SLT", "JUMP_IF_SLT", 11, 80},
    {0xD0, "EXT_SWAP", "EXT_SWAP", 6, 50000},
    {0xD1, "EXT_QUOTE", "EXT_QUOTE", 3, 100},
    {0xD2, "DLMM_RFNE", "EXT_DLMM_REFINE", 5, 8000},
    {0xF0, "EMIT", "EMIT", 2, 200},
    {0xF1, "EMIT2", "EMIT2", 2, 200},
    {0xFF, "HALT", "HALT", 1, 50},
};

// The units that `op` charges as a program's only instruction, its operand bytes all 0xff (so
// that no jump or call loops back) and `len` bytes long.
uint32_t units_of_one_instruction(uint8_t op, uint64_t len) {
  StrategyProgram program;
  program.code.fill(0xFF);
  program.code[0] = op;
  program.len = len;
  VmState state;
  vm_reset_state(state, 0);
  // Tracing is on so that the trace count can be checked after the run.
  state.trace_enabled = 1;
  (void)run_strategy_vm(state, program);
  // One trace entry shows that the program ended after `op`, so the total below is the charge of
  // that instruction alone. The run's result is dropped: the operands are filler, and the cost is
  // charged before the instruction runs.
  EXPECT_EQ(state.trace_count, 1u);
  return state.cu_total;
}

TEST(StrategyOpcodes, EveryOpcodeNamesLengthAndCost) {
  EXPECT_EQ(std::size(kOpcodes), 64u);
  EXPECT_EQ(kOpcodeCount, 64u);
  std::set<uint8_t> opcodes;
  for (const OpcodeRow& row : kOpcodes) {
    SCOPED_TRACE(row.name);
    opcodes.insert(row.op);
    EXPECT_EQ(opcode_name(row.op), row.name);
    EXPECT_EQ(kOpcodeTable[row.op].long_name, row.long_name);
    EXPECT_TRUE(kOpcodeTable[row.op].is_opcode);
    // Zero operands give SWAP kind 0, 1 + 3 = 4 bytes, and SPLIT no legs, 1 + 1 = 2 bytes. The
    // limit is the full capacity, so it cuts nothing short.
    std::array<uint8_t, kStrategyCodeCapacity> code{};
    code[0] = row.op;
    uint64_t position = 0;
    strategy_op_length(code, code.size(), position);
    EXPECT_EQ(position, row.length);
    // This run sees 0xff operands, not the zeros above: SWAP gets a kind with no length of its own
    // and SPLIT a count of 255, yet the charge must stay the same.
    EXPECT_EQ(units_of_one_instruction(row.op, row.length), row.cost);
  }
  // The counter is wider than a byte because a `uint8_t` would wrap from 255 to 0 and the loop
  // would not end.
  for (unsigned op = 0; op < 256; ++op) {
    if (opcodes.contains(static_cast<uint8_t>(op))) continue;
    SCOPED_TRACE(op);
    EXPECT_EQ(opcode_name(static_cast<uint8_t>(op)), "???");
    EXPECT_FALSE(kOpcodeTable[op].is_opcode);
    // The bytes that follow are valid opcodes, so a step longer than one byte would show as a
    // wrong position.
    std::array<uint8_t, 4> code{static_cast<uint8_t>(op), 0x01, 0x01, 0x01};
    uint64_t position = 0;
    strategy_op_length(code, code.size(), position);
    EXPECT_EQ(position, 1u);
    EXPECT_EQ(units_of_one_instruction(static_cast<uint8_t>(op), 1), 100u);
  }
}

TEST(StrategyOpcodes, SteppingOverOneInstruction) {
  struct Case {
    std::string_view name;
    std::string_view code;
    uint64_t len;  // 0: the code's length
    uint64_t from;
    uint64_t to;
  };
  // Expected positions count from `from`. SWAP kind 3 moves 1 + 7 = 8 bytes, SPLIT of 255 legs 1 +
  // 1 + 2 * 255 = 512, and the SET at position 1 ends at 1 + 9 = 10. Several results lie past the
  // code's length on purpose, since a cut instruction still moves the position by its full size.
  const Case cases[] = {
      {"SWAP kind 0 with the kind byte last", "01 00", 0, 0, 4},
      {"SWAP kind 1 with the kind byte last", "01 01", 0, 0, 5},
      {"SWAP kind 3 with the kind byte last", "01 03", 0, 0, 8},
      {"SWAP kind 2", "01 02 00 00", 0, 0, 4},
      {"SWAP kind 9", "01 09 00 00", 0, 0, 4},
      {"SWAP as the last byte", "01", 0, 0, 1},
      {"SPLIT of three legs", "02 03 00 00 00 00 00 00", 0, 0, 8},
      {"SPLIT of 255 legs runs past len", "02 ff", 0, 0, 512},
      {"SPLIT as the last byte", "02", 0, 0, 1},
      {"JUMP target 00 2a", "c0 00 2a", 0, 0, 3},
      {"a byte that is no opcode", "09 20", 0, 0, 1},
      {"from the middle", "07 20 00 00 00 00 00 00 00 00", 0, 1, 10},
      {"a cut SET is not clamped", "20 01", 0, 0, 9},
      {"at len nothing moves", "07 07", 0, 2, 2},
      {"past len nothing moves", "07", 0, 7, 7},
      {"bytes past len are not read", "01 03 00 00", 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StrategyProgram program = testing::program_from_hex(c.code);
    uint64_t position = c.from;
    // The last case passes its own `len` of 1: the kind byte 03 then lies outside the program, so
    // the position stops at 1 and not at 8.
    strategy_op_length(program.code, c.len == 0 ? program.len : c.len, position);
    EXPECT_EQ(position, c.to);
  }
}

}  // namespace
}  // namespace vmr
