// The rh commands' argument readers: coin ids, addresses, the u128 decimal amount and the key
// variables.
#include "trading/evm/args.hpp"

#include <gtest/gtest.h>

#include "core/hex.hpp"
#include "core/numbers.hpp"
#include "support/captured_stderr.hpp"
#include "support/scoped_env.hpp"

namespace vmr::evm {
namespace {

using testing::CapturedStderr;
using testing::ScopedEnv;

TEST(ParseVpId, OptionalPrefixAndExactlySixtyFourDigits) {
  // 22 digits that use both cases, then 42 zeros, make the 64 that a 32-byte id needs.
  const std::string digits = "0123456789abcdefABCDEF" + std::string(42, '0');
  ASSERT_EQ(digits.size(), 64u);
  for (const std::string& text : {digits, "0x" + digits}) {
    auto id = parse_vp_id(text);
    ASSERT_TRUE(id.has_value()) << text;
    EXPECT_EQ(hex_encode(*id), "0123456789abcdefabcdef" + std::string(42, '0'));
  }
  // Each entry breaks a rule: 63 digits, 65 digits, a capital X in a text of the right length, and
  // a "g" as the last of 64 characters, which a length check alone would let through. The last two
  // hold no digits after the optional prefix.
  for (const std::string& bad :
       std::vector<std::string>{digits.substr(1), digits + "0", "0X" + digits,
                                "0x" + digits.substr(1) + "g", std::string(), std::string("0x")}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_vp_id(bad).error(), Error::BadVpId);
  }
}

TEST(ParseEvmAddress, OptionalPrefixAndExactlyFortyDigits) {
  // The input mixes cases and the text comes back in lower case; the bare lower-case form below
  // parses as well, so neither the prefix nor the case decides.
  auto a = parse_evm_address("0x70997970C51812dc3A010C7d01b50e0d17dc79C8");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(evm_address_text(*a), "0x70997970c51812dc3a010c7d01b50e0d17dc79c8");
  EXPECT_TRUE(parse_evm_address("70997970c51812dc3a010c7d01b50e0d17dc79c8").has_value());
  // Four digits, 39 digits, nothing, a trailing space and a "z" in the last place. The space shows
  // that addresses are not trimmed, unlike the amounts of parse_decimal_amount.
  for (const char* bad : {"0xabcd", "0x70997970c51812dc3a010c7d01b50e0d17dc79c", "",
                          "0x70997970c51812dc3a010c7d01b50e0d17dc79c8 ",
                          "0x70997970c51812dc3a010c7d01b50e0d17dc79cz"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_evm_address(bad).error(), Error::BadAddr);
  }
}

TEST(EvmParseDecimalAmount, ExactU128BaseUnits) {
  struct Case {
    const char* text;
    uint8_t decimals;
    Result<std::string> units;
  };
  // Overflow has two outcomes here. An integer part that alone exceeds 2^128 - 1 is expected as
  // BadAmount; one that fits but overflows once scaled by 10^decimals, or once the fraction is
  // added, is AmountTooLarge. With 18 decimals the largest amount ends in .374607431768211455, and
  // one more base unit tips it over.
  const Case cases[] = {
      {"5", 6, "5000000"},
      {"0.5", 6, "500000"},
      {"1.2345678", 6, "1234567"},      // digits past the decimals are dropped
      {"1.23456789xyz", 6, "1234567"},  // and not even read
      {" \t2.5 ", 6, "2500000"},
      {".5", 6, "500000"},
      {"5.", 6, "5000000"},
      {"1", 18, "1000000000000000000"},
      {"1000", 0, "1000"},
      {"7.9", 0, "7"},
      {"0", 6, "0"},
      {"340282366920938463463374607431768211455", 0,
       "340282366920938463463374607431768211455"},  // 2^128 - 1
      {"340282366920938463463374607431768211456", 0, fail(Error::BadAmount)},
      {"340282366920938463463374607431768211455", 1, fail(Error::AmountTooLarge)},
      {"340282366920938463463.374607431768211455", 18, "340282366920938463463374607431768211455"},
      {"340282366920938463463.374607431768211456", 18, fail(Error::AmountTooLarge)},
      {"", 6, fail(Error::BadAmount)},
      {"  ", 6, fail(Error::BadAmount)},
      // No digit writes no number, whatever the decimals would leave unread.
      {".", 6, fail(Error::BadAmount)},
      {" . ", 0, fail(Error::BadAmount)},
      {".x", 0, fail(Error::BadAmount)},
      {"-1", 6, fail(Error::BadAmount)},
      {"+1", 6, fail(Error::BadAmount)},
      {"1e6", 6, fail(Error::BadAmount)},
      {"1.2x", 6, fail(Error::BadAmount)},
      {"1,5", 6, fail(Error::BadAmount)},
      {"1\n", 6, fail(Error::BadAmount)},
  };
  for (const Case& c : cases) {
    // The uint8_t goes through int because a stream would write it as a character.
    SCOPED_TRACE(::testing::Message() << c.text << " / " << int{c.decimals});
    auto units = parse_decimal_amount(c.text, c.decimals);
    if (c.units) {
      ASSERT_TRUE(units.has_value()) << error_name(units.error());
      EXPECT_EQ(u128_decimal_text(*units), *c.units);
    } else {
      ASSERT_FALSE(units.has_value());
      EXPECT_EQ(units.error(), c.units.error());
    }
  }
}

// The characters past the point, which a minimum may not have more of than its token's decimals.
TEST(EvmDecimalFractionLength, CharactersAfterThePoint) {
  // Characters are counted, whether digits or not: "1.5x" has 2, and the zeros of "0.000" count as
  // 3. "1.0000001" has 7, one more than USDG's 6 decimals, so parse_decimal_amount would drop its
  // last digit and give 1000000.
  const std::pair<const char*, size_t> cases[] = {
      {"1", 0},         {"1.", 0},      {".5", 1},   {"1.5", 1},   {"1.000001", 6},
      {"1.0000001", 7}, {" 2.50\t", 2}, {"1.5x", 2}, {"0.000", 3}, {"", 0},
  };
  for (const auto& [text, length] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decimal_fraction_length(text), length);
  }
}

