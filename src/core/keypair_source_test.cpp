/*
 * Checks that generated key pairs differ from call to call, and that a replaced random source
 * alone decides the key pair.
 */
#include "core/keypair_source.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/crypto.hpp"

namespace vmr {
namespace {

TEST(GenerateKeypair, TwoFreshKeyPairsDiffer) {
  auto a = generate_keypair(Seams{});
  auto b = generate_keypair(Seams{});
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  EXPECT_NE(a->pubkey, b->pubkey);
  EXPECT_EQ(a->pubkey, a->keypair.public_key);
}

TEST(GenerateKeypair, ReplacedRandomSourceGivesThatSeedsKeyPair) {
  Seams seams;
  // Every seed byte becomes 7, so the expected pair can be derived separately with
  // keypair_from_seed.
  seams.random = [](std::span<uint8_t> seed) { std::fill(seed.begin(), seed.end(), uint8_t{7}); };
  auto made = generate_keypair(seams);
  ASSERT_TRUE(made.has_value());
  std::array<uint8_t, 32> seed{};
  seed.fill(7);
  auto expected = keypair_from_seed(seed);
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(made->pubkey, expected->public_key);
  EXPECT_EQ(made->keypair.secret, expected->secret);

  // The replacement belongs to one Seams object; a new one draws other bytes.
  auto fresh = generate_keypair(Seams{});
  ASSERT_TRUE(fresh.has_value());
  EXPECT_NE(fresh->pubkey, expected->public_key);
}

}  // namespace
}  // namespace vmr
