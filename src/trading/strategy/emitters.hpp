// Builders that append one instruction each to a program. Every call counts in n_ops, also when
// nothing of it fits; operand groups that no longer fit in the 256 code bytes are dropped with
// everything after them, so a full program ends in a cut instruction, which the interpreter
// reports as bytecode_overrun. Emitters never fail.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "trading/strategy/program.hpp"

namespace vmr {

void emit_swap(StrategyProgram& program, uint8_t dir, uint8_t slot);  // SWAP kind 0
void emit_flash_borrow(StrategyProgram& program, uint8_t dir);        // F_BORROW slot 0
void emit_flash_repay(StrategyProgram& program);
void emit_assert_gt(StrategyProgram& program);         // ASSERT_GT 0
void emit_tag(StrategyProgram& program, uint8_t tag);  // EMIT
void emit_split2(StrategyProgram& program, const std::array<uint16_t, 2>& pcts);
void emit_split(StrategyProgram& program, uint16_t pct0, uint16_t pct1);
void emit_leg(StrategyProgram& program);
void emit_merge(StrategyProgram& program);
void emit_farm_claim(StrategyProgram& program);  // slot 0
void emit_farm_stake(StrategyProgram& program);  // slot 0
void emit_store(StrategyProgram& program, uint8_t reg);
void emit_load_r0(StrategyProgram& program);
void emit_pct_half(StrategyProgram& program);     // PCT 5000
void emit_add_liq(StrategyProgram& program);      // kind 0, slot 0
void emit_adapt_split(StrategyProgram& program);  // slots 0 and 3
void emit_set(StrategyProgram& program, uint64_t value);
void emit_price_guard(StrategyProgram& program, uint8_t threshold);  // slot 0
void emit_auto_dir(StrategyProgram& program, uint8_t slot, uint8_t reg);
void emit_ext_swap(StrategyProgram& program, uint8_t dex, uint8_t dir, uint8_t slot,
                   uint8_t est_reg, uint8_t min_out_reg);

// An instruction that has no emitter of its own, given as its bytes: counted as one op, written
// whole or not at all.
void emit_direct(StrategyProgram& program, std::span<const uint8_t> bytes);

}  // namespace vmr