constexpr char kKey[] = "59c6995e998f97a5a0044966f0945389dc9e86dae88c7a8412f4603b6b78690d";

TEST(EvmLoadPrivateKey, CandidatesInOrderAndTrimmed) {
  const std::string key(kKey);
  // A second well-formed key, different from kKey, so the loaded bytes tell which variable was
  // used.
  const std::string other = "1" + std::string(63, '0');
  struct Case {
    const char* name;
    std::optional<std::string> deployer;
    std::optional<std::string> private_key;
    std::optional<std::string> custom;
    std::optional<std::string_view> key_env;
    std::optional<std::string> loaded;  // hex, or none for MissingKey
  };
  // A malformed candidate falls through to the next default: 63 digits in the first setting load
  // `other` from the second. A named variable has no such fallback: its 62 digits give MissingKey
  // although both defaults hold a valid key.
  const std::vector<Case> cases = {
      {"deployer first", "0x" + key, other, {}, {}, key},
      {"without 0x, spaces and a line feed", " \t" + key + "\r\n", {}, {}, {}, key},
      {"63 digits are skipped", key.substr(1), other, {}, {}, other},
      {"0X is no prefix", "0X" + key, {}, {}, {}, {}},
      {"a blank inside", key.substr(0, 10) + " " + key.substr(10), {}, {}, {}, {}},
      {"only the named variable", key, key, other, "MY_KEY", other},
      {"the named variable is malformed", key, key, "0x" + key.substr(2), "MY_KEY", {}},
      {"nothing set", {}, {}, {}, {}, {}},
  };
  // The default variables come from the snapshot, not from the environment as it is now; a
  // variable named with --key-env is read from the environment when asked.
  ScopedEnv env_deployer("RH_DEPLOYER_KEY", "2" + std::string(63, '0'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    if (c.deployer) settings.set(Setting::RhDeployerKey, *c.deployer);
    if (c.private_key) settings.set(Setting::RhPrivateKey, *c.private_key);
    ScopedEnv custom("MY_KEY", c.custom);
    CapturedStderr err;
    auto loaded = evm_load_private_key(settings, c.key_env);
    if (c.loaded) {
      ASSERT_TRUE(loaded.has_value());
      EXPECT_EQ(hex_encode(loaded->bytes), *c.loaded);
      EXPECT_EQ(err.text, "");
    } else {
      ASSERT_FALSE(loaded.has_value());
      EXPECT_EQ(loaded.error(), Error::MissingKey);
      // The same text is expected for an unset and for a malformed key, and nothing else on
      // stderr, so a skipped candidate is neither reported nor echoed.
      EXPECT_EQ(err.text,
                "No private key found. Set RH_DEPLOYER_KEY (or --key-env <NAME>) to a "
                "0x-prefixed 32-byte hex secp256k1 key.\n");
    }
  }
}

}  // namespace
}  // namespace vmr::evm
