// The commitment hash against values computed once, independently, from its definition (four
// FNV-1a lanes, cross-mixed after every byte, written little-endian), and the seeds setting.
#include "protocol/vpool/vp_hash.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/hex.hpp"
#include "support/captured_stderr.hpp"

namespace vmr::testing {
namespace {

// The first and third values start with a zero digit, which lets the settings test write them with
// 15 digits and still expect these same lanes.
constexpr std::array<uint64_t, 3> kSeedsA = {0x0123456789abcdef, 0xfedcba9876543210,
                                             0x0f1e2d3c4b5a6978};

Bytes32 filled(uint8_t b) {
  Bytes32 out;
  out.fill(b);
  return out;
}

// Uses EXPECT because an ASSERT cannot stand in a function that returns a value. If padding fails,
// the failure is recorded and zero bytes let the calling test carry on.
Bytes32 padded(std::string_view secret) {
  auto p = pad_secret32(secret);
  EXPECT_TRUE(p.has_value());
  return p ? *p : Bytes32{};
}

// The expected digests are literals, not results of a second implementation here, so a change to
// the mixing order, byte order or constants shows up as a mismatch. With all seeds zero, the lanes
// still separate because lane 0 keeps its own starting value.
TEST(VpHash32, MatchesIndependentlyComputedCommitments) {
  struct Case {
    const char* name;
    Bytes32 input;
    std::array<uint64_t, 3> seeds;
    const char* hex;
  };
  const Case cases[] = {
      {"32 zero bytes, seeds A", filled(0), kSeedsA,
       "1272a0fffb549e4cda2f18aa8cb9990ffcab1daf6a40801f80b04aaa0d8d5cd0"},
      {"32 zero bytes, zero seeds: lanes 1-3 differ from lane 0 only by their seed",
       filled(0),
       {0, 0, 0},
       "93959bb760c4cb33eca9851379c0bc8151788f920a410cbb68c364653ec807ad"},
      {"a short secret, zero-padded", padded("hunter2"), kSeedsA,
       "93474ce4d7faa8a692f177ee6e6e290c13574711f8845b6a2fc5b470d57591f2"},
      {"a secret of exactly 32 bytes", padded("abcdefghijklmnopqrstuvwxyz012345"), kSeedsA,
       "d5df76a8cbaca7da8d558a9e385321a1752cec71f68fcf02a02447461e68d55d"},
      {"every byte 0xff", filled(0xff), kSeedsA,
       "95c9af2aea59a8fe6c5adff2f4a9d626f61085d12ed633d9a7a7ca6fe5adb56e"},
      {"the placeholder seeds", padded("hunter2"), kVpHashPlaceholderSeeds,
       "0b8a8eaedad31f95757e62caaa05a26971e54e10e644c1032da578a79beca55d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The placeholder flag is false even for the row with placeholder seeds: the hash reads the
    // lanes alone, and the flag only informs callers.
    EXPECT_EQ(hex_encode(vp_hash32(c.input, VpHashSeeds{.lanes = c.seeds, .placeholder = false})),
              c.hex);
  }
}

TEST(VpHash32, ASecretAndItsZeroPaddedFormGiveOneCommitment) {
  // The 7 letters and 25 zero bytes make exactly 32. The zeros are added by count because a string
  // built from a plain literal would end at the first one.
  const std::string with_zeros = std::string("hunter2") + std::string(25, '\0');
  const VpHashSeeds seeds{.lanes = kSeedsA, .placeholder = false};
  EXPECT_EQ(vp_hash32(padded("hunter2"), seeds), vp_hash32(padded(with_zeros), seeds));
  // A change in the last letter must change the commitment, which rules out a hash that ignores
  // its input.
  EXPECT_NE(vp_hash32(padded("hunter2"), seeds), vp_hash32(padded("hunter3"), seeds));
}

// Covers both edges of the length rule: an empty secret is accepted and gives all zeros, 32 bytes
// fill the array with no padding, and 33 are refused with the size in the message.
TEST(PadSecret32, CopiesAtMost32BytesAndRefusesLonger) {
  Bytes32 expected{};
  expected[0] = 'a';
  expected[1] = 'b';
  EXPECT_EQ(padded("ab"), expected);
  EXPECT_EQ(padded(""), Bytes32{});
  EXPECT_EQ(padded(std::string(32, 'x')), filled('x'));

  CapturedStderr err;
  auto too_long = pad_secret32(std::string(33, 'x'));
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error(), Error::InvalidArgument);
  EXPECT_EQ(err.text, "Error: secret must be <= 32 bytes (got 33)\n");
}

TEST(VpHashSeeds, ReadsThreeHexValuesFromTheSetting) {
  struct Case {
    const char* text;
    std::optional<std::array<uint64_t, 3>> lanes;
  };
  // The second row mixes a comma with a blank, a blank alone, upper case and dropped leading
  // zeros, and must still equal the first. The refused rows each break one rule: too few or too
  // many values, a prefix with no digits, too many digits, a letter outside hexadecimal, and a
  // sign.
  const Case cases[] = {
      {"0x0123456789abcdef,0xfedcba9876543210,0x0f1e2d3c4b5a6978", kSeedsA},
      {"123456789ABCDEF, FEDCBA9876543210 f1e2d3c4b5a6978", kSeedsA},
      {"1,2,3", std::array<uint64_t, 3>{1, 2, 3}},
      {"1,2", std::nullopt},
      {"1,2,3,4", std::nullopt},
      {"1,2,0x", std::nullopt},
      {"1,2,10000000000000000", std::nullopt},  // 17 digits: past 64 bits
      {"1,2,xyz", std::nullopt},
      {"-1,2,3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_vp_hash_seeds(c.text), c.lanes);
  }
}

// Three separate scopes, one for each outcome: unset gives the placeholders and says so, a good
// value clears the flag, and a malformed value is an error that never falls back to the
// placeholders.
TEST(VpHashSeeds, PlaceholdersOnlyWithoutTheVariableAndABadValueIsRefused) {
  {
    auto seeds = vp_hash_seeds(Settings().unset(Setting::VpHashSeeds));
    ASSERT_TRUE(seeds.has_value());
    EXPECT_TRUE(seeds->placeholder);
    EXPECT_EQ(seeds->lanes, kVpHashPlaceholderSeeds);
  }
  {
    auto seeds = vp_hash_seeds(Settings().set(
        Setting::VpHashSeeds, "0x0123456789abcdef,0xfedcba9876543210,0x0f1e2d3c4b5a6978"));
    ASSERT_TRUE(seeds.has_value());
    EXPECT_FALSE(seeds->placeholder);
    // The same digest as the zero-byte row with seeds A, so this also proves that the parsed
    // values reach the lanes in the order written.
    EXPECT_EQ(hex_encode(vp_hash32(filled(0), *seeds)),
              "1272a0fffb549e4cda2f18aa8cb9990ffcab1daf6a40801f80b04aaa0d8d5cd0");
  }
  {
    CapturedStderr err;
    auto seeds = vp_hash_seeds(Settings().set(Setting::VpHashSeeds, "1,2"));
    ASSERT_FALSE(seeds.has_value());
    EXPECT_EQ(seeds.error(), Error::InvalidArgument);
    EXPECT_EQ(err.text,
              "Error: VELMOR_VP_HASH_SEEDS='1,2' is not three 64-bit hex values separated by "
              "commas\n");
  }
}

}  // namespace
}  // namespace vmr::testing
