/*
 * Checks the listing text byte for byte. Programs are written as hexadecimal strings, turned into
 * a StrategyProgram by program_from_hex, listed through a StringWriter and compared whole;
 * lines_of strips the fixed header so that the cases hold only instruction lines. The first test
 * also walks its own programs to check that each opcode in kOpcodeTable appears in some case. The
 * others cover the header fields, the 8-bit numbering, a length beyond the code's capacity and the
 * cut of the trace on standard error.
 */
#include "trading/strategy/disassembler.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/captured_stderr.hpp"
#include "support/text_forms.hpp"
#include "trading/strategy/interpreter_test_support.hpp"
#include "trading/strategy/opcodes.hpp"

namespace vmr {
namespace {

using testing::program_from_hex;

// Two overloads take signed and unsigned operands without casts at the call. A plain int literal
// would be ambiguous between them, which is why the cases write 5ul or int64_t{-5}.
std::string le8(uint64_t v) { return testing::le_hex(v, 8); }
std::string le8(int64_t v) { return testing::le_hex(static_cast<uint64_t>(v), 8); }
std::string le32(uint32_t v) { return testing::le_hex(v, 4); }

std::string listing(const StrategyProgram& program) {
  std::string text;
  StringWriter writer(text);
  // A failed write is reported here but does not abort the test, so the text gathered so far is
  // still returned and compared.
  EXPECT_TRUE(disassemble_strategy(program, writer).has_value());
  return text;
}

// Programs from program_from_hex have zero amounts, n_ops and exec, and lines_of relies on that.
constexpr std::string_view kQuoteHeader = "Strategy: total_in=0 min_out=0 n_ops=0 mode=quote\n";

// The instruction lines after the header.
std::string lines_of(const std::string& code) {
  const std::string text = listing(program_from_hex(code));
  EXPECT_TRUE(text.starts_with(kQuoteHeader)) << text;
  // substr throws when its start lies past the end; the min turns a text shorter than the header
  // into an empty result, so the check above reports it without an exception.
  return text.substr(std::min(text.size(), kQuoteHeader.size()));
}

struct ListingCase {
  std::string code;  // hexadecimal
  // The full expected text after the header, so an extra or missing line fails too; empty when the
  // first instruction is already cut.
  std::string lines;
};

TEST(StrategyDisassembler, EveryLineForm) {
  // Operands are given in stored byte order: 8813 is 0x1388 = 5000 for a little-endian percentage,
  // while 002a is 42 for a big-endian offset. Among the cut programs, JUMP_IF_GT needs 1 + 8 + 2 =
  // 11 bytes and gets 10, so only the NOP before it is listed.
  const ListingCase cases[] = {
      // SWAP by kind: npool and vpool have their own operands; 0, 2 and 4..255 share one form.
      {"01 00 01 03", "  op 1: SWAP pool dir=1 slot=3\n"},
      {"01 01 02 05 06", "  op 1: SWAP npool from=2 to=5 slot=6\n"},
      {"01 02 00 04", "  op 1: SWAP cl dir=0 slot=4\n"},
      {"01 03 01 02" + le32(305419896), "  op 1: SWAP vpool dir=1 slot=2 slot_idx=305419896\n"},
      {"01 09 00 00", "  op 1: SWAP ? dir=0 slot=0\n"},
      {"02 02 8813 8813", "  op 1: SPLIT n=2 pcts=[5000, 5000]\n"},
      {"02 00 ff", "  op 1: SPLIT n=0 pcts=[]\n  op 2: HALT\n"},
      // Only the percentages inside the code print; the cut SPLIT is the last line.
      {"02 03 3412 2211 99", "  op 1: SPLIT n=3 pcts=[4660, 4386]\n"},
      {"03 07 08 42 91 c8 ff",
       "  op 1: MERGE\n  op 2: NOP\n  op 3: LEG\n  op 4: ASSERT_NZ\n  op 5: F_REPAY\n"
       "  op 6: RET\n  op 7: HALT\n"},
      {"04" + le8(5ul) + "05" + le8(6ul) + "20" + le8(UINT64_MAX) + "40" + le8(0ul) + "41" +
           le8(9ul),
       "  op 1: SKIP_LT 5\n  op 2: SKIP_GT 6\n  op 3: SET 18446744073709551615\n"
       "  op 4: ASSERT_GT 0\n  op 5: ASSERT_LT 9\n"},
      {"c9" + le8(int64_t{-1}) + "ca" + le8(INT64_MIN) + "43" + le8(1'700'000'000l),
       "  op 1: ASSERT_SGT -1\n  op 2: ASSERT_SLT -9223372036854775808\n"
       "  op 3: ASSERT_DEADLINE ts=1700000000\n"},
      {"06 03 10 00 11 01 12 02 13 07 21 04 22 05 24 06 25 c8",
       "  op 1: SKIP_EQ r3\n  op 2: STORE r0\n  op 3: LOAD r1\n  op 4: SWAP_REG r2\n"
       "  op 5: STORE2 r7\n  op 6: ADD r4\n  op 7: SUB r5\n  op 8: MIN r6\n  op 9: MAX r200\n"},
      {"23 0500 23 8813 23 0000 23 ffff",
       "  op 1: PCT 5bps (0.05%)\n  op 2: PCT 5000bps (50.00%)\n  op 3: PCT 0bps (0.00%)\n"
       "  op 4: PCT 65535bps (655.35%)\n"},
      {"30 01 31 02 60 03 61 04 62 05 81 06 82 07 a1 08 a2 09 b0 0a b1 ff",
       "  op 1: BAL slot=1\n  op 2: LP_SUPPLY slot=2\n  op 3: FARM_STAKE slot=3\n"
       "  op 4: FARM_UNSTAKE slot=4\n  op 5: FARM_CLAIM slot=5\n  op 6: VE_UNSTAKE slot=6\n"
       "  op 7: VE_CLM_FEE slot=7\n  op 8: CANCEL_ORD slot=8\n  op 9: FILL_ORD slot=9\n"
       "  op 10: WRAP slot=10\n  op 11: UNWRAP slot=255\n"},
      {"32 02 01 33 00 33 07",
       "  op 1: POOL_BAL slot=2 idx=1\n  op 2: CLOCK timestamp\n  op 3: CLOCK slot\n"},
      {"50 01 03 52 05 00 51 03 01 02",
       "  op 1: ADD_LIQ npool slot=3\n  op 2: REM_LIQ ? slot=0\n"
       "  op 3: ADD_LIQ1 vpool side=1 slot=2\n"},
      {"70 01" + le32(42) + "71 02" + le32(0) + "72 03" + le32(UINT32_MAX) + "80 02" + le32(86400),
       "  op 1: VP_BUY slot=1 slot_idx=42\n  op 2: VP_SELL slot=2 slot_idx=0\n"
       "  op 3: VP_CLAIM slot=3 slot_idx=4294967295\n  op 4: VE_STAKE slot=2 duration=86400s\n"},
      {"90 00 01 a0 03" + le8(1'000'000ul),
       "  op 1: F_BORROW slot=0 dir=1\n  op 2: PLACE_ORD slot=3 price=1000000\n"},
      {"d0 00 01 03 04 05 d0 01 00 00 00 00 d0 02 00 00 00 00 d0 03 00 00 00 00 d0 05 00 00 00 00",
       "  op 1: EXT_SWAP dex=raydium_v4 dir=1 slot=3 est_reg=r4 min_out_reg=r5\n"
       "  op 2: EXT_SWAP dex=pumpfun dir=0 slot=0 est_reg=r0 min_out_reg=r0\n"
       "  op 3: EXT_SWAP dex=meteora_dyn dir=0 slot=0 est_reg=r0 min_out_reg=r0\n"
       "  op 4: EXT_SWAP dex=tamsel dir=0 slot=0 est_reg=r0 min_out_reg=r0\n"
       "  op 5: EXT_SWAP dex=unknown dir=0 slot=0 est_reg=r0 min_out_reg=r0\n"},
      {"d1 04 00 d1 ff 02 d2 02 01 03 04",
       "  op 1: EXT_QUOTE dex=dlmm slot=0\n  op 2: EXT_QUOTE dex=unknown slot=2\n"
       "  op 3: EXT_DLMM_REFINE pool_n=2 slot=1 est_reg=r3 mo_reg=r4\n"},
      // Offsets and the PRICE_GUARD threshold are big-endian.
      {"c0 002a c7 0100 c1" + le8(7ul) + "0010 c2" + le8(8ul) + "ffff",
       "  op 1: JUMP offset=42\n  op 2: CALL offset=256\n"
       "  op 3: JUMP_IF_GT threshold=7 offset=16\n  op 4: JUMP_IF_LT threshold=8 offset=65535\n"},
      {"cb" + le8(int64_t{-5}) + "0003 cc" + le8(int64_t{6}) + "0102",
       "  op 1: JUMP_IF_SGT threshold=-5 offset=3\n  op 2: JUMP_IF_SLT threshold=6 offset=258\n"},
      {"c3 00 03 c4 01 02 c5 00 0102 c6 03" + le8(123456789ul),
       "  op 1: ADAPT_SPLIT slot_a=0 slot_b=3\n  op 2: AUTO_DIR slot=1 reg=r2\n"
       "  op 3: PRICE_GUARD slot=0 threshold=258bps\n  op 4: SCALE_DEPTH slot=3 ref=123456789\n"},
      {"f0 ab f1 05", "  op 1: EMIT tag=0xab\n  op 2: EMIT2 tag=0x05\n"},
      // The listing goes on after a HALT, and ends after a byte that is no opcode.
      {"ff 07", "  op 1: HALT\n  op 2: NOP\n"},
      {"07 09 ff", "  op 1: NOP\n  op 2: UNKNOWN 0x09\n"},
      {"ab", "  op 1: UNKNOWN 0xab\n"},
      // An instruction cut before its end ends the listing without a word.
      {"01 00 00", ""},
      {"ff 01", "  op 1: HALT\n"},
      {"ff 02", "  op 1: HALT\n"},
      {"ff 20" + le8(1ul).substr(0, 14), "  op 1: HALT\n"},
      {"07 c1" + le8(1ul) + "00", "  op 1: NOP\n"},
      {"01 03 00 00 00", ""},
  };
  std::set<uint8_t> listed;
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(lines_of(c.code), c.lines);
    const StrategyProgram program = program_from_hex(c.code);
    // strategy_op_length takes p by reference and moves it to the next instruction, so it serves
    // as the loop's step and keeps operand bytes from being taken for opcodes.
    for (uint64_t p = 0; p < program.len; strategy_op_length(program.code, program.len, p)) {
      listed.insert(program.code[p]);
    }
  }
  for (size_t op = 0; op < kOpcodeTable.size(); ++op) {
    // A new opcode in the table fails here until a case above uses it, which also brings its line
    // in instruction_text under test.
    if (kOpcodeTable[op].is_opcode) {
      EXPECT_TRUE(listed.contains(op)) << "no case lists " << op;
    }
  }
}

TEST(StrategyDisassembler, HeaderAndInstructionNumbers) {
  StrategyProgram program;
  program.total_in = 1'000'000'000;
  program.min_out = 990;
  program.n_ops = 3;
  program.exec = 1;
  // No code bytes are set, so the header is the whole listing, and n_ops=3 is printed as stored
  // without any instruction line.
  EXPECT_EQ(listing(program), "Strategy: total_in=1000000000 min_out=990 n_ops=3 mode=exec\n");
  program.exec = 0;
  EXPECT_EQ(listing(program), "Strategy: total_in=1000000000 min_out=990 n_ops=3 mode=quote\n");

  // Instruction numbers are 8-bit: the 256th of 256 NOPs is op 0.
  std::string nops;
  for (int i = 0; i < 256; ++i) nops += "07";
  const std::string text = lines_of(nops);
  EXPECT_TRUE(text.starts_with("  op 1: NOP\n  op 2: NOP\n"));
  EXPECT_TRUE(text.ends_with("  op 255: NOP\n  op 0: NOP\n")) << text.substr(text.size() - 40);

  // A length past the code's capacity lists the 256 code bytes.
  StrategyProgram wide;
  wide.code.fill(kOpNop);
  // The walk is held to 256 bytes. If 1000 lines were listed, the last would be numbered 1000 - 3
  // * 256 = 232, so the final op 0 tells the two apart.
  wide.len = 1000;
  EXPECT_TRUE(listing(wide).ends_with("  op 0: NOP\n"));
}

TEST(StrategyDisassembler, TraceIsCutWhereItsBufferEnds) {
  // 256 one-byte instructions with a long name list in about 5,000 bytes.
  StrategyProgram program;
  program.code.fill(kOpAssertNz);
  program.len = program.code.size();
  const std::string whole = listing(program);
  // Stops the test if the listing ever becomes short enough to fit, since the comparison below
  // would then pass without a cut.
  ASSERT_GT(whole.size(), kStrategyTraceBufferSize);
  {
    // The inner scope ends this capture before the second one starts, so the text checked at the
    // end comes from the short program alone.
    testing::CapturedStderr err;
    strategy_print_trace(program);
    EXPECT_EQ(err.text, whole.substr(0, kStrategyTraceBufferSize));
  }
  // A listing that fits prints whole.
  program.len = 3;
  testing::CapturedStderr err;
  strategy_print_trace(program);
  EXPECT_EQ(err.text, std::string(kQuoteHeader) +
                          "  op 1: ASSERT_NZ\n  op 2: ASSERT_NZ\n  op 3: ASSERT_NZ\n");
}

}  // namespace
}  // namespace vmr
