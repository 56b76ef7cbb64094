/*
 * Turns the bytes of a strategy program into text, one decoded line per instruction.
 * disassemble_strategy writes the header, then walks the code: listed_length says how many bytes a
 * line will read, the loop checks that they are there, instruction_text formats them and
 * strategy_op_length moves on. That order matters, because the formatting helpers do no bounds
 * check of their own, SPLIT's percentages apart. The Code view limits the walk to the program's
 * capacity, and strategy_print_trace runs the same listing into a fixed buffer before sending it
 * to standard error.
 */
#include "trading/strategy/disassembler.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "core/little_endian.hpp"
#include "trading/strategy/opcodes.hpp"

namespace vmr {
namespace {

constexpr std::array<std::string_view, 4> kPoolKindNames = {"pool", "npool", "cl", "vpool"};

// Fills a fixed buffer up to its last byte and fails once it is full, so that a listing longer
// than the buffer is cut exactly where the buffer ends.
class FillingWriter final : public Writer {
 public:
  explicit FillingWriter(std::span<char> buffer) : buffer_(buffer) {}
  Result<void> write(std::string_view bytes) override {
    // used_ never exceeds the buffer size, so the subtraction cannot wrap. With 10 bytes left and
    // 16 offered, 10 are copied and the call fails; exactly 10 offered fill the buffer and still
    // succeed, and the next non-empty write fails.
    const size_t n = std::min(bytes.size(), buffer_.size() - used_);
    // An empty span or view may carry a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (n != 0) std::memcpy(buffer_.data() + used_, bytes.data(), n);
    used_ += n;
    if (n < bytes.size()) return fail(Error::NoSpaceLeft);
    return {};
  }
  std::string_view text() const { return {buffer_.data(), used_}; }

 private:
  std::span<char> buffer_;
  size_t used_ = 0;
};

// The code bytes before len, with the big-endian reads of jump targets and PRICE_GUARD.
class Code {
 public:
  explicit Code(const StrategyProgram& program)
      : len_(std::min<uint64_t>(program.len, kStrategyCodeCapacity)),
        bytes_(std::span<const uint8_t>(program.code.data(), len_)) {}

  uint64_t len() const { return len_; }
  uint8_t u8(uint64_t at) const { return bytes_.u8(at); }
  uint16_t u16(uint64_t at) const { return bytes_.u16(at); }
  uint32_t u32(uint64_t at) const { return bytes_.u32(at); }
  uint64_t u64(uint64_t at) const { return bytes_.u64(at); }
  int64_t i64(uint64_t at) const { return bytes_.i64(at); }
  // Bytes 01 00 give 256 here, where the little-endian u16 gives 1.
  uint16_t u16_be(uint64_t at) const { return static_cast<uint16_t>(u8(at) << 8 | u8(at + 1)); }
  std::span<const uint8_t> span() const { return bytes_.data(); }

