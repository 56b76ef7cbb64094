/*
 * Runs strategy emitters on a StrategyProgram and compares the bytes they append, the new length
 * and the operation count with expected values. The main test is a table: each row starts from a
 * program prefilled with marker bytes, makes one emitter call and reads the tail back as hex. Its
 * later rows start close to the capacity of the code buffer, where an instruction is cut short or
 * left out. Smaller tests cover what follows a cut instruction, the wrap of the operation count
 * and the fields that emitters leave alone.
 */
#include "trading/strategy/emitters.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "core/hex.hpp"

namespace vmr {
namespace {

// A program already holding `used` code bytes (0xee) and `ops` emitter calls.
StrategyProgram holding(uint64_t used, uint8_t ops = 0) {
  StrategyProgram program;
  // The rest of the buffer is zeroed, so 0xEE marks just the bytes that were there before the
  // emitter ran. `used` must not exceed the buffer, as the loop does not check it.
  program.code.fill(0);
  for (uint64_t i = 0; i < used; ++i) program.code[i] = 0xEE;
  program.len = used;
  program.n_ops = ops;
  return program;
}

// EXT_QUOTE of the DLMM venue, which has no emitter.
constexpr uint8_t kExtQuote[] = {0xD1, 0x04, 0x00};

// Returns the bytes from `from` up to the program's length as hex. `from` must not be larger than
// len, because the count is an unsigned subtraction.
std::string appended(const StrategyProgram& program, uint64_t from) {
  return hex_encode(std::span(program.code).subspan(from, program.len - from));
}

TEST(StrategyEmitters, AppendedBytesLenAndOpCount) {
  struct Case {
    std::string_view name;
    uint64_t used;  // code bytes before the call
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*emit)(StrategyProgram&);
    std::string_view bytes;  // what the call appends
  };
  // Operands wider than a byte appear low byte first: 5000 is 0x1388 and reads 8813, and
  // 1000000000 is 0x3b9aca00 and reads 00ca9a3b followed by four zero bytes.
  const Case cases[] = {
      {"emit_swap", 0, [](StrategyProgram& p) { emit_swap(p, 1, 3); }, "01000103"},
      {"emit_flash_borrow", 0, [](StrategyProgram& p) { emit_flash_borrow(p, 1); }, "900001"},
      {"emit_flash_repay", 0, [](StrategyProgram& p) { emit_flash_repay(p); }, "91"},
      {"emit_assert_gt", 0, [](StrategyProgram& p) { emit_assert_gt(p); }, "400000000000000000"},
      {"emit_tag", 0, [](StrategyProgram& p) { emit_tag(p, 0x42); }, "f042"},
      {"emit_split2", 0,
       [](StrategyProgram& p) {
         emit_split2(p, {6000, 4000});
       },
       "02027017a00f"},
      {"emit_split", 0, [](StrategyProgram& p) { emit_split(p, 5000, 5000); }, "020288138813"},
      {"emit_leg", 0, [](StrategyProgram& p) { emit_leg(p); }, "08"},
      {"emit_merge", 0, [](StrategyProgram& p) { emit_merge(p); }, "03"},
      {"emit_farm_claim", 0, [](StrategyProgram& p) { emit_farm_claim(p); }, "6200"},
      {"emit_farm_stake", 0, [](StrategyProgram& p) { emit_farm_stake(p); }, "6000"},
      {"emit_store", 0, [](StrategyProgram& p) { emit_store(p, 7); }, "1007"},
      {"emit_load_r0", 0, [](StrategyProgram& p) { emit_load_r0(p); }, "1100"},
      {"emit_pct_half", 0, [](StrategyProgram& p) { emit_pct_half(p); }, "238813"},
      {"emit_add_liq", 0, [](StrategyProgram& p) { emit_add_liq(p); }, "500000"},
      {"emit_adapt_split", 0, [](StrategyProgram& p) { emit_adapt_split(p); }, "c30003"},
      {"emit_set", 0, [](StrategyProgram& p) { emit_set(p, 1000000000); }, "2000ca9a3b00000000"},
      {"emit_price_guard", 0, [](StrategyProgram& p) { emit_price_guard(p, 50); }, "c5000032"},
      {"emit_auto_dir", 0, [](StrategyProgram& p) { emit_auto_dir(p, 3, 1); }, "c40301"},
      {"emit_ext_swap", 0, [](StrategyProgram& p) { emit_ext_swap(p, 0, 1, 12, 0, 1); },
       "d000010c0001"},
      {"emit_direct", 0, [](StrategyProgram& p) { emit_direct(p, kExtQuote); }, "d10400"},
      // Near the 256-byte capacity whole groups are dropped, and everything after them.
      {"emit_swap at 254 keeps opcode and kind", 254,
       [](StrategyProgram& p) { emit_swap(p, 1, 3); }, "0100"},
      {"emit_set at 248 keeps only the opcode", 248, [](StrategyProgram& p) { emit_set(p, 7); },
       "20"},
      {"emit_set at 247 still fits whole", 247, [](StrategyProgram& p) { emit_set(p, 7); },
       "200700000000000000"},
      {"emit_split at 251 drops the second percentage", 251,
       [](StrategyProgram& p) { emit_split(p, 5000, 5000); }, "02028813"},
      {"emit_split at 253 drops both percentages", 253,
       [](StrategyProgram& p) { emit_split(p, 5000, 5000); }, "0202"},
      {"emit_price_guard at 253 drops the threshold", 253,
       [](StrategyProgram& p) { emit_price_guard(p, 50); }, "c500"},
      {"emit_ext_swap at 252 drops both registers", 252,
       [](StrategyProgram& p) { emit_ext_swap(p, 4, 3, 0, 1, 2); }, "d0040300"},
      {"emit_leg at 255 fills the last byte", 255, [](StrategyProgram& p) { emit_leg(p); }, "08"},
      {"emit_leg at 256 writes nothing", 256, [](StrategyProgram& p) { emit_leg(p); }, ""},
      {"emit_tag at 256 writes nothing", 256, [](StrategyProgram& p) { emit_tag(p, 1); }, ""},
      {"emit_direct at 253 fits whole", 253, [](StrategyProgram& p) { emit_direct(p, kExtQuote); },
       "d10400"},
      {"emit_direct at 254 writes nothing", 254,
       [](StrategyProgram& p) { emit_direct(p, kExtQuote); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from five operations, the expected six shows that a call counts once even in the
    // rows where it writes no byte.
    StrategyProgram program = holding(c.used, 5);
    c.emit(program);
    EXPECT_EQ(appended(program, c.used), c.bytes);
    // Two hex digits stand for one byte: the row at 248 that expects "20" must end with a length
    // of 249.
    EXPECT_EQ(program.len, c.used + c.bytes.size() / 2);
    EXPECT_EQ(program.n_ops, 6u);
    // The bytes before the call must survive. ASSERT leaves the whole test at the first damaged
    // one, so later rows do not run then.
    for (uint64_t i = 0; i < c.used; ++i) ASSERT_EQ(program.code[i], 0xEE);
  }
}

// A cut instruction does not close the program. The set needs nine bytes but only eight are left
// at 248, so just its opcode is stored; the leg's 08 then lands at 249, where the operand would
// have begun.
TEST(StrategyEmitters, CutInstructionIsFollowedByTheNextEmitter) {
  StrategyProgram program = holding(248);
  emit_set(program, 7);
  emit_leg(program);
  EXPECT_EQ(appended(program, 248), "2008");
  EXPECT_EQ(program.len, 250u);
  EXPECT_EQ(program.n_ops, 2u);
}

// Each leg is one byte, so the length stops at 256 while the count goes on: 300 calls leave 300 -
// 256 = 44 in n_ops.
TEST(StrategyEmitters, OpCountWrapsAtTwoHundredFiftySix) {
  StrategyProgram program;
  for (int i = 0; i < 300; ++i) emit_leg(program);
  EXPECT_EQ(program.len, 256u);
  EXPECT_EQ(program.n_ops, 300 % 256);
}

// The three fields get different values first, so that a write to one of them, or a mix-up between
// them, would show after the two swaps.
TEST(StrategyEmitters, LeaveAmountsAndModeAlone) {
  StrategyProgram program;
  program.total_in = 5;
  program.min_out = 4;
  program.exec = 1;
  emit_swap(program, 0, 0);
  emit_swap(program, 1, 3);
  EXPECT_EQ(appended(program, 0), "0100000001000103");
  EXPECT_EQ(program.total_in, 5u);
  EXPECT_EQ(program.min_out, 4u);
  EXPECT_EQ(program.exec, 1u);
  EXPECT_EQ(program.n_ops, 2u);
}

}  // namespace
}  // namespace vmr
