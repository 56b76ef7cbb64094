#include "core/slip10.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base58.hpp"
#include "core/bip39.hpp"
#include "core/hex.hpp"
#include "support/text_forms.hpp"

namespace vmr {
namespace {

using testing::unhex;

// SLIP-0010 test vector 1 for ed25519 (seed 000102030405060708090a0b0c0d0e0f); the public keys
// are the published ones without their leading 00 byte.
TEST(Slip10, PublishedEd25519Vector1) {
  struct Step {
    std::vector<uint32_t> path;
    std::string_view chain_code, key, pub;
  };
  const Step steps[] = {
      {{},
       "90046a93de5380a72b5e45010748567d5ea02bbf6522f979e05c0d8d8ca9fffb",
       "2b4be7f19ee27bbf30c667b642d5f4aa69fd169872f8fc3059c08ebae2eb19e7",
       "a4b2856bfec510abab89753fac1ac0e1112364e7d250545963f135f2a33188ed"},
      {{0},
       "8b59aa11380b624e81507a27fedda59fea6d0b779a778918a2fd3590e16e9c69",
       "68e0fe46dfb67e368c75379acec591dad19df3cde26e63b93a8e704f1dade7a3",
       "8c8a13df77a28f3445213a0f432fde644acaa215fc72dcdf300d5efaa85d350c"},
      {{0, 1},
       "a320425f77d1b5c2505a6b1b27382b37368ee640e3557c315416801243552f14",
       "b1d0bad404bf35da785a64ca1ac54b2617211d2777696fbffaf208f746ae84f2",
       ""},
      {{0, 1, 2},
       "2e69929e00b5ab250f49c3fb1c12f252de4fed2c1db88387094a0f8c4c9ccd6c",
       "92a5b23c0b8a99e37d07df3fb9966917f5d06e02ddbd909c7e184371463e9fc9",
       ""},
      {{0, 1, 2, 2},
       "8f6d87f93d750e0efccda017d662a1b31a266e4a6f5993b15f5c1f07f74dd5cc",
       "30d1dc7e5fc04c31219ab25a27ae00b50f6fd66622f6e9c913253d6511d1e662",
       ""},
      // Indexes given with the hardened bit already set derive the same child.
      {{0 | kSlip10Hardened, 1, 2, 2 | kSlip10Hardened, 1000000000},
       "68789923a0cac2cd5a29172a475fe9e0fb14cd6adb5ad98a3fa70333e7afa230",
       "8f94d394a8e8fd6b1bc2f3f49f5c47e385281d5c17e65324b0f62483e37e8793",
       "3c24da049451555d51a7014a37337aa4e12d41e485abccfa46b47dfb2af54b7a"},
  };
  auto seed = unhex("000102030405060708090a0b0c0d0e0f");
  for (const Step& s : steps) {
    SCOPED_TRACE(s.path.size());
    Slip10Node node = slip10_derive(seed, s.path);
    EXPECT_EQ(hex_encode(node.chain_code.bytes), s.chain_code);
    EXPECT_EQ(hex_encode(node.key.bytes), s.key);
    if (!s.pub.empty()) {
      auto pub = ed25519_public_from_seed(node.key.span());
      ASSERT_TRUE(pub.has_value());
      EXPECT_EQ(hex_encode(pub->bytes), s.pub);
    }
  }
}

// The first Solana account (m/44'/501'/0'/0') of known phrases, derived independently with
// Python's hmac/hashlib and Node's Ed25519.
TEST(Slip10, SolanaAccountZeroOfKnownPhrases) {
  struct Case {
    std::string_view phrase, seed, address;
  };
  const Case cases[] = {
      {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
       "about",
       "", "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk"},
      {"legal winner thank year wave sausage worth useful legal winner thank yellow",
       "6987bdb06aa8a243a3019f41489ffa8e609c953a885a748d1849a8df760aa479",
       "BLeUXTx9thHGT7VJUtF9vHEmfMDgW1nnKZ9UVer2CoLX"},
      // 24 words: the seed is made from all of them (Python's hashlib and hmac, OpenSSL's
      // Ed25519 key).
      {"legal winner thank year wave sausage worth useful legal winner thank year wave sausage "
       "worth useful legal winner thank year wave sausage worth title",
       "8ff58829a593c188a50a71a15c14b2b05f5d3d651ad4114c19bca09b41470398",
       "DTyAc5DDoqLQCPFjJe8jMv6S1CKbJ1sBRh5D22D12vAa"},
      {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
       "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
       "abandon art",
       "", "3Cy3YNTFywCmxoxt8n7UH6hg6dLo5uACowX3CFceaSnx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phrase);
    auto m = parse_mnemonic(c.phrase);
    ASSERT_TRUE(m.has_value());
    auto bip39_seed = mnemonic_to_seed(*m, "");
    ASSERT_TRUE(bip39_seed.has_value());
    SecretBytes<32> seed = derive_slip10_seed(bip39_seed->span());
    if (!c.seed.empty()) {
      EXPECT_EQ(hex_encode(seed.bytes), c.seed);
    }
    auto pub = ed25519_public_from_seed(seed.span());
    ASSERT_TRUE(pub.has_value());
    EXPECT_EQ(to_base58(*pub), c.address);
  }
}

}  // namespace
}  // namespace vmr
