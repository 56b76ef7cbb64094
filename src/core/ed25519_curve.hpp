// The Edwards25519 "on curve" test that decides which SHA-256 digests may serve as
// program-derived addresses: a digest that decodes to a curve point could have a private key,
// so it is passed over.
#pragma once

#include <cstdint>
#include <span>

namespace vmr {

// True when the 32 bytes decode as a compressed Edwards25519 point: y is the little-endian value
// of the low 255 bits (the sign bit of x is ignored, and y need not be below 2^255 - 19), and
// (y^2 - 1) / (d*y^2 + 1) must be a square modulo 2^255 - 19, zero included. Small-order points
// count as on the curve; this is the platform's rule for addresses, not a check that a key is
// safe to use.
bool is_on_curve(std::span<const uint8_t, 32> compressed);

// True when the 32 bytes decode, as is_on_curve reads them, to a point of small order: one whose
// eighth multiple is the neutral point (the eight points of the curve's torsion, in any of their
// encodings). A public key or a signature's R of small order lets one signature pass for many
// messages without any secret, so strict verification refuses them. False for bytes that are not
// on the curve.
bool is_small_order(std::span<const uint8_t, 32> compressed);

}  // namespace vmr
