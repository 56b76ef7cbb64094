// Ed25519 key pairs: the prepared key a key pair keeps for signing gives the signatures of its
// seed, and a key pair whose bytes were filled in or changed by hand is signed for from its seed.
// A command's random source in place of the generator.
#include "core/crypto.hpp"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string_view>

#include "core/seams.hpp"

namespace vmr {
namespace {

std::array<uint8_t, 32> seed_of(uint8_t v) {
  std::array<uint8_t, 32> seed{};
  for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<uint8_t>(v + i * 3);
  return seed;
}

// A key pair whose bytes are set by hand, without a prepared key.
Keypair by_hand(const std::array<uint8_t, 32>& seed) {
  const Pubkey pub = ed25519_public_from_seed(seed).value();
  Keypair kp;
  kp.public_key = pub;
  std::copy(seed.begin(), seed.end(), kp.secret.begin());
  std::copy(pub.bytes.begin(), pub.bytes.end(), kp.secret.begin() + 32);
  return kp;
}

TEST(Ed25519, PreparedKeySignsAsItsSeed) {
  const std::string_view text = "a message to sign";
  const std::span<const uint8_t> message(reinterpret_cast<const uint8_t*>(text.data()),
                                         text.size());
  const Keypair prepared = keypair_from_seed(seed_of(1)).value();
  ASSERT_NE(prepared.prepared, nullptr);
  const Keypair plain = by_hand(seed_of(1));
  ASSERT_EQ(plain.prepared, nullptr);
  EXPECT_EQ(prepared.secret, plain.secret);

  // Ed25519 is deterministic: the same seed gives the same signature either way.
  const Signature a = ed25519_sign(prepared, message).value();
  EXPECT_EQ(a, ed25519_sign(plain, message).value());
  EXPECT_TRUE(ed25519_verify(prepared.public_key, message, a));
  // Copies share the prepared key and sign alike.
  const Keypair copy = prepared;
  EXPECT_EQ(copy.prepared, prepared.prepared);
  EXPECT_EQ(ed25519_sign(copy, message).value(), a);

  // A prepared key never signs for a seed it was not built from.
  Keypair changed = prepared;
  const auto other = seed_of(9);
  std::copy(other.begin(), other.end(), changed.secret.begin());
  const Signature b = ed25519_sign(changed, message).value();
  EXPECT_NE(b, a);
  EXPECT_TRUE(ed25519_verify(ed25519_public_from_seed(other).value(), message, b));
}

// The strict check takes every genuine signature and refuses what only the lax one lets through:
// a key of small order "signed" with R = the neutral point and S = 0, which satisfies the
// verification equation for every message, and S written as S + L.
TEST(Ed25519, StrictVerificationRefusesSmallOrderKeysAndNonCanonicalS) {
  const std::string_view text = "an event id";
  const std::span<const uint8_t> message(reinterpret_cast<const uint8_t*>(text.data()),
                                         text.size());
  const Keypair author = keypair_from_seed(seed_of(4)).value();
  const Signature genuine = ed25519_sign(author, message).value();

  Pubkey neutral;
  neutral.bytes[0] = 1;
  Signature zero_s;
  zero_s.bytes[0] = 1;  // R = the neutral point, S = 0

  // S + L: L = 2^252 + 27742317777372353535851937790883648493, little-endian.
  constexpr std::array<uint8_t, 32> kOrder = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                              0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                              0,    0,    0,    0,    0,    0,    0,    0,
                                              0,    0,    0,    0,    0,    0,    0,    0x10};
  Signature s_plus_order = genuine;
  unsigned carry = 0;
  for (size_t i = 0; i < 32; ++i) {
    const unsigned sum = s_plus_order.bytes[32 + i] + kOrder[i] + carry;
    s_plus_order.bytes[32 + i] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
  }
  Signature small_order_r = genuine;
  std::fill(small_order_r.bytes.begin(), small_order_r.bytes.begin() + 32, 0);
  small_order_r.bytes[0] = 1;

  struct Case {
    const char* name;
    Pubkey key;
    Signature sig;
    bool lax;
    bool strict;
  };
  const Case cases[] = {
      {"a genuine signature", author.public_key, genuine, true, true},
      {"the neutral key with R neutral and S = 0", neutral, zero_s, true, false},
      {"S + L", author.public_key, s_plus_order, false, false},
      {"R of small order", author.public_key, small_order_r, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ed25519_verify(c.key, message, c.sig), c.lax);
    EXPECT_EQ(ed25519_verify_strict(c.key, message, c.sig), c.strict);
  }
  // Genuine signatures of many keys all pass.
  for (uint8_t v = 0; v < 16; ++v) {
    const Keypair kp = keypair_from_seed(seed_of(static_cast<uint8_t>(v * 13))).value();
    EXPECT_TRUE(ed25519_verify_strict(kp.public_key, message, ed25519_sign(kp, message).value()));
  }
}

TEST(Ed25519, ConsistencyOfAKeyPair) {
  const Keypair prepared = keypair_from_seed(seed_of(1)).value();
  const Keypair other = keypair_from_seed(seed_of(2)).value();
  struct Case {
    const char* name;
    Keypair kp;
    bool consistent;
  };
  Keypair wrong_public = prepared;
  wrong_public.public_key = other.public_key;
  Keypair wrong_public_by_hand = by_hand(seed_of(1));
  wrong_public_by_hand.public_key = other.public_key;
  Keypair changed_seed = prepared;
  std::copy(other.secret.begin(), other.secret.begin() + 32, changed_seed.secret.begin());
  const Case cases[] = {
      {"prepared", prepared, true},
      {"by hand", by_hand(seed_of(1)), true},
      {"prepared, another public key", wrong_public, false},
      {"by hand, another public key", wrong_public_by_hand, false},
      {"prepared, another seed", changed_seed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keypair_is_consistent(c.kp), c.consistent);
  }
}

// A command's random source (its Context's seams) replaces the generator; without one it draws
// from the generator.
TEST(RandomBytes, SeamReplacesTheGeneratorUntilCleared) {
  Seams seams{.random = [](std::span<uint8_t> out) {
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i);
  }};
  std::array<uint8_t, 12> fixed{};
  ASSERT_TRUE(seams.random_bytes(fixed));
  EXPECT_EQ(fixed, (std::array<uint8_t, 12>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  seams.random = {};
  std::array<uint8_t, 32> a{}, b{};
  ASSERT_TRUE(seams.random_bytes(a));
  ASSERT_TRUE(seams.random_bytes(b));
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace vmr
