// secp256k1 keys and signatures: the nonce order (zeros before the key) against signatures
// computed independently, low S, recovery, and the scalars that are refused.
#include "core/secp256k1_ecdsa.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/hex.hpp"
#include "core/keccak.hpp"
#include "support/text_forms.hpp"

namespace vmr {
namespace {

using testing::hex_bytes;

// The group order n and n/2.
constexpr std::string_view kOrder =
    "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
// n is odd, so this is n/2 rounded down: the last two bytes 0x4141 of n halve to 0x20a0 here. An s
// equal to it still counts as low, hence EXPECT_LE in the tests below.
constexpr std::string_view kHalfOrder =
    "7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0";

// The expected r depends on the nonce alone, so moving the zero bytes or changing a separator in
// the nonce seed gives other r values and fails here, even though such signatures would still
// recover the right key.
TEST(Secp256k1Sign, MatchesIndependentSignaturesInTheProgramsNonceOrder) {
  struct Case {
    const char* key;
    const char* digest;
    const char* r;
    const char* s;
    uint8_t parity;
  };
  // The first and third keys are the ends of the valid range, 1 and n - 1.
  const Case cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000001",
       "cb644a9c6f3f9b53f559975e83851ee653deeb43522ae772c8d98f5059b5cf38",
       "b8167164f85b9ea92bd8ab387aded8fcc8b5f7536108678729f748c2f34dcddf",
       "6d55a719a8ce7092992364129758907fa667af5fe2efce780622982cd07f9d2e", 1},
      {"59c6995e998f97a5a0044966f0945389dc9e86dae88c7a8412f4603b6b78690d",
       "30cb17b7b5ceb854568079d6e9be55661a86a7f6276ab778541d20a91df401e7",
       "49b567f26848e13676051263617a6a153ffd95265f0a4e979ae83c672dcef018",
       "44399a58b36e1191ba4ac5d016861ef6b0f5167056caf5324a247537eb8a717f", 0},
      {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140",
       "9988a8ec45265f95f5ee32c33515f8546f8dd23e752620d9fed3ab17e29d0596",
       "7e9a78fe6894c5e491c86ef1539a00e33e8ec06ef19914f40aa2146c39f8105c",
       "4f51a80af6e516996474b41e7d2cbe0b9df2b27433872d8751790a85dd6c0bc2", 0},
      {"c0ffee254729296a45a3885639ac7e10f9d54979a8d0e5fbd2a1e3d5b7c9e1f3",
       "d014d3edeb40e747ba5e68f0315aaee6261925027d70e33c1de58ad3309c3147",
       "a17f446f655e95b2901b9d915ece0245bbe36bea73506db0c7516f01647e8dac",
       "5b6f8511e535c89fc10b08b505dfa12773bb464d99c6cbc3f5fd78a9207d182c", 0},
  };
  const auto half = hex_bytes<32>(kHalfOrder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto key = hex_bytes<32>(c.key);
    const auto digest = hex_bytes<32>(c.digest);
    const auto sig = secp256k1_sign(digest, key);
    // The lines below dereference sig, so an empty result has to end the test here.
    ASSERT_TRUE(sig.has_value());
    EXPECT_EQ(hex_encode(sig->r), c.r);
    EXPECT_EQ(hex_encode(sig->s), c.s);
    EXPECT_EQ(sig->y_parity, c.parity);
    EXPECT_LE(sig->s, half);  // big-endian arrays compare as numbers
    // Deterministic, and the signer is what recovery finds.
    EXPECT_EQ(hex_encode(secp256k1_sign(digest, key)->s), c.s);
    // Both sides are optionals, and two empty ones would compare equal; the right side holds a key
    // here because secp256k1_sign returns nothing when the public key cannot be derived.
    EXPECT_EQ(secp256k1_recover(digest, *sig), secp256k1_public_key(key));
    // The other parity recovers someone else.
    Secp256k1Signature flipped = *sig;
    // XOR turns 0 into 1 and 1 into 0, so the value stays in the range secp256k1_recover accepts.
    // A parity of 2 would be refused outright, and the inequality would then hold without testing
    // recovery.
    flipped.y_parity ^= 1;
    EXPECT_NE(secp256k1_recover(digest, flipped), secp256k1_public_key(key));
  }
}

// Without normalisation about half of all signatures would have s above n/2, so 64 digests passing
// by luck is out of the question.
TEST(Secp256k1Sign, LowSHoldsOverManyDigests) {
  const auto key =
      hex_bytes<32>("c0ffee254729296a45a3885639ac7e10f9d54979a8d0e5fbd2a1e3d5b7c9e1f3");
  const auto half = hex_bytes<32>(kHalfOrder);
  const auto own = secp256k1_public_key(key);
  for (uint8_t i = 0; i < 64; ++i) {
    // The digest is the hash of the counter's single byte, which gives 64 different, repeatable
    // inputs.
    const auto digest = keccak256(std::span(&i, 1));
    const auto sig = secp256k1_sign(digest, key);
    ASSERT_TRUE(sig.has_value()) << int{i};
    EXPECT_LE(sig->s, half) << int{i};
    EXPECT_EQ(secp256k1_recover(digest, *sig), own) << int{i};
  }
}

TEST(Secp256k1Key, RefusesZeroAndOutOfRangeScalars) {
  const auto digest = keccak256(std::string_view("x"));
  std::array<uint8_t, 32> all_ff{};
  all_ff.fill(0xff);
  // Zero, the smallest scalar that is too large (n itself), and the largest 32-byte value.
  const std::array<uint8_t, 32> bad[] = {std::array<uint8_t, 32>{}, hex_bytes<32>(kOrder), all_ff};
  for (const auto& key : bad) {
    SCOPED_TRACE(hex_encode(key));
    EXPECT_FALSE(secp256k1_key_valid(key));
    EXPECT_FALSE(secp256k1_public_key(key).has_value());
    EXPECT_FALSE(secp256k1_sign(digest, key).has_value());
  }
  std::array<uint8_t, 32> one{};
  // Scalars are big-endian, so the last byte is the lowest one and this is the number 1.
  one[31] = 1;
  EXPECT_TRUE(secp256k1_key_valid(one));
  // 1·G is the generator itself.
  EXPECT_EQ(hex_encode(*secp256k1_public_key(one)),
            "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"
            "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8");
}

}  // namespace
}  // namespace vmr
