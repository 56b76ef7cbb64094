// The readable listing of a strategy program: a header line with its amounts and mode, then one
// line per instruction ("  op <k>: <instruction>"), in the order the bytes stand. The listing ends
// silently before an instruction whose operands run past the code, and after the first byte that
// is no opcode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.hpp"
#include "core/output.hpp"
#include "trading/strategy/program.hpp"

namespace vmr {

// The buffer strategy_print_trace lists into; a longer listing is cut where it ends.
inline constexpr size_t kStrategyTraceBufferSize = 4096;

// "pool", "npool", "cl", "vpool" for pool kinds 0..3, "?" for any other.
std::string_view swap_kind_name(uint8_t kind);

// Writes the whole listing to `out`, stopping at the first write that fails (its error is
// returned; the listing itself never fails).
Result<void> disassemble_strategy(const StrategyProgram& program, Writer& out);

// The listing, cut to kStrategyTraceBufferSize bytes, as one message on standard error.
void strategy_print_trace(const StrategyProgram& program);

}  // namespace vmr
