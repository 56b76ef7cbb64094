/*
 * Serializes a strategy program into a fixed-size instruction buffer, moving one write offset
 * through the header fields and then appending the code.
 */
#include "trading/strategy/ix_data.hpp"

#include <algorithm>

namespace vmr {

std::optional<StrategyIxData> build_strategy_ix_data(const StrategyProgram& program) {
  // Checked first, because the copy into the fixed-size array below has no bound of its own.
  if (program.len > kStrategyIxMaxCode) return std::nullopt;
  StrategyIxData out;
  size_t at = 0;
  const auto put_u64 = [&](uint64_t v) {
    for (size_t i = 0; i < 8; ++i) out.bytes[at++] = static_cast<uint8_t>(v >> (8 * i));
  };
  put_u64(program.exec != 0 ? kStrategyExecTag : kStrategyQuoteTag);
  put_u64(program.total_in);
  put_u64(program.min_out);
  out.bytes[at++] = program.n_ops;
  std::copy_n(program.code.begin(), program.len, out.bytes.begin() + at);
  out.len = at + program.len;
  return out;
}

}  // namespace vmr
