/*
 * Checks the number rule and the two list parsers against tables of inputs and expected results.
 * SCOPED_TRACE adds the input text to a failure, since the rows share one loop. The presence
 * checks are ASSERTs, which leave the test before a missing value or error could be read; the rows
 * after a mismatch are then not run.
 */
#include "pool/args.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace vmr {
namespace {

TEST(PoolArgs, NumberRule) {
  struct Case {
    std::string_view text;
    std::optional<uint64_t> value;  // nothing: does not parse
  };
  // The limit is tested from both sides: 2^64 - 1 parses, with and without separators, and one
  // more does not.
  const Case cases[] = {
      {"0", 0},
      {"1000", 1000},
      {"+1_000", 1000},
      {"1_000_000", 1'000'000},
      {"-0", 0},
      {"18446744073709551615", std::numeric_limits<uint64_t>::max()},
      {"18_446_744_073_709_551_615", std::numeric_limits<uint64_t>::max()},
      {"18446744073709551616", std::nullopt},
      {"-5", std::nullopt},
      {"-1", std::nullopt},
      {"1e9", std::nullopt},
      {"_1", std::nullopt},
      {"1_", std::nullopt},
      {"1__0", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {" 1", std::nullopt},
      {"0x10", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    auto r = parse_pool_u64(c.text);
    ASSERT_EQ(r.has_value(), c.value.has_value());
    if (c.value) {
      EXPECT_EQ(*r, *c.value);
    }
  }
}

TEST(PoolArgs, CommaLists) {
  const std::string a = "So11111111111111111111111111111111111111112";
  const std::string b = "11111111111111111111111111111111";
  struct Case {
    std::string text;
    // Not compared for refused rows, where the 0 is only a filler.
    size_t keys;  // decoded keys when accepted
    std::optional<KeyListError::Kind> error;
    std::string_view item = {};
  };
  const std::vector<Case> cases = {
      {a + "," + b, 2, std::nullopt},
      {a + ", " + b + " ", 2, std::nullopt},
      {a, 1, std::nullopt},
      {a + ",," + b, 0, KeyListError::Kind::Invalid, ""},
      {a + ",", 0, KeyListError::Kind::Invalid, ""},
      {"", 0, KeyListError::Kind::Invalid, ""},
      {a + ", bad0 ," + b, 0, KeyListError::Kind::Invalid, "bad0"},
      {a + "," + a + "," + a, 3, std::nullopt},
      // A fourth item is too many, whatever it holds.
      {a + "," + a + "," + a + ",", 0, KeyListError::Kind::TooMany, ""},
      {a + "," + a + "," + a + ",bad", 0, KeyListError::Kind::TooMany, "bad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_pubkey_list(c.text, 3);
    ASSERT_EQ(r.has_value(), !c.error.has_value());
    if (r) {
      EXPECT_EQ(r->size(), c.keys);
      continue;
    }
    EXPECT_EQ(r.error().kind, *c.error);
    // The reported item is a trimmed view into c.text: " bad0 " comes back as "bad0".
    EXPECT_EQ(r.error().item, c.item);
  }

  using Items = std::vector<std::optional<uint64_t>>;
  // The limit of 3 drops the trailing 2, while "x" keeps its place as an empty entry.
  EXPECT_EQ(parse_u64_list("1, 0 ,x,2", 3), (Items{1, 0, std::nullopt}));
  EXPECT_EQ(parse_u64_list("+2", 3), (Items{2}));
  // An empty text splits into one empty item, so the result has one entry, not none.
  EXPECT_EQ(parse_u64_list("", 3), (Items{std::nullopt}));
}

}  // namespace
}  // namespace vmr