 private:
  // Declared before bytes_ because members are initialised in declaration order and the span for
  // bytes_ is sized with len_.
  uint64_t len_;
  ByteReader bytes_;
};

// The bytes an instruction's line reads from position p, opcode included; nothing when even its
// length cannot be known (SWAP or SPLIT as the last byte). SPLIT's line shows only the
// percentages inside the code, so it needs no more than its leg count.
std::optional<uint64_t> listed_length(const Code& code, uint64_t p) {
  const uint8_t op = code.u8(p);
  const bool has_operand = p + 1 < code.len();
  switch (op) {
    case kOpSwap: {
      if (!has_operand) return std::nullopt;
      // strategy_swap_operands counts the kind byte too: a plain pool SWAP is 1 + 3 = 4 bytes.
      return 1 + strategy_swap_operands(code.u8(p + 1));
    }
    case kOpSplit:
      if (!has_operand) return std::nullopt;
      return 2;
    default:
      // The table is indexed by the raw byte, so it needs an entry for bytes that are no opcode as
      // well.
      return kOpcodeTable[op].length;
  }
}

std::string swap_text(const Code& code, uint64_t a) {
  const uint8_t kind = code.u8(a);
  if (kind == kPoolKindNpool) {
    return fmt::format(": SWAP npool from={} to={} slot={}", code.u8(a + 1), code.u8(a + 2),
                       code.u8(a + 3));
  }
  if (kind == kPoolKindVpool) {
    return fmt::format(": SWAP vpool dir={} slot={} slot_idx={}", code.u8(a + 1), code.u8(a + 2),
                       code.u32(a + 3));
  }
  return fmt::format(": SWAP {} dir={} slot={}", swap_kind_name(kind), code.u8(a + 1),
                     code.u8(a + 2));
}

std::string split_text(const Code& code, uint64_t a) {
  const uint8_t n = code.u8(a);
  std::string text = fmt::format(": SPLIT n={} pcts=[", n);
  // A percentage prints only if both its bytes lie inside the code. For 02 03 34 12 22 11 99, a is
  // 1 and the length 7: i = 0 needs 4 bytes, i = 1 needs 6 and i = 2 would need 8, so two of the
  // three legs are shown.
  for (uint64_t i = 0; i < n && a + 1 + 2 * i + 2 <= code.len(); ++i) {
    if (i != 0) text += ", ";
    fmt::format_to(std::back_inserter(text), "{}", code.u16(a + 1 + 2 * i));
  }
  text += "]";
  return text;
}

// The line of the instruction at p after "  op <k>"; `a` is where its operands start.
std::string instruction_text(const Code& code, uint64_t p) {
  const uint8_t op = code.u8(p);
  // Comes from the opcode table, so a changed long_name changes the listing, except in the cases
  // that spell the name out in their format string.
  const std::string_view name = kOpcodeTable[op].long_name;
  const uint64_t a = p + 1;
  switch (op) {
    case kOpSwap:
      return swap_text(code, a);
    case kOpSplit:
      return split_text(code, a);
    case kOpMerge:
    case kOpNop:
    case kOpLeg:
    case kOpAssertNz:
    case kOpFRepay:
    case kOpRet:
    case kOpHalt:
      return fmt::format(": {}", name);
    case kOpSkipLt:
    case kOpSkipGt:
    case kOpSet:
    case kOpAssertGt:
    case kOpAssertLt:
      return fmt::format(": {} {}", name, code.u64(a));
    case kOpAssertSgt:
    case kOpAssertSlt:
      return fmt::format(": {} {}", name, code.i64(a));
    case kOpAssertDeadline:
      return fmt::format(": ASSERT_DEADLINE ts={}", code.i64(a));
    case kOpSkipEq:
    case kOpStore:
    case kOpLoad:
    case kOpSwapReg:
    case kOpStore2:
    case kOpAdd:
    case kOpSub:
    case kOpMin:
    case kOpMax:
      return fmt::format(": {} r{}", name, code.u8(a));
    case kOpPct: {
      const uint16_t bps = code.u16(a);
      // Quotient and remainder by 100 avoid floating point; the two-digit padding keeps 5 bps as
      // 0.05 instead of 0.5.
      return fmt::format(": PCT {}bps ({}.{:02}%)", bps, bps / 100, bps % 100);
    }
    case kOpBal:
    case kOpLpSupply:
    case kOpFarmStake:
    case kOpFarmUnstake:
    case kOpFarmClaim:
    case kOpVeUnstake:
    case kOpVeClmFee:
    case kOpCancelOrd:
    case kOpFillOrd:
    case kOpWrap:
    case kOpUnwrap:
      return fmt::format(": {} slot={}", name, code.u8(a));
    case kOpPoolBal:
      return fmt::format(": POOL_BAL slot={} idx={}", code.u8(a), code.u8(a + 1));
    case kOpClock:
      return code.u8(a) != 0 ? ": CLOCK slot" : ": CLOCK timestamp";
    case kOpAddLiq:
    case kOpRemLiq:
      return fmt::format(": {} {} slot={}", name, swap_kind_name(code.u8(a)), code.u8(a + 1));
    case kOpAddLiq1:
      return fmt::format(": ADD_LIQ1 {} side={} slot={}", swap_kind_name(code.u8(a)),
                         code.u8(a + 1), code.u8(a + 2));
    case kOpVpBuy:
    case kOpVpSell:
    case kOpVpClaim:
      return fmt::format(": {} slot={} slot_idx={}", name, code.u8(a), code.u32(a + 1));
    case kOpVeStake:
      return fmt::format(": VE_STAKE slot={} duration={}s", code.u8(a), code.u32(a + 1));
    case kOpFBorrow:
      return fmt::format(": F_BORROW slot={} dir={}", code.u8(a), code.u8(a + 1));
    case kOpPlaceOrd:
      return fmt::format(": PLACE_ORD slot={} price={}", code.u8(a), code.u64(a + 1));
    case kOpExtSwap:
      return fmt::format(": EXT_SWAP dex={} dir={} slot={} est_reg=r{} min_out_reg=r{}",
                         dex_name(code.u8(a)), code.u8(a + 1), code.u8(a + 2), code.u8(a + 3),
                         code.u8(a + 4));
    case kOpExtQuote:
      return fmt::format(": EXT_QUOTE dex={} slot={}", dex_name(code.u8(a)), code.u8(a + 1));
    case kOpDlmmRfne:
      return fmt::format(": {} pool_n={} slot={} est_reg=r{} mo_reg=r{}", name, code.u8(a),
                         code.u8(a + 1), code.u8(a + 2), code.u8(a + 3));
    case kOpJump:
    case kOpCall:
      return fmt::format(": {} offset={}", name, code.u16_be(a));
    case kOpJumpGt:
    case kOpJumpLt:
      // The threshold takes 8 bytes, little-endian, and the offset follows at a + 8 in the
      // opposite byte order.
      return fmt::format(": {} threshold={} offset={}", name, code.u64(a), code.u16_be(a + 8));
    case kOpJumpIfSgt:
    case kOpJumpIfSlt:
      return fmt::format(": {} threshold={} offset={}", name, code.i64(a), code.u16_be(a + 8));
    case kOpAdaptSpl:
      return fmt::format(": {} slot_a={} slot_b={}", name, code.u8(a), code.u8(a + 1));
    case kOpAutoDir:
      return fmt::format(": AUTO_DIR slot={} reg=r{}", code.u8(a), code.u8(a + 1));
    case kOpPrcGuard:
      return fmt::format(": {} slot={} threshold={}bps", name, code.u8(a), code.u16_be(a + 1));
    case kOpScaleD:
      return fmt::format(": {} slot={} ref={}", name, code.u8(a), code.u64(a + 1));
    case kOpEmit:
    case kOpEmit2:
      return fmt::format(": {} tag=0x{:02x}", name, code.u8(a));
    default:
      // Reached by bytes that are no opcode, but also by an opcode added to the table without a
      // case above; the listing would then print UNKNOWN and go on, since the caller stops on
      // is_opcode, not on this text.
      return fmt::format(": UNKNOWN 0x{:02x}", op);
  }
}

}  // namespace

std::string_view swap_kind_name(uint8_t kind) {
  return kind < kPoolKindNames.size() ? kPoolKindNames[kind] : "?";
}

Result<void> disassemble_strategy(const StrategyProgram& program, Writer& out) {
  // n_ops is the stored count, not a count of the lines below; the two can differ.
  auto header =
      out.write(fmt::format("Strategy: total_in={} min_out={} n_ops={} mode={}\n", program.total_in,
                            program.min_out, program.n_ops, program.exec != 0 ? "exec" : "quote"));
  if (!header) return header;
  const Code code(program);
  uint64_t p = 0;
  uint8_t k = 0;  // the listing numbers instructions in 8 bits
  while (p < code.len()) {
    // Incremented before use, so the first line is op 1 and the 256th, after the wrap, op 0.
    ++k;
    const auto length = listed_length(code, p);
    // p is below the length here, so the subtraction cannot wrap. A pool SWAP cut to 01 00 00 has
    // 3 bytes left and needs 4, so the listing ends with success and without a line for it.
    if (!length || code.len() - p < *length) return {};
    auto line = out.write(fmt::format("  op {}{}\n", k, instruction_text(code, p)));
    if (!line) return line;
    // Tested after the write so that the unknown byte still gets its line; nothing tells where an
    // instruction after it would start.
    if (!kOpcodeTable[code.u8(p)].is_opcode) return {};
    // Advances p past the whole instruction, including SPLIT's legs, which listed_length leaves
    // out.
    strategy_op_length(code.span(), code.len(), p);
  }
  return {};
}

void strategy_print_trace(const StrategyProgram& program) {
  // Left uninitialised: text() exposes only the bytes written so far.
  std::array<char, kStrategyTraceBufferSize> buffer;
  FillingWriter writer(buffer);
  (void)disassemble_strategy(program, writer);  // a full buffer ends the listing: it is cut there
  stderr_write(writer.text());
}

}  // namespace vmr
