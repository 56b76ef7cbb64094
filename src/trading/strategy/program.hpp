// A strategy program: the bare byte string of its instructions with the amounts it runs for. A
// plain value record, copied freely; the emitters append to it and the interpreter runs it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vmr {

inline constexpr size_t kStrategyCodeCapacity = 256;

struct StrategyProgram {
  uint64_t total_in = 0;  // the interpreter's accumulator starts with it
  uint64_t min_out = 0;   // 0: no check
  uint64_t len = 0;       // code bytes used, 0..256
  uint8_t n_ops = 0;      // emitter calls made, also those cut at the capacity; wraps
  std::array<uint8_t, kStrategyCodeCapacity> code{};
  uint8_t exec = 0;  // 1: to be executed on chain, 0: only quoted
};

}  // namespace vmr
