// The instruction set of strategy programs: one byte per opcode followed by a fixed operand
// layout (SWAP and SPLIT alone have a length that depends on an operand). Multi-byte operands are
// little-endian except the 16-bit targets of the jumps and CALL and PRC_GUARD's threshold, which
// are big-endian. One table holds every opcode's names, length and compute cost; the interpreter,
// the stepping rule and the listing all read it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace vmr {

inline constexpr uint8_t kOpSwap = 0x01;
inline constexpr uint8_t kOpSplit = 0x02;
inline constexpr uint8_t kOpMerge = 0x03;
inline constexpr uint8_t kOpSkipLt = 0x04;
inline constexpr uint8_t kOpSkipGt = 0x05;
inline constexpr uint8_t kOpSkipEq = 0x06;
inline constexpr uint8_t kOpNop = 0x07;
inline constexpr uint8_t kOpLeg = 0x08;
inline constexpr uint8_t kOpStore = 0x10;
inline constexpr uint8_t kOpLoad = 0x11;
inline constexpr uint8_t kOpSwapReg = 0x12;
inline constexpr uint8_t kOpStore2 = 0x13;
inline constexpr uint8_t kOpSet = 0x20;
inline constexpr uint8_t kOpAdd = 0x21;
inline constexpr uint8_t kOpSub = 0x22;
inline constexpr uint8_t kOpPct = 0x23;
inline constexpr uint8_t kOpMin = 0x24;
inline constexpr uint8_t kOpMax = 0x25;
inline constexpr uint8_t kOpBal = 0x30;
inline constexpr uint8_t kOpLpSupply = 0x31;
inline constexpr uint8_t kOpPoolBal = 0x32;
inline constexpr uint8_t kOpClock = 0x33;
inline constexpr uint8_t kOpAssertGt = 0x40;
inline constexpr uint8_t kOpAssertLt = 0x41;
inline constexpr uint8_t kOpAssertNz = 0x42;
inline constexpr uint8_t kOpAssertDeadline = 0x43;
inline constexpr uint8_t kOpAddLiq = 0x50;
inline constexpr uint8_t kOpAddLiq1 = 0x51;
inline constexpr uint8_t kOpRemLiq = 0x52;
inline constexpr uint8_t kOpFarmStake = 0x60;
inline constexpr uint8_t kOpFarmUnstake = 0x61;
inline constexpr uint8_t kOpFarmClaim = 0x62;
inline constexpr uint8_t kOpVpBuy = 0x70;
inline constexpr uint8_t kOpVpSell = 0x71;
inline constexpr uint8_t kOpVpClaim = 0x72;
inline constexpr uint8_t kOpVeStake = 0x80;
inline constexpr uint8_t kOpVeUnstake = 0x81;
inline constexpr uint8_t kOpVeClmFee = 0x82;
inline constexpr uint8_t kOpFBorrow = 0x90;
inline constexpr uint8_t kOpFRepay = 0x91;
inline constexpr uint8_t kOpPlaceOrd = 0xA0;
inline constexpr uint8_t kOpCancelOrd = 0xA1;
inline constexpr uint8_t kOpFillOrd = 0xA2;
inline constexpr uint8_t kOpWrap = 0xB0;
inline constexpr uint8_t kOpUnwrap = 0xB1;
inline constexpr uint8_t kOpJump = 0xC0;
inline constexpr uint8_t kOpJumpGt = 0xC1;
inline constexpr uint8_t kOpJumpLt = 0xC2;
inline constexpr uint8_t kOpAdaptSpl = 0xC3;
inline constexpr uint8_t kOpAutoDir = 0xC4;
inline constexpr uint8_t kOpPrcGuard = 0xC5;
inline constexpr uint8_t kOpScaleD = 0xC6;
inline constexpr uint8_t kOpCall = 0xC7;
inline constexpr uint8_t kOpRet = 0xC8;
inline constexpr uint8_t kOpAssertSgt = 0xC9;
inline constexpr uint8_t kOpAssertSlt = 0xCA;
inline constexpr uint8_t kOpJumpIfSgt = 0xCB;
inline constexpr uint8_t kOpJumpIfSlt = 0xCC;
inline constexpr uint8_t kOpExtSwap = 0xD0;
inline constexpr uint8_t kOpExtQuote = 0xD1;
inline constexpr uint8_t kOpDlmmRfne = 0xD2;
inline constexpr uint8_t kOpEmit = 0xF0;
inline constexpr uint8_t kOpEmit2 = 0xF1;
inline constexpr uint8_t kOpHalt = 0xFF;

