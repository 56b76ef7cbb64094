// The random source of the preset comparisons, the evolution and the fuzzer: Marsaglia's 64-bit
// xorshift with the shifts 13, 7 and 17. Seeded from the clock by its callers, so a run is
// repeated exactly by fixing the clock (or the fuzzer's --seed). A state of 0 yields 0 forever.
#pragma once

#include <cstdint>

namespace vmr {

// One step on `state`; gives the new state.
inline uint64_t xorshift_next(uint64_t& state) {
  uint64_t x = state;
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  state = x;
  return x;
}

// One step, then lo + (output mod (hi - lo + 1)) when lo < hi, else lo. The span is counted in 32
// bits, so that the full range 0..65535 takes the output mod 65536 rather than dividing by zero.
inline uint16_t xorshift_range(uint64_t& state, uint16_t lo, uint16_t hi) {
  const uint64_t out = xorshift_next(state);
  if (lo >= hi) return lo;
  const uint32_t span = uint32_t{hi} - lo + 1;
  return static_cast<uint16_t>(lo + out % span);
}

}  // namespace vmr
