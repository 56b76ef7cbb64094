// Ed25519 key pairs: the prepared key a key pair keeps for signing gives the signatures of its
// seed, and a key pair whose bytes were filled in or changed by hand is signed for from its seed.
// The random source's test hook.
#include "core/crypto.hpp"

#include <gtest/gtest.h>

#include <string_view>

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

TEST(RandomBytes, TestHookReplacesTheGeneratorUntilCleared) {
  set_random_bytes_for_testing([](std::span<uint8_t> out) {
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i);
  });
  std::array<uint8_t, 12> fixed{};
  ASSERT_TRUE(random_bytes(fixed));
  EXPECT_EQ(fixed, (std::array<uint8_t, 12>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  set_random_bytes_for_testing({});
  std::array<uint8_t, 32> a{}, b{};
  ASSERT_TRUE(random_bytes(a));
  ASSERT_TRUE(random_bytes(b));
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace vmr