// Pool kinds of SWAP, ADD_LIQ, ADD_LIQ1 and REM_LIQ; only kind 1 and kind 3 change SWAP's length.
inline constexpr uint8_t kPoolKindNpool = 1;
inline constexpr uint8_t kPoolKindVpool = 3;

// The operand bytes of a SWAP whose pool kind is `kind`, the kind byte included.
constexpr uint64_t strategy_swap_operands(uint8_t kind) {
  return kind == kPoolKindNpool ? 4 : kind == kPoolKindVpool ? 7 : 3;
}

// Outside venues of EXT_SWAP and EXT_QUOTE, by their dex byte; a byte past the table names none.
inline constexpr std::array<std::string_view, 5> kDexNames = {"raydium_v4", "pumpfun",
                                                              "meteora_dyn", "tamsel", "dlmm"};
inline constexpr uint8_t kDexDlmm = 4;  // its quotes come from the DLMM slots

struct OpcodeInfo {
  std::string_view name;       // the short name; "???" for a byte that is no opcode
  std::string_view long_name;  // the listing's name, the short one where no other is given
  uint8_t length;              // bytes with the opcode; 0 for SWAP and SPLIT (operand-dependent)
  uint16_t cost;               // compute units charged before the instruction runs
  bool is_opcode;
};

