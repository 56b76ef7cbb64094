#include "tui/app/tui_options.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <span>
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
      {{"--url", "http://a", "--rpc-url", "http://b", "-k", "k1", "--keypair", "k2"},
       {},
       "http://b",
       "k2",
       {},
       false},
      {{"--relay", "ws://r"}, {}, {}, {}, "ws://r", false},
      // A value is the next word unless that reads as an option: a negative number, a lone dash.
      {{"-k", "-1"}, {}, {}, "-1", {}, false},
      {{"-k", "-"}, {}, {}, "-", {}, false},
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

// Words and what reading them prints: empty when they are taken.
struct TuiOptionsRefusal {
  std::vector<std::string_view> words;
  std::string refusal;
};

// Each row's words are refused with its text and InvalidArgument, or taken when it has none.
void expect_tui_options_refusals(std::span<const TuiOptionsRefusal> cases) {
  for (const TuiOptionsRefusal& c : cases) {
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

// A word the application does not know is refused where it stands, before anything is read:
// another option, the --name=value form of a known one, a stray word, a word after a complete
// option. Only --help ends the reading early.
TEST(TuiOptions, AWordItDoesNotKnowIsRefused) {
  const TuiOptionsRefusal cases[] = {
      {{"--bogus"}, "Error: unknown option '--bogus' for 'vmr tui'\n"},
      {{"-n", "devnet", "--verbose", "-n"}, "Error: unknown option '--verbose' for 'vmr tui'\n"},
      {{"--url=http://127.0.0.1:8899"},
       "Error: unknown option '--url=http://127.0.0.1:8899' for 'vmr tui'\n"},
      {{"--network=devnet"}, "Error: unknown option '--network=devnet' for 'vmr tui'\n"},
      {{"-n", "devnet", "extra"}, "Error: unexpected word 'extra' for 'vmr tui'\n"},
      {{"--keypair", "k", "-"}, "Error: unexpected word '-' for 'vmr tui'\n"},
      {{"-k", "-n", "devnet"}, "Error: option '-k' for 'vmr tui' needs a value\n"},
      // Nothing after --help is read.
      {{"--help", "--bogus"}, ""},
  };
  expect_tui_options_refusals(cases);
}

// An option that takes a value is refused without it, before anything is read: standing last, or
// followed by another option (whose word would otherwise become the network, the key file or the
// node). The words before it are read first, and a refusal among them comes first.
TEST(TuiOptions, AnOptionWithoutItsValueIsRefused) {
  const auto needs_value = [](std::string_view option) {
    return "Error: option '" + std::string(option) + "' for 'vmr tui' needs a value\n";
  };
  std::vector<TuiOptionsRefusal> cases;
  for (const std::string_view option :
       {"-n", "--network", "-k", "--keypair", "--url", "--rpc-url", "--relay"}) {
    cases.push_back({{option}, needs_value(option)});
    cases.push_back({{"-n", "devnet", "-k", "user.json", option}, needs_value(option)});
    for (const std::string_view next :
         {"-n", "--keypair", "--url", "--help", "--bogus", "-x", "-x.json"}) {
      // After the key pair's option, a word longer than a flag that begins with one dash was
      // probably its path.
      const bool path = (option == "-k" || option == "--keypair") && next == "-x.json";
      cases.push_back({{option, next, "devnet"},
                       needs_value(option) +
                           (path ? "  a path that begins with '-' is written ./-x.json\n" : "")});
    }
  }
  // The first refusal on the line is the one given.
  cases.push_back({{"--bogus", "-n"}, "Error: unknown option '--bogus' for 'vmr tui'\n"});
  cases.push_back({{"--url", "ftp://x", "-k", "-n"},
                   "Error: Invalid --url URL 'ftp://x'. Must start with http:// or https://\n"});
  expect_tui_options_refusals(cases);
}

// The application's own URL options take only addresses it may open: the node's an http:// or
// https:// one (the scheme in any case), the relay's a ws:// or wss:// one without user
// information; a refusal names the option and never shows a password or a raw control byte.
TEST(TuiOptions, UrlOptionsAreCheckedWhereTheyStand) {
  const std::string http = ". Must start with http:// or https://\n";
  const std::string controls = ". Must not contain spaces or control characters\n";
  const TuiOptionsRefusal cases[] = {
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
  expect_tui_options_refusals(cases);
}

}  // namespace
}  // namespace vmr::tui
