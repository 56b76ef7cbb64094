#include "core/ed25519_curve.hpp"

#include <array>

#include "core/little_endian.hpp"

namespace vmr {
namespace {

// An element of GF(2^255 - 19) in five 51-bit limbs, least significant first. Limbs may run a few
// bits over 51 between operations; `canonical` gives the unique reduced form.
using Fe = std::array<uint64_t, 5>;

constexpr uint64_t kMask51 = (uint64_t{1} << 51) - 1;

// d = -121665 / 121666 mod p, the Edwards25519 curve constant.
constexpr Fe kD = {0x34dca135978a3, 0x1a8283b156ebd, 0x5e7a26001c029, 0x739c663a03cbb,
                   0x52036cee2b6ff};
constexpr Fe kOne = {1, 0, 0, 0, 0};

uint64_t load64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The low 255 bits as a field element; a value of p or more is kept as it is and reduces later.
Fe fe_from_bytes(std::span<const uint8_t, 32> b) {
  return {load64(b.data()) & kMask51, (load64(b.data() + 6) >> 3) & kMask51,
          (load64(b.data() + 12) >> 6) & kMask51, (load64(b.data() + 19) >> 1) & kMask51,
          (load64(b.data() + 24) >> 12) & kMask51};
}

// Brings every limb below 2^51 (plus a small excess in limb 0), folding the top carry back as 19.
Fe carry(Fe h) {
  for (int i = 0; i < 4; ++i) {
    h[i + 1] += h[i] >> 51;
    h[i] &= kMask51;
  }
  h[0] += 19 * (h[4] >> 51);
  h[4] &= kMask51;
  h[1] += h[0] >> 51;
  h[0] &= kMask51;
  return h;
}

Fe add(const Fe& a, const Fe& b) {
  Fe h;
  for (int i = 0; i < 5; ++i) h[i] = a[i] + b[i];
  return carry(h);
}

// a - b computed as a + 4p - b so that no limb goes negative (b's limbs stay below 2^53).
Fe sub(const Fe& a, const Fe& b) {
  constexpr uint64_t k4p0 = 4 * ((uint64_t{1} << 51) - 19);
  constexpr uint64_t k4pi = 4 * kMask51;
  Fe h{a[0] + k4p0 - b[0], a[1] + k4pi - b[1], a[2] + k4pi - b[2], a[3] + k4pi - b[3],
       a[4] + k4pi - b[4]};
  return carry(h);
}

Fe mul(const Fe& a, const Fe& b) {
  const uint64_t b1 = 19 * b[1], b2 = 19 * b[2], b3 = 19 * b[3], b4 = 19 * b[4];
  auto m = [](uint64_t x, uint64_t y) { return static_cast<u128>(x) * y; };
  u128 t0 = m(a[0], b[0]) + m(a[1], b4) + m(a[2], b3) + m(a[3], b2) + m(a[4], b1);
  u128 t1 = m(a[0], b[1]) + m(a[1], b[0]) + m(a[2], b4) + m(a[3], b3) + m(a[4], b2);
  u128 t2 = m(a[0], b[2]) + m(a[1], b[1]) + m(a[2], b[0]) + m(a[3], b4) + m(a[4], b3);
  u128 t3 = m(a[0], b[3]) + m(a[1], b[2]) + m(a[2], b[1]) + m(a[3], b[0]) + m(a[4], b4);
  u128 t4 = m(a[0], b[4]) + m(a[1], b[3]) + m(a[2], b[2]) + m(a[3], b[1]) + m(a[4], b[0]);
  Fe h;
  t1 += static_cast<uint64_t>(t0 >> 51);
  h[0] = static_cast<uint64_t>(t0) & kMask51;
  t2 += static_cast<uint64_t>(t1 >> 51);
  h[1] = static_cast<uint64_t>(t1) & kMask51;
  t3 += static_cast<uint64_t>(t2 >> 51);
  h[2] = static_cast<uint64_t>(t2) & kMask51;
  t4 += static_cast<uint64_t>(t3 >> 51);
  h[3] = static_cast<uint64_t>(t3) & kMask51;
  h[4] = static_cast<uint64_t>(t4) & kMask51;
  h[0] += 19 * static_cast<uint64_t>(t4 >> 51);
  h[1] += h[0] >> 51;
  h[0] &= kMask51;
  return h;
}

Fe square(const Fe& a) { return mul(a, a); }

Fe square_times(Fe a, int n) {
  for (int i = 0; i < n; ++i) a = square(a);
  return a;
}

// The unique representative below p.
Fe canonical(Fe h) {
  h = carry(carry(h));
  // q is 1 exactly when h >= p: adding 19 then carries out of bit 255.
  uint64_t q = (h[0] + 19) >> 51;
  for (int i = 1; i < 5; ++i) q = (h[i] + q) >> 51;
  h[0] += 19 * q;
  for (int i = 0; i < 4; ++i) {
    h[i + 1] += h[i] >> 51;
    h[i] &= kMask51;
  }
  h[4] &= kMask51;
  return h;
}

bool is_zero(const Fe& a) {
  Fe c = canonical(a);
  return (c[0] | c[1] | c[2] | c[3] | c[4]) == 0;
}

bool equals(const Fe& a, const Fe& b) { return canonical(a) == canonical(b); }

// z^(2^252 - 3) by the usual addition chain: 250 ones followed by "01".
Fe pow_2_252_3(const Fe& z) {
  Fe z2 = square(z);
  Fe z9 = mul(square_times(z2, 2), z);
  Fe z11 = mul(z9, z2);
  Fe z_5_0 = mul(square(z11), z9);  // z^(2^5 - 1)
  Fe z_10_0 = mul(square_times(z_5_0, 5), z_5_0);
  Fe z_20_0 = mul(square_times(z_10_0, 10), z_10_0);
  Fe z_40_0 = mul(square_times(z_20_0, 20), z_20_0);
  Fe z_50_0 = mul(square_times(z_40_0, 10), z_10_0);
  Fe z_100_0 = mul(square_times(z_50_0, 50), z_50_0);
  Fe z_200_0 = mul(square_times(z_100_0, 100), z_100_0);
  Fe z_250_0 = mul(square_times(z_200_0, 50), z_50_0);
  return mul(square_times(z_250_0, 2), z);
}

// The y coordinate of 2P from that of P, as a fraction Y/Z; x^2 = (y^2 - 1) / (d*y^2 + 1) is
// put into the doubling y' = (y^2 + x^2) / (2 + x^2 - y^2) of the curve -x^2 + y^2 = 1 + d*x^2*y^2.
// The denominator vanishes for no point of the curve, since d is not a square.
struct ProjectiveY {
  Fe y;
  Fe z;
};

ProjectiveY double_y(const ProjectiveY& p) {
  const Fe yy = square(p.y);
  const Fe zz = square(p.z);
  const Fe u = sub(yy, zz);           // (y^2 - 1) z^2
  const Fe v = add(mul(kD, yy), zz);  // (d*y^2 + 1) z^2
  const Fe yy_v = mul(yy, v);
  const Fe u_zz = mul(u, zz);
  const Fe zz_v = mul(zz, v);
  return {add(yy_v, u_zz), sub(add(add(zz_v, zz_v), u_zz), yy_v)};
}

}  // namespace

bool is_small_order(std::span<const uint8_t, 32> compressed) {
  if (!is_on_curve(compressed)) return false;
  // The y coordinate of a multiple does not depend on the sign of x, so y alone is doubled
  // three times; 8P is the neutral point (0, 1) exactly when its y is 1.
  ProjectiveY p{fe_from_bytes(compressed), kOne};
  for (int i = 0; i < 3; ++i) p = double_y(p);
  return !is_zero(p.z) && equals(p.y, p.z);
}

bool is_on_curve(std::span<const uint8_t, 32> compressed) {
  const Fe y = fe_from_bytes(compressed);
  const Fe yy = square(y);
  const Fe u = sub(yy, kOne);           // y^2 - 1
  const Fe v = add(mul(kD, yy), kOne);  // d*y^2 + 1, never zero because d is not a square
  // u/v is a square exactly when u*v is (v is not zero); Euler's criterion gives
  // (u*v)^((p-1)/2) = 1 for a non-zero square, and (p-1)/2 = 4 * (2^252 - 3) + 2.
  const Fe t = mul(u, v);
  if (is_zero(t)) return true;
  const Fe chi = mul(square_times(pow_2_252_3(t), 2), square(t));
  return equals(chi, kOne);
}

}  // namespace vmr