namespace opcode_detail {

struct Row {
  uint8_t op;
  std::string_view name;
  std::string_view long_name;  // empty: same as name
  uint8_t length;
  uint16_t cost;
};

inline constexpr Row kRows[] = {
    {kOpSwap, "SWAP", "", 0, 2500},
    {kOpSplit, "SPLIT", "", 0, 150},
    {kOpMerge, "MERGE", "", 1, 100},
    {kOpSkipLt, "SKIP_LT", "", 9, 120},
    {kOpSkipGt, "SKIP_GT", "", 9, 120},
    {kOpSkipEq, "SKIP_EQ", "", 2, 80},
    {kOpNop, "NOP", "", 1, 20},
    {kOpLeg, "LEG", "", 1, 80},
    {kOpStore, "STORE", "", 2, 50},
    {kOpLoad, "LOAD", "", 2, 50},
    {kOpSwapReg, "SWAP_REG", "", 2, 50},
    {kOpStore2, "STORE2", "", 2, 50},
    {kOpSet, "SET", "", 9, 50},
    {kOpAdd, "ADD", "", 2, 60},
    {kOpSub, "SUB", "", 2, 60},
    {kOpPct, "PCT", "", 3, 80},
    {kOpMin, "MIN", "", 2, 50},
    {kOpMax, "MAX", "", 2, 50},
    {kOpBal, "BAL", "", 2, 200},
    {kOpLpSupply, "LP_SUPPLY", "", 2, 200},
    {kOpPoolBal, "POOL_BAL", "", 3, 200},
    {kOpClock, "CLOCK", "", 2, 100},
    {kOpAssertGt, "ASSERT_GT", "", 9, 100},
    {kOpAssertLt, "ASSERT_LT", "", 9, 100},
    {kOpAssertNz, "ASSERT_NZ", "", 1, 100},
    {kOpAssertDeadline, "ASSERT_DEADLINE", "", 9, 100},
    {kOpAddLiq, "ADD_LIQ", "", 3, 3000},
    {kOpAddLiq1, "ADD_LIQ1", "", 4, 3000},
    {kOpRemLiq, "REM_LIQ", "", 3, 2500},
    {kOpFarmStake, "FARM_STAKE", "", 2, 4000},
    {kOpFarmUnstake, "FARM_UNSTAKE", "", 2, 4000},
    {kOpFarmClaim, "FARM_CLAIM", "", 2, 4000},
    {kOpVpBuy, "VP_BUY", "", 6, 3000},
    {kOpVpSell, "VP_SELL", "", 6, 3000},
    {kOpVpClaim, "VP_CLAIM", "", 6, 3000},
    {kOpVeStake, "VE_STAKE", "", 6, 3000},
    {kOpVeUnstake, "VE_UNSTAKE", "", 2, 2000},
    {kOpVeClmFee, "VE_CLM_FEE", "", 2, 3500},
    {kOpFBorrow, "F_BORROW", "", 3, 2000},
    {kOpFRepay, "F_REPAY", "", 1, 2000},
    {kOpPlaceOrd, "PLACE_ORD", "", 10, 2500},
    {kOpCancelOrd, "CANCEL_ORD", "", 2, 1500},
    {kOpFillOrd, "FILL_ORD", "", 2, 3000},
    {kOpWrap, "WRAP", "", 2, 1000},
    {kOpUnwrap, "UNWRAP", "", 2, 1000},
    {kOpJump, "JUMP", "", 3, 50},
    {kOpJumpGt, "JUMP_GT", "JUMP_IF_GT", 11, 80},
    {kOpJumpLt, "JUMP_LT", "JUMP_IF_LT", 11, 80},
    {kOpAdaptSpl, "ADAPT_SPL", "ADAPT_SPLIT", 3, 200},
    {kOpAutoDir, "AUTO_DIR", "", 3, 80},
    {kOpPrcGuard, "PRC_GUARD", "PRICE_GUARD", 4, 120},
    {kOpScaleD, "SCALE_D", "SCALE_DEPTH", 10, 100},
    {kOpCall, "CALL", "", 3, 80},
    {kOpRet, "RET", "", 1, 50},
    {kOpAssertSgt, "ASSERT_SGT", "", 9, 100},
    {kOpAssertSlt, "ASSERT_SLT", "", 9, 100},
    {kOpJumpIfSgt, "JUMP_IF_SGT", "", 11, 80},
    {kOpJumpIfSlt, "JUMP_IF_SLT", "", 11, 80},
    {kOpExtSwap, "EXT_SWAP", "", 6, 50000},
    {kOpExtQuote, "EXT_QUOTE", "", 3, 100},
    {kOpDlmmRfne, "DLMM_RFNE", "EXT_DLMM_REFINE", 5, 8000},
    {kOpEmit, "EMIT", "", 2, 200},
    {kOpEmit2, "EMIT2", "", 2, 200},
    {kOpHalt, "HALT", "", 1, 50},
};

constexpr std::array<OpcodeInfo, 256> build_table() {
  std::array<OpcodeInfo, 256> table{};
  // A byte that is no opcode costs 100 units and is stepped over as one byte.
  for (auto& info : table) info = {"???", "???", 1, 100, false};
  for (const Row& row : kRows) {
    table[row.op] = {row.name, row.long_name.empty() ? row.name : row.long_name, row.length,
                     row.cost, true};
  }
  return table;
}

}  // namespace opcode_detail

inline constexpr std::array<OpcodeInfo, 256> kOpcodeTable = opcode_detail::build_table();
inline constexpr size_t kOpcodeCount = std::size(opcode_detail::kRows);

// The short name of an opcode, "???" for a byte that is no opcode.
std::string_view opcode_name(uint8_t op);

// The venue's name, "unknown" for a byte past the table.
std::string_view dex_name(uint8_t dex);

// Steps `position` over the instruction that starts there. A position at or past `len` is left
// as it is; otherwise the new position may lie past `len` (a cut instruction is not clamped).
// `len` above the code's size counts as the code's size.
void strategy_op_length(std::span<const uint8_t> code, uint64_t len, uint64_t& position);

}  // namespace vmr
