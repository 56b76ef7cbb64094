#include "core/ed25519_curve.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/crypto.hpp"
#include "core/well_known.hpp"

namespace vmr {
namespace {

std::array<uint8_t, 32> from_hex(const std::string& hex) {
  std::array<uint8_t, 32> out{};
  for (size_t i = 0; i < 32; ++i)
    out[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return out;
}

struct CurveCase {
  const char* hex;
  bool on_curve;
};

// Expected answers computed independently with arbitrary-precision integers (Euler's criterion on
// (y^2 - 1)(d*y^2 + 1) mod 2^255 - 19).
TEST(Ed25519Curve, MatchesIndependentlyComputedAnswers) {
  const CurveCase cases[] = {
      // SHA-256 digests of "curve-vector-0" ... "curve-vector-11"
      {"00f84f1bb965c01fc55c15bb755059ee808ebb65693c3b5fe0382102891f2148", true},
      {"e461257b0e751b82ed671a41549d3ad59d2f87582720daba16ae867186a44fc3", true},
      {"cef76a8593abd972c58fbb8690973e913ddd4566019453a1324ee2389805a276", false},
      {"d253f41904798ddfed1d585ec0efe3319f056f76b2946acacc03372343d74b6e", true},
      {"219178d11613ffd3c7de121370e2ee36fefd048d48e0caa7ebf6e61fcd35d0f3", true},
      {"6e5765abd3f7fab09a6e6dba7006311e476f67fe5fc48ad6558e525bce153940", false},
      {"30ed1e2529c36c97e349d3accce4bf70ed3171c8dc349fdbbff565cae1af2a96", true},
      {"0f3da427dca63a60908465ce5b993292053bf80af93b4176e48ea32e49a98bfa", true},
      {"a966fe34954836070cbc9e11fec38c0f1147123873e443b9676f47bfd06adeee", false},
      {"d35910b91ef5bd4066ace07813fd7050aa2a0d94e58b2b12bc520db9182413aa", false},
      {"72cde382e20c5d56239ae09a1bed3a6c109573a55066fa59c361e412c27ee53b", false},
      {"095b6e6e2db8a1d48b685e48df4fc081ddc5a0483892ee1fd0c28519434e4b6f", false},
      // Small-order points are on the curve (a "valid public key" check would reject them).
      {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05", true},
      {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a", true},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true},  // y = -1
      {"0100000000000000000000000000000000000000000000000000000000000000", true},  // identity
      {"0000000000000000000000000000000000000000000000000000000000000000", true},  // y = 0
      // The sign bit is ignored.
      {"0000000000000000000000000000000000000000000000000000000000000080", true},
      // Non-canonical y (p + 1 and p) reduce to 1 and 0; no canonical-encoding test is made.
      {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true},
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true},
      {"5866666666666666666666666666666666666666666666666666666666666666", true},  // base point
      {"0200000000000000000000000000000000000000000000000000000000000000", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(is_on_curve(from_hex(c.hex)), c.on_curve);
  }
}

// The eight points of small order in every encoding (expected answers computed independently by
// multiplying each point by 8 with arbitrary-precision integers), against ordinary points, a
// point of mixed order and bytes off the curve.
TEST(Ed25519Curve, SmallOrderPointsInEveryEncoding) {
  const CurveCase cases[] = {
      {"0100000000000000000000000000000000000000000000000000000000000000", true},  // order 1
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true},  // order 2
      {"0000000000000000000000000000000000000000000000000000000000000000", true},  // order 4
      {"0000000000000000000000000000000000000000000000000000000000000080", true},  // order 4
      {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05", true},  // order 8
      {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85", true},  // order 8
      {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a", true},  // order 8
      {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa", true},  // order 8
      // Other encodings of the same points: the sign bit set on x = 0, and y = p + 1, p.
      {"0100000000000000000000000000000000000000000000000000000000000080", true},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", true},
      {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true},
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true},
      // The base point, RFC 8032's first public key, and that key plus a point of order 8.
      {"5866666666666666666666666666666666666666666666666666666666666666", false},
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", false},
      {"3b5b475c4b82dd1572799fc546f4c6c03e478c6654aa4c7f945b347ea32af60d", false},
      // Off the curve.
      {"0200000000000000000000000000000000000000000000000000000000000000", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(is_small_order(from_hex(c.hex)), c.on_curve);
    // The address rule is another question: every point of the curve counts there.
    if (c.on_curve) {
      EXPECT_TRUE(is_on_curve(from_hex(c.hex)));
    }
  }
  for (uint8_t fill = 0; fill < 32; ++fill) {
    std::array<uint8_t, 32> seed{};
    seed.fill(fill);
    auto pub = ed25519_public_from_seed(seed);
    ASSERT_TRUE(pub.has_value());
    EXPECT_FALSE(is_small_order(pub->bytes)) << to_base58(*pub);
  }
}

// The platform's program ids are ordinary keys except ComputeBudget, which is off the curve
// (answers from an independent implementation's off-curve test).
TEST(Ed25519Curve, PlatformAddresses) {
  const struct {
    const Pubkey* key;
    bool on_curve;
  } cases[] = {
      {&kSystemProgramId, true},
      {&kTokenProgramId, true},
      {&kToken2022ProgramId, true},
      {&kAssociatedTokenProgramId, true},
      {&kComputeBudgetProgramId, false},
      {&kSlotHashesSysvarId, true},
      {&kRentSysvarId, true},
      {&kWrappedSolMint, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_base58(*c.key));
    EXPECT_EQ(is_on_curve(c.key->bytes), c.on_curve);
  }
}

TEST(Ed25519Curve, EveryEd25519PublicKeyIsOnTheCurve) {
  for (uint8_t fill = 0; fill < 32; ++fill) {
    std::array<uint8_t, 32> seed{};
    seed.fill(fill);
    seed[0] = static_cast<uint8_t>(fill * 7 + 1);
    auto pub = ed25519_public_from_seed(seed);
    ASSERT_TRUE(pub.has_value());
    SCOPED_TRACE(to_base58(*pub));
    EXPECT_TRUE(is_on_curve(pub->bytes));
  }
}

}  // namespace
}  // namespace vmr
