#include "core/stableswap.hpp"

#include <limits>

namespace vmr {
namespace stableswap_detail {

namespace {
constexpr u128 kU128Max = ~static_cast<u128>(0);
}  // namespace

u128 saturating_add(u128 a, u128 b) {
  u128 sum = a + b;
  return sum < a ? kU128Max : sum;
}

u128 saturating_mul(u128 a, u128 b) {
  u128 product;
  return __builtin_mul_overflow(a, b, &product) ? kU128Max : product;
}

u128 two_step_product(u128 p, u128 d, u128 q) {
  u128 product;
  if (!__builtin_mul_overflow(p, d, &product)) return product / q;
  return (p / q) * d;  // unsigned: wraps modulo 2^128 by design
}

u128 d_denominator(u128 ann, u128 d, u128 d_p) {
  u128 ann_d = saturating_mul(ann, d);
  u128 left = ann_d > d ? ann_d - d : 0;
  return left + saturating_mul(3, d_p);  // the one wrapping addition
}

}  // namespace stableswap_detail

using namespace stableswap_detail;

namespace {
// True when a and b are at most 1 apart in either direction.
bool within_one(u128 a, u128 b) { return (a > b ? a - b : b - a) <= 1; }
}  // namespace

// D solves Ann*(x+y) + D = Ann*D + D^3/(4xy) (the two-coin invariant, Ann = 4*amp). Newton's
// method on f(D) = 0 gives the step
//   D' = (Ann*S + 2*D_P) * D / ((Ann - 1)*D + 3*D_P),   D_P = D^3 / (4xy) = D*D/(2x) * D/(2y),
// started from D = S, where f is convex, so the steps move monotonically onto the root. D_P is
// built in two divisions, not as D^3 first, so the intermediate stays near D's own size;
// two_step_product only loses precision once D*D itself would pass 128 bits. Every step rounds
// down, so the loop settles on a value within 1 of the true root from below or bounces between
// two neighbours: "within one" ends it in both cases.
u128 compute_stableswap_d(uint64_t x, uint64_t y, uint64_t amp) {
  const u128 s = static_cast<u128>(x) + y;
  if (s == 0) return 0;
  if (x == 0 || y == 0) return s;
  const u128 ann = static_cast<u128>(amp) * 4;
  const u128 ann_s = saturating_mul(ann, s);
  const u128 two_x = static_cast<u128>(x) * 2;
  const u128 two_y = static_cast<u128>(y) * 2;
  u128 d = s;
  for (int i = 0; i < kStableSwapIterations; ++i) {
    u128 d_p = two_step_product(d, d, two_x);
    d_p = two_step_product(d_p, d, two_y);
    const u128 numerator = saturating_mul(saturating_add(ann_s, saturating_mul(2, d_p)), d);
    const u128 denominator = d_denominator(ann, d, d_p);
    if (denominator == 0) return 0;
    const u128 d_new = numerator / denominator;
    if (within_one(d_new, d)) return d_new;
    d = d_new;
  }
  return 0;
}

uint64_t compute_stableswap_amount_out(uint64_t reserve_in, uint64_t reserve_out,
                                       uint64_t amount_in, uint64_t amp) {
  if (reserve_in == 0 || reserve_out == 0 || amount_in == 0) return 0;
  if (amp == 0) amp = 1;
  const u128 d = compute_stableswap_d(reserve_in, reserve_out, amp);
  if (d == 0) return 0;
  const u128 ann = static_cast<u128>(amp) * 4;
  uint64_t x_new;
  if (__builtin_add_overflow(reserve_in, amount_in, &x_new)) {
    x_new = std::numeric_limits<uint64_t>::max();
  }
  u128 c = two_step_product(d, d, static_cast<u128>(x_new) * 2);
  c = two_step_product(c, d, static_cast<u128>(amp) * 8);
  // The new out-reserve y solves y^2 + (b - D)*y = c with b = x' + D/Ann and
  // c = D^3 / (4*x'*Ann), the invariant with x' fixed. Newton's step for that quadratic is
  //   y' = (y^2 + c) / (2y + b - D),
  // started from y = D, above the root, so the steps decrease onto it. The denominator cannot
  // reach 0 for a pool in balance; should rounding take 2y + b below D, 1 stands in for it so the
  // step stays defined and the loop bound ends the search.
  const u128 b = x_new + d / ann;
  u128 y = d;
  bool done = false;
  for (int i = 0; i < kStableSwapIterations && !done; ++i) {
    const u128 numerator = saturating_add(saturating_mul(y, y), c);
    const u128 s = saturating_add(saturating_mul(2, y), b);
    const u128 denominator = s > d ? s - d : 1;
    const u128 y_new = numerator / denominator;
    done = within_one(y_new, y);
    y = y_new;
  }
  // The pool pays the drop of its out-reserve; y is the reserve after the swap, rounded down,
  // so the payout rounds in the pool's favour by at most one unit.
  if (!done || y >= reserve_out) return 0;
  return reserve_out - static_cast<uint64_t>(y);
}

}  // namespace vmr
