// The shapes in which a key is written, and near shapes that are none.
#include "core/key_shapes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base58.hpp"
#include "support/scoped_env.hpp"

namespace vmr {
namespace {

// `count` numbers from 0 to 255 written with `separator` between them.
std::string numbers(size_t count, std::string_view separator, unsigned first = 0) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += separator;
    out += std::to_string((first + i * 37) % 256);
  }
  return out;
}

TEST(KeyShapes, EveryShapeAnywhereAndNearShapesNot) {
  std::vector<uint8_t> pair(64);
  for (size_t i = 0; i < pair.size(); ++i) pair[i] = static_cast<uint8_t>(i * 11 + 3);
  std::vector<uint8_t> zero_led = pair;
  zero_led[0] = 0;
  const std::string phrase =
      "legal winner thank year wave sausage worth useful legal winner thank yellow";
  struct Case {
    std::string text;
    bool key;
  };
  const std::vector<Case> cases = {
      // A key pair in base58, alone or inside a word.
      {base58_encode(pair), true},
      {base58_encode(zero_led), true},
      {"--keypair=" + base58_encode(pair) + ".", true},
      {base58_encode(std::vector<uint8_t>(32, 0xAB)), false},  // a public key
      {base58_encode(std::vector<uint8_t>(63, 0xAB)), false},
      // Other base58 characters stuck to a key pair make one longer run: it stands for more than
      // 64 bytes, which no address or word does, so such a run is a key too.
      {"x" + base58_encode(pair), true},
      {base58_encode(zero_led) + "z", true},
      {"AB" + base58_encode(pair) + "CD", true},
      {base58_encode(std::vector<uint8_t>(65, 0xAB)), true},
      {std::string(64, '1'), true},  // 64 zero bytes
      {std::string(63, '1'), false},
      {std::string(63, 'z'), false},  // 47 bytes
      // A long run of few different characters is a letter held down, not a key stuck to one.
      {std::string(120, 'z'), false},
      {"/" + std::string(200, 'a') + "b", false},
      // Bytes: an array or a list of 32 or more numbers from 0 to 255.
      {"[" + numbers(64, ",") + "]", true},
      {numbers(32, ", "), true},
      {numbers(32, " "), true},
      {"[\n" + numbers(64, ",\n") + "\n]", true},
      {numbers(31, ","), false},
      {numbers(31, ",") + ",256", false},
      // Anywhere in the text: in compiler flags, or before other text.
      {numbers(40, ",") + ",x", true},
      {"-O2 [" + numbers(64, ",") + "] -g", true},
      {numbers(16, ",") + ",x," + numbers(16, ","), false},  // two runs of 16 are no key
      // A recovery phrase of 12 or more words, in any case.
      {phrase, true},
      {"LEGAL winner thank year wave sausage worth useful legal winner thank yellow", true},
      {"legal winner thank year wave sausage worth useful legal winner thank", false},
      {"legal winner thank year wave sausage worth useful legal winner thank nosuchword", false},
      // Joined by anything but letters: commas, '+', '-', '.', numbers.
      {"legal,winner,thank,year,wave,sausage,worth,useful,legal,winner,thank,yellow", true},
      {"legal+winner+thank+year+wave+sausage+worth+useful+legal+winner+thank+yellow", true},
      {"legal-winner-thank-year-wave-sausage-worth-useful-legal-winner-thank-yellow", true},
      {"Legal.Winner.Thank.Year.Wave.Sausage.Worth.Useful.Legal.Winner.Thank.Yellow", true},
      {"1.legal 2.winner 3.thank 4.year 5.wave 6.sausage 7.worth 8.useful 9.legal 10.winner "
       "11.thank 12.yellow",
       true},
      {"1)legal,2)winner,3)thank,4)year,5)wave,6)sausage,7)worth,8)useful,9)legal,10)winner,"
       "11)thank,12)yellow",
       true},
      {"legal,winner,thank,year,wave,sausage,worth,useful,legal,winner,thank", false},
      {"legal,winner,thank,year,wave,sausage,worth,useful,legal,winner,thankyellow", false},
      // The service's API keys, bot tokens, EVM keys.
      {"velmor_sk_live0123", true},
      {"Bearer velmor_sk_x", true},
      {"velmor_pk_0123", false},
      // The prefix alone, as a hint shows it, is no key.
      {"velmor_sk_", false},
      {"vmr agent login velmor_sk_...", false},
      {"velmor_sk_...velmor_sk_k", true},
      {"123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsawQ", true},
      {"bot123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsawQ/getMe", true},
      {"123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw", false},  // 34 after the ':'
      {"x:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsawQ", false},
      {"0x" + std::string(64, 'a'), true},
      {"key=0X" + std::string(63, 'F') + "0", true},
      {"0x" + std::string(63, 'a'), false},
      {"0x" + std::string(40, '1'), false},  // an EVM address
      {"", false},
      {"pool", false},
      {"https://rpc.example/v1?x=1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(holds_key(c.text), c.key);
  }
}

// A prefix the service is configured with marks its keys too.
TEST(KeyShapes, ConfiguredApiKeyPrefix) {
  testing::ScopedEnv prefix("VELMOR_API_KEY_PREFIX", "acme_live_");
  EXPECT_TRUE(holds_key("acme_live_0123"));
  EXPECT_TRUE(holds_key("velmor_sk_0123"));
  EXPECT_FALSE(holds_key("acme_0123"));
  // The prefix is no key of itself, as it stands in the hints.
  EXPECT_FALSE(holds_key("acme_live_"));
  EXPECT_FALSE(holds_key("acme_live_..."));
}

}  // namespace
}  // namespace vmr
