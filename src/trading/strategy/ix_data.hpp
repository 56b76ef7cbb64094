// The instruction data of the protocol program's strategy instructions: an 8-byte tag that says
// whether the program is executed (`rtexec`) or only quoted (`rtquote`), the input amount, the
// minimum output, the op count and the code bytes, all integers little-endian.
//
//   offset 0   u64 tag       kStrategyExecTag or kStrategyQuoteTag, by the program's exec flag
//   offset 8   u64 total_in
//   offset 16  u64 min_out
//   offset 24  u8  n_ops
//   offset 25  the code's len bytes
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/instruction.hpp"
#include "trading/strategy/program.hpp"

namespace vmr {

inline constexpr uint64_t kStrategyExecTag = 0x7274657865630000;   // "\0\0cexetr"
inline constexpr uint64_t kStrategyQuoteTag = 0x727471756f746500;  // "\0etouqtr"
inline constexpr size_t kStrategyIxHeaderSize = 25;
// The most code bytes that fit beside the header in one instruction.
inline constexpr size_t kStrategyIxMaxCode = kMaxInstructionData - kStrategyIxHeaderSize;

// The data bytes of one strategy instruction.
struct StrategyIxData {
  std::array<uint8_t, kMaxInstructionData> bytes{};
  size_t len = 0;
  std::span<const uint8_t> data() const { return {bytes.data(), len}; }
};

// The instruction data of `program`; nothing when its code does not fit (more than
// kStrategyIxMaxCode bytes).
std::optional<StrategyIxData> build_strategy_ix_data(const StrategyProgram& program);

}  // namespace vmr
