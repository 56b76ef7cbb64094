#include "tui/app/tui_options.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/captured_stderr.hpp"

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
    auto parsed = parse_tui_options(c.words);
    ASSERT_TRUE(parsed);
    const TuiOptions& o = *parsed;
    EXPECT_EQ(o.networks, c.networks);
    EXPECT_EQ(o.rpc_url, c.url);
    EXPECT_EQ(o.keypair, c.keypair);
    EXPECT_EQ(o.relay, c.relay);
    EXPECT_EQ(o.help, c.help);
  }
}

// The application's own URL options take only addresses it may open: the node's an http:// or
// https:// one (the scheme in any case), the relay's a ws:// or wss:// one without user
// information; a refusal names the option and never shows a password or a raw control byte.
TEST(TuiOptions, UrlOptionsAreCheckedWhereTheyStand) {
  const std::string http = ". Must start with http:// or https://\n";
  const std::string controls = ". Must not contain spaces or control characters\n";
  struct Case {
    std::vector<std::string_view> words;
    std::string refusal;  // empty: accepted
  };
  const Case cases[] = {
      {{"--url", "HTTP://127.0.0.1:1/", "--relay", "WSS://relay.example/vmrchan"}, ""},
      {{"--url", "file:///abs/fake.json"},
       "Error: Invalid --url URL 'file:///abs/fake.json'" + http},
      {{"--rpc-url", "ftp://127.0.0.1:7005/"},
       "Error: Invalid --rpc-url URL 'ftp://127.0.0.1:7005/'" + http},
      {{"--url", "http://h/\x1b[2J"}, "Error: Invalid --url URL 'http://h/\\x1b[2J'" + controls},
      {{"--relay", "ws://h/a b"}, "Error: Invalid --relay URL 'ws://h/a b'" + controls},
      {{"--relay", "http://h/"},
       "Error: Invalid --relay URL 'http://h/'. Must start with ws:// or wss://\n"},
      {{"--relay", "wss://u:SECRETPW@127.0.0.1:7999/x"},
       "Error: Invalid --relay URL 'wss://***@127.0.0.1:7999/x': the relay URL must not carry a "
       "user name or password\n"},
      // The words after --help are not read.
      {{"--help", "--url", "file:///x"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    vmr::testing::CapturedStderr err;
    auto parsed = parse_tui_options(c.words);
    EXPECT_EQ(err.text, c.refusal);
    EXPECT_EQ(parsed.has_value(), c.refusal.empty());
    if (!parsed) {
      EXPECT_EQ(parsed.error(), Error::InvalidArgument);
    }
  }
}

}  // namespace
}  // namespace vmr::tui
