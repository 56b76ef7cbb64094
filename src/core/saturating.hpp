// u64 sums and differences that stop at the type's bounds instead of wrapping: totals of raw token
// amounts (TVL, order-book depth, fees owed) are shown and compared, and a wrapped total would
// read as a small one.
#pragma once

#include <cstdint>
#include <limits>

#include "core/little_endian.hpp"

namespace vmr {

// a + b, or the largest u64 where the sum would not fit.
constexpr uint64_t saturating_add(uint64_t a, uint64_t b) {
  uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<uint64_t>::max() : sum;
}

// a - b, or 0 where b is larger.
constexpr uint64_t saturating_sub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

// v, or the largest u64 where it does not fit.
constexpr uint64_t clamp_to_u64(u128 v) {
  return v > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                  : static_cast<uint64_t>(v);
}

// a x b / divisor through a 128-bit product, or the largest u64 where the quotient does not fit;
// 0 for a divisor of 0.
constexpr uint64_t mul_div_saturating(uint64_t a, uint64_t b, uint64_t divisor) {
  return divisor == 0 ? 0 : clamp_to_u64(static_cast<u128>(a) * b / divisor);
}

}  // namespace vmr
