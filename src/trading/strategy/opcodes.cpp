/*
 * Turns opcode and venue bytes into names and steps over single instructions, using the header's
 * tables.
 */
#include "trading/strategy/opcodes.hpp"

#include <algorithm>

namespace vmr {

std::string_view opcode_name(uint8_t op) { return kOpcodeTable[op].name; }

std::string_view dex_name(uint8_t dex) {
  return dex < kDexNames.size() ? kDexNames[dex] : "unknown";
}

void strategy_op_length(std::span<const uint8_t> code, uint64_t len, uint64_t& position) {
  len = std::min<uint64_t>(len, code.size());
  if (position >= len) return;
  const uint8_t op = code[position];
  uint64_t p = position + 1;
  switch (op) {
    case kOpSwap:
      if (p < len) p += strategy_swap_operands(code[p]);
      break;
    case kOpSplit:
      if (p < len) p += 2u * code[p] + 1;
      break;
    default:
      // The opcode byte is already counted in `p`; only SWAP and SPLIT have length 0, so the
      // subtraction cannot wrap here.
      p += kOpcodeTable[op].length - 1u;
      break;
  }
  position = p;
}

}  // namespace vmr
