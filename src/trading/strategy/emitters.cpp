/*
 * Appends encoded instructions to a program's code. Most emitters build a temporary Appender,
 * whose constructor counts the instruction in n_ops and writes the opcode, then chain one call per
 * operand in the order the disassembler reads them. Those bytes go through group, which checks the
 * room left before it touches code or len. emit_direct bypasses Appender and copies ready-made
 * bytes as one block.
 */
#include "trading/strategy/emitters.hpp"

#include <cstddef>

#include "trading/strategy/opcodes.hpp"

namespace vmr {
namespace {

// Appends one instruction group by group. A group is written whole or not at all, and once one
// is dropped the rest of the instruction is dropped too.
class Appender {
 public:
  Appender(StrategyProgram& program, uint8_t op) : program_(program) {
    ++program_.n_ops;
    u8(op);
  }
  Appender& u8(uint8_t v) {
    const uint8_t bytes[] = {v};
    return group(bytes);
  }
  Appender& u16_le(uint16_t v) {
    const uint8_t bytes[] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    return group(bytes);
  }
  Appender& u16_be(uint16_t v) {
    const uint8_t bytes[] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    return group(bytes);
  }
  Appender& u64_le(uint64_t v) {
    uint8_t bytes[8];
    for (size_t i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
    return group(bytes);
  }

 private:
  template <size_t N>
  Appender& group(const uint8_t (&bytes)[N]) {
    const uint64_t len = program_.len;
    // Testing len against the capacity first keeps the unsigned subtraction from wrapping. At len
    // 254 an 8-byte group has 2 bytes of room and is dropped, while a 2-byte group fits and leaves
    // len at 256.
    if (cut_ || len > kStrategyCodeCapacity || kStrategyCodeCapacity - len < N) {
      cut_ = true;
      return *this;
    }
    for (size_t i = 0; i < N; ++i) program_.code[len + i] = bytes[i];
    program_.len = len + N;
    return *this;
  }

  StrategyProgram& program_;
  // Without this flag a short operand could still fit behind a dropped longer one and be decoded
  // in its place.
  bool cut_ = false;
};

}  // namespace

void emit_swap(StrategyProgram& program, uint8_t dir, uint8_t slot) {
  Appender(program, kOpSwap).u8(0).u8(dir).u8(slot);
}

void emit_flash_borrow(StrategyProgram& program, uint8_t dir) {
  Appender(program, kOpFBorrow).u8(0).u8(dir);
}

// The constructor alone writes an instruction that has no operands.
void emit_flash_repay(StrategyProgram& program) { Appender(program, kOpFRepay); }

void emit_assert_gt(StrategyProgram& program) { Appender(program, kOpAssertGt).u64_le(0); }

void emit_tag(StrategyProgram& program, uint8_t tag) { Appender(program, kOpEmit).u8(tag); }

void emit_split2(StrategyProgram& program, const std::array<uint16_t, 2>& pcts) {
  // The leg count must match the number of percentages that follow. Two of 5000 give 02 02 88 13
  // 88 13.
  Appender(program, kOpSplit).u8(2).u16_le(pcts[0]).u16_le(pcts[1]);
}

void emit_split(StrategyProgram& program, uint16_t pct0, uint16_t pct1) {
  emit_split2(program, {pct0, pct1});
}

void emit_leg(StrategyProgram& program) { Appender(program, kOpLeg); }

void emit_merge(StrategyProgram& program) { Appender(program, kOpMerge); }

void emit_farm_claim(StrategyProgram& program) { Appender(program, kOpFarmClaim).u8(0); }

void emit_farm_stake(StrategyProgram& program) { Appender(program, kOpFarmStake).u8(0); }

void emit_store(StrategyProgram& program, uint8_t reg) { Appender(program, kOpStore).u8(reg); }

void emit_load_r0(StrategyProgram& program) { Appender(program, kOpLoad).u8(0); }

void emit_pct_half(StrategyProgram& program) { Appender(program, kOpPct).u16_le(5000); }

void emit_add_liq(StrategyProgram& program) { Appender(program, kOpAddLiq).u8(0).u8(0); }

void emit_adapt_split(StrategyProgram& program) { Appender(program, kOpAdaptSpl).u8(0).u8(3); }

void emit_set(StrategyProgram& program, uint64_t value) { Appender(program, kOpSet).u64_le(value); }

void emit_price_guard(StrategyProgram& program, uint8_t threshold) {
  // The operand is 16 bits wide, so an 8-bit threshold always has 00 as its first byte: 50 is
  // stored as 00 32.
  Appender(program, kOpPrcGuard).u8(0).u16_be(threshold);
}

void emit_auto_dir(StrategyProgram& program, uint8_t slot, uint8_t reg) {
  Appender(program, kOpAutoDir).u8(slot).u8(reg);
}

void emit_ext_swap(StrategyProgram& program, uint8_t dex, uint8_t dir, uint8_t slot,
                   uint8_t est_reg, uint8_t min_out_reg) {
  Appender(program, kOpExtSwap).u8(dex).u8(dir).u8(slot).u8(est_reg).u8(min_out_reg);
}

void emit_direct(StrategyProgram& program, std::span<const uint8_t> bytes) {
  ++program.n_ops;
  const uint64_t len = program.len;
  // Room is checked for the whole span, unlike Appender's group by group: at len 254 a 4-byte SWAP
  // given here leaves the code unchanged, while emit_swap would store its first two bytes.
  if (len > kStrategyCodeCapacity || kStrategyCodeCapacity - len < bytes.size()) return;
  for (size_t i = 0; i < bytes.size(); ++i) program.code[len + i] = bytes[i];
  program.len = len + bytes.size();
}

}  // namespace vmr
