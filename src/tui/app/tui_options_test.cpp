#include "tui/app/tui_options.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace vmr::tui {
namespace {

TEST(TuiOptions, ReadInOrderLaterRepetitionsWin) {
  struct Case {
    std::vector<std::string_view> words;
    std::vector<std::string_view> networks;
    std::optional<std::string_view> url, keypair, relay;
    bool help;
  };
  const Case cases[] = {
      {{}, {}, std::nullopt, std::nullopt, std::nullopt, false},
      {{"-n", "devnet", "--network", "testnet"}, {"devnet", "testnet"}, {}, {}, {}, false},
      // An option given last without its value is passed over, as are unknown words.
      {{"extra", "--verbose", "-n"}, {}, {}, {}, {}, false},
      {{"--url", "http://a", "--rpc-url", "http://b", "-k", "k1", "--keypair", "k2"},
       {},
       "http://b",
       "k2",
       {},
       false},
      {{"--relay", "ws://r", "--relay"}, {}, {}, {}, "ws://r", false},
      // A value is the next word, whatever it looks like.
      {{"-n", "--help"}, {"--help"}, {}, {}, {}, false},
      {{"-k", "-n", "devnet"}, {}, {}, "-n", {}, false},
      // Nothing after --help is read; what stands before it is.
      {{"-n", "foo", "-h", "-n", "bar"}, {"foo"}, {}, {}, {}, true},
      {{"--help", "-n", "foo"}, {}, {}, {}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const TuiOptions o = parse_tui_options(c.words);
    EXPECT_EQ(o.networks, c.networks);
    EXPECT_EQ(o.rpc_url, c.url);
    EXPECT_EQ(o.keypair, c.keypair);
    EXPECT_EQ(o.relay, c.relay);
    EXPECT_EQ(o.help, c.help);
  }
}

}  // namespace
}  // namespace vmr::tui
